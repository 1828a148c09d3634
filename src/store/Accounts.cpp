/*
 * Looks up accounts by name and checks passwords against the user table. Names are matched by SQL
 * fragments that the lookups share, and these treat the exact spelling "Admin" as an account apart
 * from its other spellings. findUserName and checkPassword use the same ordering, so both settle
 * on the same row when several match.
 */
#include "store/Accounts.h"

#include "store/PasswordHash.h"

#include <QTextBoundaryFinder>

namespace sollerin::store {

QString userRowsOrder(int n)
{
    // Puts the exact spelling first and the row "Admin" last among the matches. If "ADMIN" is
    // typed and both "admin" and "Admin" match, "admin" comes first. The number n lets the
    // caller's WHERE clause and this ordering share one bound value.
    return QStringLiteral(" ORDER BY username = ?%1 COLLATE BINARY DESC, username = 'Admin' COLLATE BINARY").arg(n);
}

QString sameAccountCondition(int n)
{
    // Both sides must be exactly "Admin" or neither: for the name "admin" the row "Admin" gives 1
    // = 0 and is left out, where findUserName could still return it.
    return QStringLiteral("(username = ?%1 AND (username = 'Admin' COLLATE BINARY) = (?%1 = 'Admin' COLLATE BINARY))")
        .arg(n);
}

bool sameAccount(const QString& a, const QString& b)
{
    if (isAdmin(a) != isAdmin(b) || a.size() != b.size())
        return false;
    // Folds ASCII letters only, so "É" and "é" stay different.
    const auto fold = [](QChar c) {
        const char16_t u = c.unicode();
        return u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u;
    };
    for (qsizetype i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

QString findUserName(store::Db& db, const QString& name)
{
    return db
        .getValue(QStringLiteral("SELECT username FROM user WHERE username = ?1") + userRowsOrder(1) +
                      QStringLiteral(" LIMIT 1"),
                  {name})
        .valueOr(QString());
}

QString accountNamed(store::Db& db, const QString& name)
{
    return db
        .getValue(QStringLiteral("SELECT username FROM user WHERE ") + sameAccountCondition(1) +
                      QStringLiteral(" LIMIT 1"),
                  {name})
        .valueOr(QString());
}

Result<std::vector<AccountLimit>> accountLimits(store::Db& db)
{
    std::vector<AccountLimit> accounts;
    // Binary order puts capitals first: "Bob" comes before "adam". If the query fails, the rows
    // gathered so far are dropped and the error is returned.
    const Status read = db.forEach(QStringLiteral("SELECT username, mtxtsendlimit FROM user WHERE username IS NOT NULL"
                                                  " ORDER BY username COLLATE BINARY"),
                                   {}, [&accounts](const store::RowView& row) {
                                       accounts.push_back({row.text(0), row.text(1)});
                                       return true;
                                   });
    if (!read)
        return read.error();
    return accounts;
}

PasswordVerdict checkPassword(store::Db& db, const QString& name, const QString& typed)
{
    const bool exists = !name.isEmpty() && !findUserName(db, name).isEmpty();
    const QString stored = db.getValue(QStringLiteral("SELECT pw FROM user WHERE username = ?1") + userRowsOrder(1) +
                                           QStringLiteral(" LIMIT 1"),
                                       {name})
                               .valueOr(QString());
    // The password is judged before the account's existence, so a failed check reads WrongPassword
    // whether or not the name is known.
    if (!store::verifyPassword(typed, stored))
        return PasswordVerdict::WrongPassword;
    return exists ? PasswordVerdict::Accepted : PasswordVerdict::UnknownUser;
}

bool adminPasswordCheck(store::Db& db, const QString& typed)
{
    // Only the account spelled exactly "Admin" holds the admin password; an
    // ordinary user named "admin" must not be able to stand in for it.
    const QString sql = QStringLiteral("SELECT pw FROM user WHERE username = 'Admin' COLLATE BINARY");
    // Looked up separately because valueOr() below turns a missing password into an empty string,
    // which would not show whether the account exists.
    const QString exists =
        db.getValue(QStringLiteral("SELECT username FROM user WHERE username = 'Admin' COLLATE BINARY"))
            .valueOr(QString());
    if (exists.isEmpty())
        return false;
    return store::verifyPassword(typed, db.getValue(sql).valueOr(QString()));
}

bool isAcceptableAdminPassword(const QString& password)
{
    // Characters as the operator sees them: "é" typed as e and an accent, or
    // one emoji, is one character, though more than one UTF-16 unit.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, password);
    // Counting stops at the minimum, so a very long password costs no more than a short one.
    int count = 0;
    while (count < kMinAdminPasswordLength && characters.toNextBoundary() != -1)
        ++count;
    return count >= kMinAdminPasswordLength;
}

QString adminPasswordTooShortText()
{
    return QStringLiteral("The \"Admin\" password must have at least %1 characters.").arg(kMinAdminPasswordLength);
}

} // namespace sollerin::store
