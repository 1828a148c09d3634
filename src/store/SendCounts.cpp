#include "store/SendCounts.h"

namespace sollerin::store {

Result<qint64> countTodaysSends(Db& db, const QDate& today, const QString& user)
{
    QString sql = QStringLiteral("SELECT COUNT(*) FROM EntryMaster WHERE status = 'SEND' AND sdate = ?");
    Params params{today};
    if (!user.isEmpty()) {
        sql += QStringLiteral(" AND user = ?");
        params.emplace_back(user);
    }
    const Result<QString> value = db.getValue(sql, params);
    if (!value)
        return value.error();
    return value->toLongLong();
}

Result<AddressRows> probeAddress(Db& db, const QString& address, const QString& user, const QDate& today)
{
    AddressRows rows;
    const Status s = db.forEach(
        QStringLiteral("SELECT COUNT(*), COALESCE(SUM(user = ?), 0),"
                       " COALESCE(SUM(status = 'SEND' AND sdate = ?), 0),"
                       " COALESCE(SUM(user = ? AND status = 'SEND' AND sdate = ?), 0),"
                       " COALESCE(SUM((status = '' OR status IS NULL) AND (RemoveItem = 'N' OR RemoveItem IS NULL)), 0)"
                       " FROM EntryMaster WHERE EmailID = ?"),
        {user, today, user, today, address}, [&](const RowView& row) {
            rows.rows = row.text(0).toLongLong();
            rows.ofUser = row.text(1).toLongLong();
            rows.sentToday = row.text(2).toLongLong();
            rows.sentTodayOfUser = row.text(3).toLongLong();
            rows.pending = row.text(4).toLongLong();
            return false;
        });
    if (!s)
        return s.error();
    return rows;
}

} // namespace sollerin::store
