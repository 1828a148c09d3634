#include "bounces/BounceRead.h"

#include "contacts/ContactStore.h"
#include "mail/ImapMailbox.h"
#include "send/Outcome.h"
#include "store/OutcomeLog.h"
#include "store/SendLog.h"

#include <QMetaObject>
#include <QRegularExpression>
#include <QThread>

#include <optional>

namespace sollerin::bounces {

namespace {

// Messages applied in one transaction and put away together.
constexpr size_t kGroupSize = 50;

// The remote server's reply code in a diagnostic ("... said: 550 5.1.1 ..."); 0 when none.
int replyCodeOf(const QString& diagnostic)
{
    static const QRegularExpression code(QStringLiteral("(?<![\\d.])([45]\\d\\d)(?![\\d.])"));
    const auto match = code.match(diagnostic);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// Writes the report's row unless the same word about the same message is
// logged already (a report read again after its message could not be put away).
Status appendOnce(store::Db& db, const store::SendLogEntry& log)
{
    if (!log.messageId.isEmpty()) {
        auto seen = db.getValue(QStringLiteral("SELECT 1 FROM SendLog WHERE messageId = ? AND outcome = ?"
                                               " AND reply IS ? LIMIT 1"),
                                {log.messageId, log.outcome, log.reply});
        if (!seen)
            return seen.error();
        if (!seen->isEmpty())
            return {};
    }
    return store::appendSendLog(db, log);
}

// The address the original message went to, by its Message-ID.
Result<std::optional<store::SendLogEntry>> sentMessage(store::Db& db, const QString& messageId)
{
    if (messageId.isEmpty())
        return std::optional<store::SendLogEntry>();
    return store::sendLogByMessageId(db, messageId);
}

} // namespace


void BounceSummary::add(Applied applied)
{
    ++read;
    switch (applied) {
    case Applied::Bounced:
        ++bounced;
        break;
    case Applied::Delayed:
        ++delayed;
        break;
    case Applied::Unsubscribed:
    case Applied::Complaint:
        ++unsubscribed;
        break;
    case Applied::NotUnderstood:
        ++notUnderstood;
        break;
    }
}

void BounceSummary::add(const BounceSummary& other)
{
    read += other.read;
    bounced += other.bounced;
    delayed += other.delayed;
    unsubscribed += other.unsubscribed;
    notUnderstood += other.notUnderstood;
    if (!other.error.isEmpty())
        error += (error.isEmpty() ? QString() : QStringLiteral("\n")) + other.error;
}

QString BounceSummary::text() const
{
    QString out = QStringLiteral("Read %1 message(s): %2 bounced, %3 delayed, %4 unsubscribed, %5 not understood.")
                      .arg(read)
                      .arg(bounced)
                      .arg(delayed)
                      .arg(unsubscribed)
                      .arg(notUnderstood);
    if (!error.isEmpty())
        out += QLatin1Char('\n') + error;
    return out;
}

Result<Applied> applyReport(store::Db& db, const mail::BounceReport& report, const QString& user,
                            const QDateTime& now)
{
    store::SendLogEntry log;
    log.at = now.toUTC();
    log.user = user;
    auto sent = sentMessage(db, report.originalMessageId);
    if (!sent)
        return sent.error();
    if (*sent) {
        log.address = (*sent)->address;
        log.user = (*sent)->user.isEmpty() ? user : (*sent)->user;
        log.messageId = report.originalMessageId;
    }
    switch (report.kind) {
    case mail::ReportKind::Delivery: {
        const mail::RecipientStatus* failure = mail::worstFailure(report);
        if (!failure || log.address.isEmpty())
            return Applied::NotUnderstood;
        log.code = replyCodeOf(failure->diagnostic);
        log.reply = failure->diagnostic.contains(failure->status)
                        ? failure->diagnostic
                        : QString(failure->status + QLatin1Char(' ') + failure->diagnostic).trimmed();
        if (!failure->permanent()) {
            log.outcome = QLatin1String(store::SendLogOutcome::DelayReport);
            if (Status s = appendOnce(db, log); !s)
                return s.error();
            return Applied::Delayed;
        }
        log.outcome = QLatin1String(store::SendLogOutcome::Bounced);
        if (Status s = send::recordRefused(db, log.address, now.date()); !s)
            return s.error();
        if (Status s = appendOnce(db, log); !s)
            return s.error();
        return Applied::Bounced;
    }
    case mail::ReportKind::Feedback:
    case mail::ReportKind::Unsubscribe: {
        const bool complaint = report.kind == mail::ReportKind::Feedback;
        if (log.address.isEmpty() || !complaint)
            log.address = report.address;
        if (log.address.isEmpty())
            return Applied::NotUnderstood;
        auto known = contacts::addressExists(db, log.address);
        if (!known)
            return known.error();
        if (!*known)
            return Applied::NotUnderstood;
        // Set aside as the contact panel does (contacts::setAside), within
        // the caller's transaction: "Y", stamped sent today, on every row.
        if (Status s = store::writeSetAside(db, log.address, now.date()); !s)
            return s.error();
        if (complaint) {
            log.outcome = QLatin1String(store::SendLogOutcome::Complaint);
            log.reply = QStringLiteral("Complaint (%1)")
                            .arg(report.feedbackType.isEmpty() ? QStringLiteral("abuse") : report.feedbackType);
        } else {
            log.outcome = QLatin1String(store::SendLogOutcome::Unsubscribed);
            log.reply = QStringLiteral("Unsubscribe request: %1").arg(report.subject);
        }
        if (Status s = appendOnce(db, log); !s)
            return s.error();
        return complaint ? Applied::Complaint : Applied::Unsubscribed;
    }
    case mail::ReportKind::Unknown:
        break;
    }
    return Applied::NotUnderstood;
}

BounceSummary readBounces(store::Db& db, const core::Clock& clock, const BounceReadPlan& plan,
                          const std::function<bool(const BounceSummary&)>& progress)
{
    const store::BounceMailboxRow& m = plan.mailbox;
    mail::ImapAccount account;
    account.host = m.host;
    account.port = m.port;
    account.security = m.startTls ? mail::ImapSecurity::StartTls : mail::ImapSecurity::Imaps;
    account.userName = m.login;
    account.password = m.password;
    account.folder = m.folder.isEmpty() ? QStringLiteral("INBOX") : m.folder;
    account.extraCaFile = plan.caFile;
    account.timeoutSeconds = plan.timeoutSeconds;
    const QStringList unsubscribe =
        m.unsubscribeAddress.isEmpty() ? QStringList() : QStringList{m.unsubscribeAddress};

    BounceSummary summary;
    mail::ImapMailbox box(account);
    auto uids = box.unhandled();
    if (!uids) {
        summary.error = uids.error().message;
        return summary;
    }
    // A group of messages is applied in one transaction, committed before
    // they are put away: a fault leaves both the database and the mailbox as
    // they were for the group, and the next reading takes it up again.
    std::vector<quint32> handled;
    BounceSummary group;
    std::optional<store::Transaction> tx;
    const auto finishGroup = [&]() -> bool {
        if (handled.empty())
            return true;
        if (Status s = tx->commit(); !s) {
            summary.error = s.error().message;
            tx.reset();
            return false;
        }
        tx.reset();
        summary.add(group);
        group = {};
        auto done = box.putAway(handled, m.doneFolder);
        handled.clear();
        if (!done)
            summary.error = done.error().message;
        return bool(done);
    };
    for (const quint32 uid : *uids) {
        auto text = box.fetch(uid);
        if (!text) {
            summary.error = text.error().message;
            break;
        }
        const mail::BounceReport report = mail::readBounceReport(*text, unsubscribe);
        if (!tx) {
            tx.emplace(db);
            if (!tx->started()) {
                summary.error = tx->started().error().message;
                tx.reset();
                return summary;
            }
        }
        auto applied = applyReport(db, report, m.user, clock.now());
        if (!applied) {
            summary.error = applied.error().message;
            tx.reset(); // the group is rolled back and stays in the mailbox
            handled.clear();
            group = {};
            break;
        }
        group.add(*applied);
        handled.push_back(uid);
        if (handled.size() >= kGroupSize && !finishGroup())
            return summary;
        if (progress) {
            BounceSummary soFar = summary;
            soFar.add(group);
            if (!progress(soFar))
                break;
        }
    }
    (void)finishGroup();
    return summary;
}

BounceReader::BounceReader(const store::Db& db, const core::Clock& clock, QObject* parent)
    : QObject(parent), db_(db), clock_(clock)
{
    qRegisterMetaType<BounceSummary>();
}

BounceReader::~BounceReader()
{
    stop_ = true;
    if (thread_) {
        thread_->wait();
        delete thread_;
    }
}

bool BounceReader::start(std::vector<BounceReadPlan> plans)
{
    if (thread_)
        return false;
    stop_ = false;
    thread_ = QThread::create([this, plans = std::move(plans)] {
        BounceSummary total;
        auto own = db_.openAnother();
        if (!own) {
            total.error = own.error().message;
        } else {
            for (const BounceReadPlan& plan : plans) {
                if (stop_)
                    break;
                const QString user = plan.mailbox.user;
                BounceSummary before = total;
                total.add(readBounces(**own, clock_, plan, [&](const BounceSummary& soFar) {
                    BounceSummary shown = before;
                    shown.add(soFar);
                    QMetaObject::invokeMethod(this, [this, user, shown] { Q_EMIT progressed(user, shown); },
                                              Qt::QueuedConnection);
                    return !stop_;
                }));
            }
        }
        QMetaObject::invokeMethod(
            this,
            [this, total] {
                thread_->wait();
                delete thread_;
                thread_ = nullptr;
                Q_EMIT finished(total);
            },
            Qt::QueuedConnection);
    });
    thread_->setObjectName(QStringLiteral("bounce-read"));
    thread_->start();
    return true;
}

} // namespace sollerin::bounces
