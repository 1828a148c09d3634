#include "store/Outcomes.h"

namespace sollerin::store {

Result<ListState> readListState(Db& db, const QString& address)
{
    ListState state;
    state.address = address;
    const auto value = [](const RowView& row, int column) -> SqlValue {
        if (row.text(column + 1) == QLatin1String("1"))
            return std::monostate{};
        return row.text(column);
    };
    const Status s =
        db.forEach(QStringLiteral("SELECT rowid, status, status IS NULL, RemoveItem, RemoveItem IS NULL,"
                                  " sdate, sdate IS NULL FROM EntryMaster WHERE EmailID = ?"),
                   {address}, [&](const RowView& row) {
                       state.rows.push_back({row.text(0).toLongLong(), value(row, 1), value(row, 3), value(row, 5)});
                       return true;
                   });
    if (!s)
        return s.error();
    return state;
}

Status restoreListState(Db& db, const ListState& state)
{
    Transaction tx(db);
    if (!tx.started())
        return tx.started();
    for (const ListState::Row& row : state.rows) {
        if (Status s = db.exec(QStringLiteral("UPDATE EntryMaster SET status = ?, RemoveItem = ?, sdate = ?"
                                              " WHERE rowid = ? AND EmailID = ?"),
                               {row.status, row.removeItem, row.sdate, row.rowid, state.address});
            !s)
            return s;
    }
    return tx.commit();
}

Result<QStringList> uncertainAddresses(Db& db)
{
    QStringList addresses;
    const Status s =
        db.forEach(QStringLiteral("SELECT EmailID FROM UncertainSend ORDER BY rowid"), {}, [&](const RowView& row) {
            addresses.append(row.text(0));
            return true;
        });
    if (!s)
        return s.error();
    return addresses;
}

Status forgetUncertain(Db& db)
{
    return db.exec(QStringLiteral("DELETE FROM UncertainSend"));
}

Status recordUncertainAsSent(Db& db, const QString& fromName)
{
    Transaction tx(db);
    if (!tx.started())
        return tx.started();
    if (Status s = db.exec(
            QStringLiteral("UPDATE EntryMaster SET status = 'SEND', client = ?,"
                           " sdate = (SELECT u.sdate FROM UncertainSend u WHERE u.EmailID = EntryMaster.EmailID)"
                           " WHERE EmailID IN (SELECT EmailID FROM UncertainSend)"),
            {fromName});
        !s)
        return s;
    if (Status s = forgetUncertain(db); !s)
        return s;
    return tx.commit();
}

} // namespace sollerin::store
