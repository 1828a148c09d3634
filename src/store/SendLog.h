#pragma once
// The send log: one row per attempt to deliver a message to an address, and
// per later word about it (a bounce, an unsubscribe request, a complaint).
// The mailbox grids show an address's history from it; bounces are matched
// to the message we sent by its Message-ID.

#include "store/Db.h"

#include <QDateTime>
#include <QString>

#include <vector>

namespace sollerin::store {

// What happened, as stored in the `outcome` column.
namespace SendLogOutcome {
inline constexpr const char* Sent = "sent";
inline constexpr const char* Refused = "refused"; // refused for good by the server: the address is "F"
inline constexpr const char* Deferred = "deferred"; // turned away for now: the address stays pending
inline constexpr const char* Failed = "failed"; // not sent (connection, server, stop): stays pending
inline constexpr const char* Uncertain = "uncertain"; // sent whole, no answer
inline constexpr const char* Bounced = "bounced"; // a later report of a permanent failure
inline constexpr const char* DelayReport = "delayed"; // a later report of a temporary failure
inline constexpr const char* Unsubscribed = "unsubscribed";
inline constexpr const char* Complaint = "complaint";
inline constexpr const char* Run = "run"; // a bulk run's summary: no address, the counts as reply
} // namespace SendLogOutcome

// What kind of message a row is about, as stored in the `kind` column.
namespace SendLogKind {
inline constexpr const char* Contact = ""; // a message to the contact of the address (stored as NULL)
inline constexpr const char* Test = "test"; // a test of the message, sent to the address typed for it
} // namespace SendLogKind

struct SendLogEntry {
    QDateTime at; // UTC
    QString user;
    QString address;
    QString outcome; // one of SendLogOutcome
    int code = 0; // the server's reply code, 0 when there was none
    QString reply; // the server's reply text or the diagnostic of a report
    QString messageId; // without angle brackets, empty when none was made
    QString runId; // empty for single sends and reports
    QString kind; // one of SendLogKind
};

// The outcome as the log's readers show it: a test is named so.
QString shownOutcome(const SendLogEntry& entry);

// The table and its indexes; part of the schema.
extern const char* const kSendLogSchema[];
extern const int kSendLogSchemaSize;

// Appends one row; runs inside the caller's transaction when there is one.
[[nodiscard]] Status appendSendLog(Db& db, const SendLogEntry& entry);

// The history of one address (letter case ignored), oldest first.
[[nodiscard]] Result<std::vector<SendLogEntry>> sendLogOf(Db& db, const QString& address);

// The row of the attempt that sent this Message-ID, if any.
[[nodiscard]] Result<std::optional<SendLogEntry>> sendLogByMessageId(Db& db, const QString& messageId);

// The failed attempts (refused, deferred, failed, uncertain; not of tests) and later
// reports of failure (bounced, delayed) of one run, or, without a run id, of
// every send between two times (`to` excluded); oldest first.
struct SendLogSelection {
    QString runId;
    QDateTime from, to;
};
[[nodiscard]] Result<std::vector<SendLogEntry>> sendLogFailures(Db& db, const SendLogSelection& selection);

// The id of the latest bulk run in the log; empty when there is none.
[[nodiscard]] Result<QString> lastRunId(Db& db);

// Where the log ends: the number and the time of its newest row; 0 and a
// null time when it has none.
struct SendLogEnd {
    qint64 lastId = 0;
    QDateTime newest;
};
[[nodiscard]] Result<SendLogEnd> sendLogEnd(Db& db);

// The rows numbered past `afterId` or made at `from` or later, in the order
// they were written.
[[nodiscard]] Result<std::vector<SendLogEntry>> sendLogAfter(Db& db, qint64 afterId, const QDateTime& from);

// Whether the log holds a row of the same moment, address, outcome and Message-ID.
[[nodiscard]] Result<bool> holdsSendLogRow(Db& db, const SendLogEntry& entry);

// Whether the log holds the same word (outcome and reply) about the entry's Message-ID.
[[nodiscard]] Result<bool> holdsReportOf(Db& db, const SendLogEntry& entry);

// Whether a message to the address (not a test) was delivered from this database.
[[nodiscard]] Result<bool> wasMailed(Db& db, const QString& address);

// Removes rows older than `keepDays` days before `now`; the rows removed.
[[nodiscard]] Result<qint64> pruneSendLog(Db& db, const QDateTime& now, int keepDays);

} // namespace sollerin::store
