#include "store/SendLog.h"

#include <QTimeZone>

#include <optional>

namespace sollerin::store {

// Run in order, the table before its indexes; IF NOT EXISTS lets them run again on a database that
// has them. The index on messageId leaves out rows without one, which is why empty ids are written
// as NULL.
const char* const kSendLogSchema[] = {
    "CREATE TABLE IF NOT EXISTS SendLog (id INTEGER PRIMARY KEY, at TEXT NOT NULL, user TEXT COLLATE NOCASE,"
    " EmailID TEXT COLLATE NOCASE, outcome TEXT NOT NULL, code INTEGER, reply TEXT, messageId TEXT, runId TEXT)",
    "CREATE INDEX IF NOT EXISTS ix_sendlog_email ON SendLog(EmailID)",
    "CREATE INDEX IF NOT EXISTS ix_sendlog_message ON SendLog(messageId) WHERE messageId IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS ix_sendlog_at ON SendLog(at)",
};
// Counted here because the header declares the array without a length.
const int kSendLogSchemaSize = int(sizeof kSendLogSchema / sizeof kSendLogSchema[0]);

namespace {

// ISO text with milliseconds in UTC: sorts and compares as time.
QString stamp(const QDateTime& at)
{
    // For example, 12:30 at UTC+2 becomes "...T10:30:00.000Z". Every stamp must have this one
    // form, or comparing them as text would no longer compare times.
    return at.toUTC().toString(Qt::ISODateWithMs);
}

SqlValue orNull(const QString& text)
{
    if (text.isEmpty())
        return std::monostate{};
    return text;
}

// The kind column is added to the tables of older databases at start.
const char* const kColumns = "at, user, EmailID, outcome, code, reply, messageId, runId, kind";

SendLogEntry entryOf(const RowView& row)
{
    SendLogEntry e;
    e.at = QDateTime::fromString(row.text(0), Qt::ISODateWithMs);
    e.at.setTimeZone(QTimeZone::utc());
    e.user = row.text(1);
    e.address = row.text(2);
    e.outcome = row.text(3);
    e.code = row.text(4).toInt();
    e.reply = row.text(5);
    e.messageId = row.text(6);
    e.runId = row.text(7);
    e.kind = row.text(8);
    return e;
}

} // namespace

QString shownOutcome(const SendLogEntry& e)
{
    return e.kind.isEmpty() ? e.outcome : e.outcome + QStringLiteral(" (") + e.kind + QLatin1Char(')');
}

Status appendSendLog(Db& db, const SendLogEntry& e)
{
    // Made once: a run appends a row for every message.
    static const QString sql =
        QStringLiteral("INSERT INTO SendLog (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)").arg(QLatin1String(kColumns));
    return db.exec(sql, {stamp(e.at), orNull(e.user), e.address, e.outcome,
                         e.code ? SqlValue(qint64(e.code)) : SqlValue(std::monostate{}), orNull(e.reply),
                         orNull(e.messageId), orNull(e.runId), orNull(e.kind)});
}

Result<std::vector<SendLogEntry>> sendLogOf(Db& db, const QString& address)
{
    std::vector<SendLogEntry> rows;
    const Status s =
        db.forEach(QStringLiteral("SELECT %1 FROM SendLog WHERE EmailID = ? ORDER BY id").arg(QLatin1String(kColumns)),
                   {address}, [&](const RowView& row) {
                       rows.push_back(entryOf(row));
                       return true;
                   });
    if (!s)
        return s.error();
    return rows;
}

Result<std::optional<SendLogEntry>> sendLogByMessageId(Db& db, const QString& messageId)
{
    std::optional<SendLogEntry> found;
    const Status s = db.forEach(
        QStringLiteral("SELECT %1 FROM SendLog WHERE messageId = ? ORDER BY id LIMIT 1").arg(QLatin1String(kColumns)),
        {messageId}, [&](const RowView& row) {
            found = entryOf(row);
            return false;
        });
    if (!s)
        return s.error();
    return found;
}

Result<std::vector<SendLogEntry>> sendLogFailures(Db& db, const SendLogSelection& selection)
{
    namespace O = SendLogOutcome;
    QString sql = QStringLiteral("SELECT %1 FROM SendLog WHERE outcome IN (?, ?, ?, ?, ?, ?) AND kind IS NULL AND ")
                      .arg(QLatin1String(kColumns));
    Params params;
    for (const char* outcome : {O::Refused, O::Deferred, O::Failed, O::Uncertain, O::Bounced, O::DelayReport})
        params.push_back(QString::fromLatin1(outcome));
    if (!selection.runId.isEmpty()) {
        sql += QStringLiteral("runId = ?");
        params.push_back(selection.runId);
    } else {
        sql += QStringLiteral("at >= ? AND at < ?");
        params.push_back(stamp(selection.from));
        params.push_back(stamp(selection.to));
    }
    sql += QStringLiteral(" ORDER BY id");
    std::vector<SendLogEntry> rows;
    const Status s = db.forEach(sql, params, [&](const RowView& row) {
        rows.push_back(entryOf(row));
        return true;
    });
    if (!s)
        return s.error();
    return rows;
}

// Looks only at summary rows, so a run is found once its summary has been logged, not from its
// single sends.
Result<QString> lastRunId(Db& db)
{
    return db.getValue(QStringLiteral("SELECT runId FROM SendLog WHERE outcome = ? ORDER BY id DESC LIMIT 1"),
                       {QString::fromLatin1(SendLogOutcome::Run)});
}

Result<SendLogEnd> sendLogEnd(Db& db)
{
    SendLogEnd end;
    const Status s = db.forEach(QStringLiteral("SELECT MAX(id), MAX(at) FROM SendLog"), {}, [&](const RowView& row) {
        end.lastId = row.text(0).toLongLong();
        if (!row.text(1).isEmpty()) {
            end.newest = QDateTime::fromString(row.text(1), Qt::ISODateWithMs);
            end.newest.setTimeZone(QTimeZone::utc());
        }
        return false;
    });
    if (!s)
        return s.error();
    return end;
}

Result<std::vector<SendLogEntry>> sendLogAfter(Db& db, qint64 afterId, const QDateTime& from)
{
    std::vector<SendLogEntry> rows;
    const Status s = db.forEach(
        QStringLiteral("SELECT %1 FROM SendLog WHERE id > ? OR at >= ? ORDER BY id").arg(QLatin1String(kColumns)),
        {afterId, stamp(from)}, [&](const RowView& row) {
            rows.push_back(entryOf(row));
            return true;
        });
    if (!s)
        return s.error();
    return rows;
}

Result<bool> holdsSendLogRow(Db& db, const SendLogEntry& e)
{
    const Result<QString> found =
        db.getValue(QStringLiteral("SELECT 1 FROM SendLog WHERE at = ? AND COALESCE(EmailID, '') = ? AND outcome = ?"
                                   " AND COALESCE(messageId, '') = ? LIMIT 1"),
                    {stamp(e.at), e.address, e.outcome, e.messageId});
    if (!found)
        return found.error();
    return !found->isEmpty();
}

Result<bool> holdsReportOf(Db& db, const SendLogEntry& log)
{
    auto seen = db.getValue(QStringLiteral("SELECT 1 FROM SendLog WHERE messageId = ? AND outcome = ?"
                                           " AND reply IS ? LIMIT 1"),
                            {log.messageId, log.outcome, log.reply});
    if (!seen)
        return seen.error();
    return !seen->isEmpty();
}

Result<bool> wasMailed(Db& db, const QString& address)
{
    auto seen =
        db.getValue(QStringLiteral("SELECT 1 FROM SendLog WHERE EmailID = ? AND outcome = ? AND kind IS NULL LIMIT 1"),
                    {address, QLatin1String(SendLogOutcome::Sent)});
    if (!seen)
        return seen.error();
    return !seen->isEmpty();
}

// With now at noon on 31 March and 30 days to keep, rows before noon on 1 March go and one at
// exactly that time stays.
Result<qint64> pruneSendLog(Db& db, const QDateTime& now, int keepDays)
{
    const Status s =
        db.exec(QStringLiteral("DELETE FROM SendLog WHERE at < ?"), {stamp(now.addDays(-qint64(keepDays)))});
    if (!s)
        return s.error();
    // Read straight after the DELETE, before another statement can replace the count.
    return db.changes();
}

} // namespace sollerin::store
