#include "store/LaterOutcomes.h"

#include "store/OutcomeLog.h"
#include "store/SendLog.h"

#include <QSet>

#include <limits>
#include <vector>

namespace sollerin::store {

namespace {

// The sender a delivered address was last marked sent by, in `db`.
Result<QString> senderOf(Db& db, const QString& address)
{
    return db.getValue(
        QStringLiteral("SELECT client FROM EntryMaster WHERE EmailID = ? AND client IS NOT NULL LIMIT 1"), {address});
}

// The write an outcome of the log makes on its address; false when it makes none.
Result<bool> writeOutcome(Db& later, Db& copy, const SendLogEntry& e)
{
    namespace O = SendLogOutcome;
    const QDate day = e.at.toLocalTime().date();
    const QString outcome = e.outcome;
    Status written;
    if (outcome == QLatin1String(O::Sent)) {
        const Result<QString> sender = senderOf(later, e.address);
        if (!sender)
            return sender.error();
        written = writeDelivered(copy, e.address, *sender, day);
    } else if (outcome == QLatin1String(O::Refused) || outcome == QLatin1String(O::Bounced)) {
        written = writeRefused(copy, e.address, day);
    } else if (outcome == QLatin1String(O::Unsubscribed) || outcome == QLatin1String(O::Complaint)) {
        written = writeSetAside(copy, e.address, day);
    } else {
        return false;
    }
    if (!written)
        return written.error();
    return copy.changes() > 0;
}

struct Waiting {
    QString address;
    QString sdate;
    QString reason;
};

Result<std::vector<Waiting>> waitingIn(Db& db)
{
    std::vector<Waiting> rows;
    const Status s = db.forEach(QStringLiteral("SELECT EmailID, sdate, reason FROM UncertainSend ORDER BY rowid"), {},
                                [&](const RowView& row) {
                                    rows.push_back({row.text(0), row.text(1), row.text(2)});
                                    return true;
                                });
    if (!s)
        return s.error();
    return rows;
}

// The copy's addresses waiting for the operator's word become the later
// file's; one settled there as sent is sent in the copy.
Result<qint64> carryOverWaiting(Db& later, Db& copy)
{
    const Result<std::vector<Waiting>> waitingLater = waitingIn(later);
    if (!waitingLater)
        return waitingLater.error();
    const Result<std::vector<Waiting>> waitingCopy = waitingIn(copy);
    if (!waitingCopy)
        return waitingCopy.error();
    QSet<QString> stillWaiting;
    for (const Waiting& w : *waitingLater)
        stillWaiting.insert(w.address.toLower());
    qint64 changed = 0;
    for (const Waiting& w : *waitingCopy) {
        if (stillWaiting.contains(w.address.toLower()))
            continue;
        if (Status s = copy.exec(QStringLiteral("DELETE FROM UncertainSend WHERE EmailID = ?"), {w.address}); !s)
            return s.error();
        // Counted as sent: the later file has it sent, by that sender on that day.
        bool sent = false;
        QString sender, day;
        const Status read =
            later.forEach(QStringLiteral("SELECT client, sdate FROM EntryMaster WHERE EmailID = ? AND status = 'SEND'"
                                         " AND COALESCE(RemoveItem, 'N') = 'N' LIMIT 1"),
                          {w.address}, [&](const RowView& row) {
                              sent = true;
                              sender = row.text(0);
                              day = row.text(1);
                              return false;
                          });
        if (!read)
            return read.error();
        if (!sent)
            continue;
        QDate sentOn = QDate::fromString(day.left(10), Qt::ISODate);
        if (!sentOn.isValid())
            sentOn = QDate::fromString(w.sdate.left(10), Qt::ISODate);
        if (Status s = writeDelivered(copy, w.address, sender, sentOn); !s)
            return s.error();
        changed += copy.changes() > 0;
    }
    for (const Waiting& w : *waitingLater) {
        if (Status s = copy.exec(QStringLiteral("INSERT OR REPLACE INTO UncertainSend (EmailID, sdate, reason)"
                                                " SELECT ?, ?, ? WHERE EXISTS (SELECT 1 FROM EntryMaster"
                                                " WHERE EmailID = ?)"),
                                 {w.address, w.sdate, w.reason, w.address});
            !s)
            return s.error();
    }
    return changed;
}

} // namespace

Result<CarriedOver> carryOverLaterOutcomes(Db& later, Db& copy, const QDateTime& copyMade)
{
    const Result<SendLogEnd> end = sendLogEnd(copy);
    if (!end)
        return end.error();
    // Without a row of its own, the copy's moment divides the rows.
    const Result<std::vector<SendLogEntry>> rows =
        end->lastId > 0 ? sendLogAfter(later, end->lastId, end->newest)
                        : sendLogAfter(later, std::numeric_limits<qint64>::max(), copyMade);
    if (!rows)
        return rows.error();
    const Result<QString> laterSeq = later.getValue(QStringLiteral("SELECT seq FROM OutcomeLogState WHERE id = 1"));
    if (!laterSeq)
        return laterSeq.error();
    const Result<QString> laterKey = later.getValue(QStringLiteral("SELECT key FROM OutcomeLogState WHERE id = 1"));
    if (!laterKey)
        return laterKey.error();

    Transaction tx(copy);
    if (!tx.started())
        return tx.started().error();
    CarriedOver carried;
    QSet<QString> changed;
    for (const SendLogEntry& e : *rows) {
        const Result<bool> held = holdsSendLogRow(copy, e);
        if (!held)
            return held.error();
        if (*held)
            continue;
        // A test of a message is no send of the address it went to.
        if (!e.address.isEmpty() && e.kind.isEmpty()) {
            const Result<bool> wrote = writeOutcome(later, copy, e);
            if (!wrote)
                return wrote.error();
            if (*wrote)
                changed.insert(e.address.toLower());
        }
        if (Status s = appendSendLog(copy, e); !s)
            return s.error();
        ++carried.rows;
    }
    const Result<qint64> settled = carryOverWaiting(later, copy);
    if (!settled)
        return settled.error();
    carried.addresses = qint64(changed.size()) + *settled;
    if (!laterKey->isEmpty()) {
        const qint64 seq = laterSeq->toLongLong();
        if (Status s =
                copy.exec(QStringLiteral("INSERT OR IGNORE INTO OutcomeLogState (id, seq, key) VALUES (1, ?, ?)"),
                          {seq, *laterKey});
            !s)
            return s.error();
        if (Status s = copy.exec(QStringLiteral("UPDATE OutcomeLogState SET seq = MAX(seq, ?) WHERE id = 1"), {seq});
            !s)
            return s.error();
    }
    if (Status s = tx.commit(); !s)
        return s.error();
    return carried;
}

} // namespace sollerin::store
