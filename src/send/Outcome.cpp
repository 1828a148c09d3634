#include "send/Outcome.h"

#include "store/OutcomeLog.h"

namespace sollerin::send {

Status recordDelivered(store::Db& db, const QString& address, const QString& fromName, const QDate& today)
{
    return store::writeDelivered(db, address, fromName, today);
}

Status recordRefused(store::Db& db, const QString& address, const QDate& today)
{
    return store::writeRefused(db, address, today);
}

store::SendLogEntry logEntryOf(const SubmitResult& result, const QString& address, const QString& user,
                               const QDateTime& at, const QString& runId)
{
    namespace Log = store::SendLogOutcome;
    store::SendLogEntry e;
    e.at = at;
    e.user = user;
    e.address = address;
    switch (result.outcome) {
    case SendOutcome::Delivered:
        e.outcome = QLatin1String(Log::Sent);
        break;
    case SendOutcome::Refused:
        e.outcome = QLatin1String(Log::Refused);
        break;
    case SendOutcome::NotSent:
        e.outcome = QLatin1String(result.uncertain ? Log::Uncertain : result.deferred ? Log::Deferred : Log::Failed);
        break;
    }
    e.code = result.replyCode;
    // Without a reply of the server (no connection, a refusal here) the reason stands in.
    e.reply = result.replyText.isEmpty() ? result.reason : result.replyText;
    e.messageId = result.messageId;
    e.runId = runId;
    return e;
}

namespace {

template <typename Write> Status withLogRow(store::Db& db, const store::SendLogEntry& log, Write write)
{
    store::Transaction tx(db);
    if (!tx.started())
        return tx.started();
    if (Status s = write(); !s)
        return s;
    if (Status s = store::appendSendLog(db, log); !s)
        return s;
    return tx.commit();
}

} // namespace

Status recordLogged(store::Db& db, const QString& address, bool delivered, const QString& fromName, const QDate& today,
                    const store::SendLogEntry& log)
{
    return withLogRow(db, log, [&] {
        return delivered ? recordDelivered(db, address, fromName, today) : recordRefused(db, address, today);
    });
}

Status recordUncertainLogged(store::Db& db, const QString& address, const QDate& today, const QString& reason,
                             const store::SendLogEntry& log)
{
    return withLogRow(db, log, [&] { return recordUncertain(db, address, today, reason); });
}

Result<ListState> readListState(store::Db& db, const QString& address)
{
    ListState state;
    state.address = address;
    const auto value = [](const store::RowView& row, int column) -> store::SqlValue {
        if (row.text(column + 1) == QLatin1String("1"))
            return std::monostate{};
        return row.text(column);
    };
    const Status s =
        db.forEach(QStringLiteral("SELECT rowid, status, status IS NULL, RemoveItem, RemoveItem IS NULL,"
                                  " sdate, sdate IS NULL FROM EntryMaster WHERE EmailID = ?"),
                   {address}, [&](const store::RowView& row) {
                       state.rows.push_back({row.text(0).toLongLong(), value(row, 1), value(row, 3), value(row, 5)});
                       return true;
                   });
    if (!s)
        return s.error();
    return state;
}

Status restoreListState(store::Db& db, const ListState& state)
{
    store::Transaction tx(db);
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

Status recordUncertain(store::Db& db, const QString& address, const QDate& today, const QString& reason)
{
    return store::writeUncertain(db, address, today, reason);
}

Result<QStringList> uncertainAddresses(store::Db& db)
{
    QStringList addresses;
    const Status s = db.forEach(QStringLiteral("SELECT EmailID FROM UncertainSend ORDER BY rowid"), {},
                                [&](const store::RowView& row) {
                                    addresses.append(row.text(0));
                                    return true;
                                });
    if (!s)
        return s.error();
    return addresses;
}

Status forgetUncertain(store::Db& db)
{
    return db.exec(QStringLiteral("DELETE FROM UncertainSend"));
}

Status recordUncertainAsSent(store::Db& db, const QString& fromName)
{
    store::Transaction tx(db);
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

} // namespace sollerin::send
