#include "contacts/ContactStore.h"

namespace sollerin::contacts {

using store::Params;

Result<AddressState> addressState(store::Db& db, const QString& email)
{
    AddressState state;
    Status s =
        db.forEach(QStringLiteral("SELECT EmailID, RemoveItem, status FROM EntryMaster WHERE EmailID = ? LIMIT 1"),
                   {email}, [&state](const store::RowView& row) {
                       state = {row.text(0), row.text(1), row.text(2)};
                       return false;
                   });
    if (!s)
        return s.error();
    return state;
}

Result<bool> addressExists(store::Db& db, const QString& email)
{
    auto found = db.getValue(QStringLiteral("SELECT EmailID FROM EntryMaster WHERE EmailID = ?"), {email});
    if (!found)
        return found.error();
    return !found->isEmpty();
}

Status insertContact(store::Db& db, const NewContact& row)
{
    return db.exec(QStringLiteral("INSERT INTO EntryMaster (EmailID, Category, User, mdate, country, city)"
                                  " VALUES (?, ?, ?, ?, ?, ?)"),
                   {row.email, row.category, row.user, row.added, row.country, row.city});
}

Status setRemoveFlag(store::Db& db, const QString& email, const QString& flag)
{
    return db.exec(QStringLiteral("UPDATE EntryMaster SET RemoveItem = ? WHERE EmailID = ?"), {flag, email});
}

Status setAside(store::Db& db, const QString& email, const QDate& today)
{
    store::Transaction tx(db);
    if (!tx.started())
        return tx.started();
    if (Status s = db.exec(QStringLiteral("UPDATE EntryMaster SET RemoveItem = 'Y' WHERE EmailID = ?"), {email}); !s)
        return s;
    if (Status s = db.exec(
            QStringLiteral("UPDATE EntryMaster SET status = 'SEND' WHERE EmailID = ? AND RemoveItem = 'Y'"), {email});
        !s)
        return s;
    if (Status s = db.exec(QStringLiteral("UPDATE EntryMaster SET sdate = ? WHERE EmailID = ?"), {today, email}); !s)
        return s;
    return tx.commit();
}

Status restore(store::Db& db, const QString& email)
{
    store::Transaction tx(db);
    if (!tx.started())
        return tx.started();
    if (Status s = db.exec(QStringLiteral("UPDATE EntryMaster SET RemoveItem = 'N' WHERE EmailID = ?"), {email}); !s)
        return s;
    if (Status s = db.exec(QStringLiteral("UPDATE EntryMaster SET status = '' WHERE EmailID = ? AND RemoveItem = 'N'"),
                           {email});
        !s)
        return s;
    return tx.commit();
}

Status deleteAddress(store::Db& db, const QString& email)
{
    return db.exec(QStringLiteral("DELETE FROM EntryMaster WHERE EmailID = ?"), {email});
}

Status clearSendStatus(store::Db& db, ClearScope scope, const QString& value)
{
    switch (scope) {
    case ClearScope::Address:
        return db.exec(QStringLiteral("UPDATE EntryMaster SET status = '' WHERE EmailID = ?"), {value});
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

Status sweepDuplicates(store::Db& db)
{
    // Rows already set aside and marked sent are left alone, so a start does
    // not rewrite the same rows again.
    return db.exec(QStringLiteral("UPDATE EntryMaster SET RemoveItem = 'Y', status = 'SEND'"
                                  " WHERE EmailID IN (SELECT EmailID FROM EntryMaster GROUP BY EmailID"
                                  " HAVING COUNT(EmailID) >= 2)"
                                  " AND (RemoveItem IS NOT 'Y' OR status IS NOT 'SEND')"));
}

} // namespace sollerin::contacts
