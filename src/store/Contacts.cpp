/*
 * Looks up and changes the contact rows of EntryMaster by address, and clears send states in wider
 * groups. Most work on an address goes through storedSpellings, so that one typed address reaches
 * its rows in every letter case. Two columns carry a row's state: RemoveItem ('Y' set aside, 'N'
 * not) and status ('SEND' or empty); setting aside, restoring and the duplicate sweep change them
 * together. Setting aside, restoring and the second half of the sweep open their own transaction,
 * while the other functions run their statements without one.
 */
#include "store/Contacts.h"

#include "rules/AddressList.h"
#include "store/AddressSpellings.h"
#include "store/Schema.h"

#include <QHash>

namespace sollerin::store {

namespace {

// Runs `statement` (its first parameter the address) once for every stored
// spelling of the address; none runs when no spelling is stored.
Status forEverySpelling(Db& db, const QString& email, const QString& statement, const Params& rest = {})
{
    // The list is complete before the first statement runs, so a statement that deletes or changes
    // rows does not disturb the search. An address of ASCII characters is in the list even when no
    // row holds it; its statement then changes nothing.
    const Result<QStringList> spellings = storedSpellings(db, email);
    if (!spellings)
        return spellings.error();
    for (const QString& spelling : *spellings) {
        // The spelling is parameter 1 and `rest` starts at 2, which is why statements with further
        // values number them ?1 and ?2.
        Params params{spelling};
        params.insert(params.end(), rest.begin(), rest.end());
        if (Status s = db.exec(statement, params); !s)
            return s;
    }
    return {};
}

} // namespace

// Returns the address as stored, which may be spelled differently from the one asked for. When no
// row is found, all three texts stay empty.
Result<AddressState> addressState(Db& db, const QString& email)
{
    const Result<QStringList> spellings = storedSpellings(db, email);
    if (!spellings)
        return spellings.error();
    AddressState state;
    for (const QString& spelling : *spellings) {
        Status s =
            db.forEach(QStringLiteral("SELECT EmailID, RemoveItem, status FROM EntryMaster WHERE EmailID = ? LIMIT 1"),
                       {spelling}, [&state](const RowView& row) {
                           state = {row.text(0), row.text(1), row.text(2)};
                           return false;
                       });
        if (!s)
            return s.error();
        // The address tells whether a row was found; the other two texts may be empty in a row
        // that exists.
        if (!state.email.isEmpty())
            break;
    }
    return state;
}

Result<bool> addressExists(Db& db, const QString& email)
{
    const Result<QStringList> spellings = storedSpellings(db, email);
    if (!spellings)
        return spellings.error();
    for (const QString& spelling : *spellings) {
        auto found = db.getValue(QStringLiteral("SELECT EmailID FROM EntryMaster WHERE EmailID = ?"), {spelling});
        if (!found)
            return found.error();
        // Empty text from the lookup counts as no row, so an empty address is reported as not
        // present.
        if (!found->isEmpty())
            return true;
    }
    return false;
}

Result<QString> contactColumn(Db& db, const QString& email, ContactColumn column)
{
    // A column name cannot be bound as a parameter, so each column has its whole statement. The
    // address is bound as given and compared by the column alone.
    const char* sql = "SELECT RemoveItem FROM EntryMaster WHERE EmailID = ?";
    switch (column) {
    case ContactColumn::Country:
        sql = "SELECT country FROM EntryMaster WHERE EmailID = ?";
        break;
    case ContactColumn::City:
        sql = "SELECT city FROM EntryMaster WHERE EmailID = ?";
        break;
    case ContactColumn::Status:
        sql = "SELECT status FROM EntryMaster WHERE EmailID = ?";
        break;
    case ContactColumn::RemoveItem:
        break;
    }
    return db.getValue(QString::fromLatin1(sql), {email});
}

// Three steps without a transaction of their own: the row, the names of its custom fields, then
// the totals, which are raised by one only after the first two succeed. The caller's transaction
// has to hold them together if a failure is to undo the row. Nothing here checks whether the
// address is already stored.
Status insertContact(Db& db, const NewContact& row)
{
    const PersonFields& p = row.person;
    if (Status s = db.exec(QStringLiteral("INSERT INTO EntryMaster (EmailID, Category, User, mdate, country, city,"
                                          " firstname, lastname, company, mobileno, customfields)"
                                          " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                           {row.email, row.category, row.user, row.added, row.country, row.city,
                            nullIfEmpty(p.firstName), nullIfEmpty(p.lastName), nullIfEmpty(p.company),
                            nullIfEmpty(p.phone), nullIfEmpty(encodeCustomFields(p.custom))});
        !s)
        return s;
    if (Status s = rememberFieldNames(db, p.custom.keys()); !s)
        return s;
    return addToTotals(db, 1, 0);
}

// Changes the flag alone; status and sdate stay as they were, unlike in setAside.
Status setRemoveFlag(Db& db, const QString& email, const QString& flag)
{
    return forEverySpelling(db, email, QStringLiteral("UPDATE EntryMaster SET RemoveItem = ?2 WHERE EmailID = ?1"),
                            {flag});
}

// A row with RemoveItem 'N' and an empty status ends with 'Y', 'SEND' and today's date in sdate.
// The flag has to be written first, because the second statement picks its rows by RemoveItem =
// 'Y'. The transaction keeps a failure in a later step from leaving rows flagged but not marked
// sent.
Status setAside(Db& db, const QString& email, const QDate& today)
{
    Transaction tx(db);
    if (!tx.started())
        return tx.started();
    if (Status s =
            forEverySpelling(db, email, QStringLiteral("UPDATE EntryMaster SET RemoveItem = 'Y' WHERE EmailID = ?"));
        !s)
        return s;
    if (Status s = forEverySpelling(
            db, email, QStringLiteral("UPDATE EntryMaster SET status = 'SEND' WHERE EmailID = ? AND RemoveItem = 'Y'"));
        !s)
        return s;
    if (Status s = forEverySpelling(db, email, QStringLiteral("UPDATE EntryMaster SET sdate = ?2 WHERE EmailID = ?1"),
                                    {today});
        !s)
        return s;
    return tx.commit();
}

// Takes back the flag and the status of setAside, so 'Y' and 'SEND' become 'N' and empty; sdate
// keeps its date. Here too the flag comes first, since the second statement looks for 'N'.
Status restoreAddress(Db& db, const QString& email)
{
    Transaction tx(db);
    if (!tx.started())
        return tx.started();
    if (Status s =
            forEverySpelling(db, email, QStringLiteral("UPDATE EntryMaster SET RemoveItem = 'N' WHERE EmailID = ?"));
        !s)
        return s;
    if (Status s = forEverySpelling(
            db, email, QStringLiteral("UPDATE EntryMaster SET status = '' WHERE EmailID = ? AND RemoveItem = 'N'"));
        !s)
        return s;
    return tx.commit();
}

// Removes the rows of the address whichever user owns them.
Status deleteAddress(Db& db, const QString& email)
{
    return forEverySpelling(db, email, QStringLiteral("DELETE FROM EntryMaster WHERE EmailID = ?"));
}

// Category and AllSent clear only rows marked 'SEND'; the other scopes clear whatever status the
// row has. AllSent leaves the switch for the statement at the end and ignores `value`. RemoveItem
// is not touched, so an address that was set aside stays so.
Status clearSendStatus(Db& db, ClearScope scope, const QString& value)
{
    switch (scope) {
    case ClearScope::Address:
        return forEverySpelling(db, value, QStringLiteral("UPDATE EntryMaster SET status = '' WHERE EmailID = ?"));
    case ClearScope::Category:
        return db.exec(QStringLiteral("UPDATE EntryMaster SET status = '' WHERE Category = ? AND status = 'SEND'"),
                       {value});
    case ClearScope::User:
        return db.exec(QStringLiteral("UPDATE EntryMaster SET status = '' WHERE User = ?"), {value});
    case ClearScope::City:
        return db.exec(QStringLiteral("UPDATE EntryMaster SET status = '' WHERE city = ?"), {value});
    case ClearScope::Country:
        return db.exec(QStringLiteral("UPDATE EntryMaster SET status = '' WHERE country = ?"), {value});
    case ClearScope::AllSent:
        break;
    }
    return db.exec(QStringLiteral("UPDATE EntryMaster SET status = '' WHERE status = 'SEND'"));
}

// Sets aside every copy of a doubled address, the first one included: two rows of one address both
// end with 'Y' and 'SEND'. The first statement handles copies the column sees as equal; the rest
// pairs spellings by key. IS NOT is used because a null flag or status has to count as different,
// where <> would pass over the row.
Status sweepDuplicates(Db& db)
{
    // Rows already set aside and marked sent are left alone, so a start does
    // not rewrite the same rows again.
    if (Status s = db.exec(QStringLiteral("UPDATE EntryMaster SET RemoveItem = 'Y', status = 'SEND'"
                                          " WHERE EmailID IN (SELECT EmailID FROM EntryMaster GROUP BY EmailID"
                                          " HAVING COUNT(EmailID) >= 2)"
                                          " AND (RemoveItem IS NOT 'Y' OR status IS NOT 'SEND')"));
        !s)
        return s;
    // The column groups by ASCII letter case only: spellings that differ in
    // other letters' case (or fold into an ASCII address, "ß" and "ss") are
    // grouped here by their keys.
    const auto spellings = nonAsciiSpellings(db);
    if (!spellings)
        return spellings.error();
    // Each list holds distinct spellings, not rows; several rows of one spelling were already
    // dealt with by the statement above.
    QHash<QString, QStringList> byKey;
    for (const auto& [spelling, key] : *spellings)
        byKey[key] << spelling;
    QStringList doubled;
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it) {
        QStringList group = it.value();
        if (rules::isAscii(it.key())) {
            // The ASCII spelling itself, by the column's comparison alone.
            const Result<QString> ascii =
                db.getValue(QStringLiteral("SELECT EmailID FROM EntryMaster WHERE EmailID = ? LIMIT 1"), {it.key()});
            if (!ascii)
                return ascii.error();
            if (!ascii->isEmpty())
                group << it.key();
        }
        if (group.size() >= 2)
            doubled << group;
    }
    // With no such pairs, no transaction is opened. The one below covers this second pass only;
    // the first statement ran before it.
    if (doubled.isEmpty())
        return {};
    Transaction tx(db);
    if (!tx.started())
        return tx.started();
    for (const QString& spelling : doubled) {
        if (Status s =
                db.exec(QStringLiteral("UPDATE EntryMaster SET RemoveItem = 'Y', status = 'SEND' WHERE EmailID = ?"
                                       " AND (RemoveItem IS NOT 'Y' OR status IS NOT 'SEND')"),
                        {spelling});
            !s)
            return s;
    }
    return tx.commit();
}

} // namespace sollerin::store
