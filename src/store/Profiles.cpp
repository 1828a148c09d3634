#include "store/Profiles.h"

#include "rules/AddressList.h"
#include "store/Accounts.h"

namespace sollerin::store {

namespace {

// Reads the first row's columns as texts; no row leaves them empty.
Status firstRow(Db& db, const QString& sql, const QString& key, std::initializer_list<QString*> into)
{
    return db.forEach(sql, {key}, [&](const RowView& row) {
        int column = 0;
        for (QString* field : into)
            *field = row.text(column++);
        return false;
    });
}

Status replaceRow(Db& db, const QString& deleteSql, const QString& key, const QString& insertSql, const Params& values)
{
    Transaction tx(db);
    if (!tx.started())
        return tx.started();
    if (Status s = db.exec(deleteSql, {key}); !s)
        return s;
    if (Status s = db.exec(insertSql, values); !s)
        return s;
    return tx.commit();
}

} // namespace

Result<SenderProfile> loadProfile(Db& db, const QString& user)
{
    SenderProfile p;
    const Status s = firstRow(db,
                              QStringLiteral("SELECT mtxtsendlimit, mailserver, useremail, password, port, fromemail, "
                                             "pacepermin, paceperhour, security, certserver, certsha256 FROM user"
                                             " WHERE username = ?1") +
                                  userRowsOrder(1) + QStringLiteral(" LIMIT 1"),
                              user,
                              {&p.sendLimit, &p.server, &p.username, &p.password, &p.port, &p.fromEmail, &p.perMinute,
                               &p.perHour, &p.security, &p.certServer, &p.certSha256});
    if (!s)
        return s.error();
    if (p.security.isEmpty()) {
        p.security = p.port.trimmed() == QLatin1String("465") ? QStringLiteral("ssl") : QStringLiteral("starttls");
        if (Status stored = db.exec(QStringLiteral("UPDATE user SET security = ?1 WHERE ") + sameAccountCondition(2) +
                                        QStringLiteral(" AND (security IS NULL OR security = '')"),
                                    {p.security, user});
            !stored)
            return stored.error();
    }
    return p;
}

namespace {

// The list of every attachment: one path a line; a template saved before
// the list was kept has its one path only.
QStringList attachmentList(const QString& lines, const QString& single)
{
    if (lines.isEmpty())
        return single.isEmpty() ? QStringList() : QStringList{single};
    return lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

Status trustCertificate(Db& db, const QString& user, const QString& server, const QString& sha256)
{
    return db.exec(QStringLiteral("UPDATE user SET certserver = ?1, certsha256 = ?2 WHERE ") + sameAccountCondition(3),
                   {server, sha256, user});
}

Result<MessageTemplate> loadTemplate(Db& db, const QString& name)
{
    Result<TemplateRow> row = loadTemplateRow(db, name);
    if (!row)
        return row.error();
    return std::move(row->header);
}

Result<QStringList> storedTemplateNames(Db& db, const QString& name)
{
    // The column's own comparison folds ASCII letters only; the few names
    // are compared here by the key addresses compare by.
    const QString key = rules::addressKey(name);
    QStringList found;
    const Status s = db.forEach(QStringLiteral("SELECT DISTINCT mtemplate COLLATE BINARY FROM template"
                                               " WHERE mtemplate IS NOT NULL"),
                                {}, [&](const RowView& row) {
                                    const QString stored = row.text(0);
                                    if (rules::addressKey(stored) == key)
                                        found << stored;
                                    return true;
                                });
    if (!s)
        return s.error();
    return found;
}

Result<TemplateRow> loadTemplateRow(Db& db, const QString& name)
{
    TemplateRow t;
    const Result<QStringList> spellings = storedTemplateNames(db, name);
    if (!spellings)
        return spellings.error();
    if (spellings->isEmpty())
        return t;
    const QString stored = spellings->contains(name) ? name : spellings->first();
    MessageTemplate& h = t.header;
    QString lines;
    const Status s = firstRow(
        db,
        QStringLiteral("SELECT mtemplate, fromcompany, Message, attachment, fMySubject, fmCC, "
                       "fmReply, MessageHtml, attachments FROM template WHERE mtemplate = ? "
                       "COLLATE BINARY LIMIT 1"),
        stored, {&t.name, &t.fromCompany, &t.message, &h.attachment, &h.subject, &h.cc, &h.replyTo, &h.html, &lines});
    if (!s)
        return s.error();
    h.attachments = attachmentList(lines, h.attachment);
    return t;
}

Result<QStringList> firstTwoTemplateNames(Db& db)
{
    QStringList names;
    const Status read =
        db.forEach(QStringLiteral("SELECT mtemplate FROM template LIMIT 2"), {}, [&names](const RowView& row) {
            names.append(row.text(0));
            return true;
        });
    if (!read)
        return read.error();
    return names;
}

Result<QString> storedLoginPassword(Db& db, const QString& user)
{
    return db.getValue(
        QStringLiteral("SELECT pw FROM user WHERE ") + sameAccountCondition(1) + QStringLiteral(" LIMIT 1"), {user});
}

Status replaceUser(Db& db, const UserRow& row)
{
    const SenderProfile& p = row.profile;
    return replaceRow(
        db, QStringLiteral("DELETE FROM user WHERE ") + sameAccountCondition(1), row.username,
        QStringLiteral("INSERT INTO user (username, pw, mailserver, useremail, password, port, "
                       "fromemail, mtxtsendlimit, pacepermin, paceperhour, security, certserver, certsha256) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {row.username, row.pw, p.server, p.username, p.password, p.port, p.fromEmail, p.sendLimit, p.perMinute,
         p.perHour, p.security, p.certServer, p.certSha256});
}

Status replaceTemplate(Db& db, const TemplateRow& row)
{
    const MessageTemplate& h = row.header;
    Transaction tx(db);
    if (!tx.started())
        return tx.started();
    const Result<QStringList> spellings = storedTemplateNames(db, row.name);
    if (!spellings)
        return spellings.error();
    for (const QString& stored : *spellings) {
        if (Status s = db.exec(QStringLiteral("DELETE FROM template WHERE mtemplate = ? COLLATE BINARY"), {stored}); !s)
            return s;
    }
    if (Status s = db.exec(QStringLiteral("INSERT INTO template (mtemplate, fromcompany, attachment, Message, "
                                          "fMySubject, fmCC, fmReply, MessageHtml, attachments) VALUES (?, ?, ?, ?, ?, "
                                          "?, ?, ?, ?)"),
                           {row.name, row.fromCompany, h.attachment, row.message, h.subject, h.cc, h.replyTo, h.html,
                            h.attachments.join(QLatin1Char('\n'))});
        !s)
        return s;
    return tx.commit();
}

} // namespace sollerin::store
