#pragma once
// The outcome log: the outcome of each message of a bulk run, made durable
// in a small file beside the database before the next message may end, and
// written into the address table in batches a moment later. One short
// append and one flush per message cost a fraction of a database commit,
// and the batches share their commits.
//
// Each record carries a sequence number; the database keeps the number of
// the last record it took in, in the same transaction as the rows, so a
// record is taken in exactly once however the program ends. At start,
// records the database has not taken in yet are taken in before anything
// reads the addresses. Records are encrypted with a key kept in the
// database, so the file shows no address to whoever copies it.

#include "store/Db.h"
#include "store/SendLog.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace sollerin::store {

// The outcome of one address, written on every row of the address.
struct LoggedOutcome {
    quint64 seq = 0; // given by the log
    bool delivered = false; // else refused for good: set aside as "F"
    QDate day;
    QString address;
    QString fromName; // kept with a delivered address
    std::optional<SendLogEntry> log; // the attempt's row of the send log, written with the outcome
    // No outcome: the end of the address's message was about to go to the
    // server. Unless an outcome of the address follows it, the last such
    // record names an address that may have had its message, and with it
    // those of `alsoGoing`.
    bool going = false;
    // A going record: the other messages going at that moment (a run over
    // several connections has one in flight on each).
    QStringList alsoGoing;
};

// The same writes as one outcome of a single send.
[[nodiscard]] Status writeDelivered(Db& db, const QString& address, const QString& fromName, const QDate& day);
[[nodiscard]] Status writeRefused(Db& db, const QString& address, const QDate& day);
// Set aside at the reader's word (an unsubscribe request, a complaint): "Y",
// stamped sent on `day`, on every row.
[[nodiscard]] Status writeSetAside(Db& db, const QString& address, const QDate& day);

// Writes the outcomes and the number of the last in one transaction;
// outcomes the database took in before are skipped.
[[nodiscard]] Status takeInOutcomes(Db& db, const std::vector<LoggedOutcome>& outcomes);

class OutcomeLog {
public:
    // The log of the database at `databasePath`; the file is made on the
    // first append. Reads (and makes, the first time) the key from `db`.
    [[nodiscard]] static Result<std::unique_ptr<OutcomeLog>> open(Db& db, const QString& databasePath);
    ~OutcomeLog();
    OutcomeLog(const OutcomeLog&) = delete;
    OutcomeLog& operator=(const OutcomeLog&) = delete;

    static QString pathFor(const QString& databasePath);

    // Gives the outcome the next number and makes it durable; on failure
    // nothing of it counts. It settles a message to the same address noted as going.
    [[nodiscard]] Status append(LoggedOutcome& outcome);
    // The same, and in the same write that the end of a message to
    // `goingAddress` is about to go (as noteGoing()): one flush for both.
    [[nodiscard]] Status append(LoggedOutcome& outcome, const QString& goingAddress, const QDate& goingDay);
    // Makes durable that the end of a message to `address` is about to go
    // to the server; on failure it must not go. Until an outcome of the
    // address follows, or settleGoing(), the log is not emptied, and after a
    // crash the address counts as possibly sent. Safe from any thread.
    [[nodiscard]] Status noteGoing(const QString& address, const QDate& day);
    // The message noted as going ended without an outcome to append (the
    // server did not take it, or its doubt is kept elsewhere).
    void settleGoing(const QString& address);
    // The database has taken in every record: the file starts afresh, unless
    // a message noted as going has no outcome yet.
    [[nodiscard]] Status clear();
    quint64 lastSeq() const { return seq_; }
    // Where the next record goes in the file: the zeros laid out ahead follow.
    qint64 endOfRecords() const { return end_; }

    // The whole records of the file, in order; a torn or damaged record ends them.
    [[nodiscard]] Result<std::vector<LoggedOutcome>> readAll() const;

private:
    OutcomeLog(QString path, QByteArray key, quint64 seq, qint64 end);
    [[nodiscard]] Status openFile();
    // Zeros on the disk up to at least `needed` bytes.
    [[nodiscard]] Status layOutAhead(qint64 needed);
    // The going record of `address`, naming the others going with it.
    LoggedOutcome goingRecord(const QString& address, const QDate& day) const;
    // Seals the records (text and number) and makes them durable with one flush.
    [[nodiscard]] Status writeRecords(std::initializer_list<std::pair<QByteArray, quint64>> records,
                                      const QString& address);

    class Sealer;

    QString path_;
    QByteArray key_;
    std::unique_ptr<Sealer> sealer_;
    quint64 seq_ = 0;
    int fd_ = -1;
    qint64 end_ = 0; // where the next record goes
    qint64 laidOut_ = 0; // the file's length, zeros past end_
    bool dirSynced_ = false;
    QStringList going_; // noted as going, no outcome yet
    mutable std::mutex mutex_; // appends come from the run and from the mail worker
};

// Keeps `address` pending and out of every run until the operator says
// whether it had its message.
[[nodiscard]] Status writeUncertain(Db& db, const QString& address, const QDate& day, const QString& reason);

// Takes in what the log of the database at `databasePath` holds that the
// database has not taken in yet, then empties the log. Run at start, before
// anything reads the addresses; a database without a log is left alone.
// An address whose message was going with no outcome after it is kept as
// possibly sent (writeUncertain). The addresses the log held: each has its
// outcome, or waits for the operator's word, now.
[[nodiscard]] Result<QStringList> completeLoggedOutcomes(Db& db, const QString& databasePath);

// Gives the log of the database at `databasePath` to `restored`, an earlier
// copy of that database about to take its place. The outcomes the log holds
// are taken in by `current` (the database being replaced, when it can be
// opened) and by `restored`, so that neither loses a message that went out;
// `restored` then carries the log's key and a number past every record, so
// the records left in the file are its own and already taken in. Fails,
// changing nothing in `restored`, when the log holds records neither
// database can read. The number of outcomes the log held.
[[nodiscard]] Result<qint64> handOverLog(Db* current, Db& restored, const QString& databasePath);

} // namespace sollerin::store
