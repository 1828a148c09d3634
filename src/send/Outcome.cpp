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

// Touches no database: the caller passes the entry on to recordLogged or recordUncertainLogged,
// which store it with the outcome.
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
        // The order decides when both flags are set: uncertain wins over deferred, because the
        // server may already have the message. With neither flag the attempt counts as failed.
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

// `write` must work on the same connection and leave the commit to this function. If it or the log
// row fails, the function returns before the commit, so neither is kept without the other.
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

Status recordUncertain(store::Db& db, const QString& address, const QDate& today, const QString& reason)
{
    return store::writeUncertain(db, address, today, reason);
}

} // namespace sollerin::send
