#include "send/Outcome.h"

namespace sollerin::send {

Status recordDelivered(store::Db& db, const QString& address, const QString& fromName, const QDate& today)
{
    return db.exec(QStringLiteral("UPDATE EntryMaster SET status = 'SEND', client = ?, sdate = ? WHERE EmailID = ?"),
                   {fromName, today, address});
}

Status recordRefused(store::Db& db, const QString& address, const QDate& today)
{
    return db.exec(
        QStringLiteral("UPDATE EntryMaster SET RemoveItem = 'F', status = 'SEND', sdate = ? WHERE EmailID = ?"),
        {today, address});
}

} // namespace sollerin::send
