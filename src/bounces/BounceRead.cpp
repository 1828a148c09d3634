#include "bounces/BounceRead.h"

#include "mail/ImapMailbox.h"
#include "mail/ListHeaders.h"
#include "store/Contacts.h"
#include "store/DeliverySettings.h"
#include "store/OutcomeLog.h"
#include "store/SendLog.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QRegularExpression>

#include <optional>

namespace sollerin::bounces {

namespace {

// Messages fetched together, applied in one transaction and put away together.
constexpr size_t kGroupSize = 200;

// The remote server's reply code in a diagnostic ("... said: 550 5.1.1 ..."); 0 when none.
int replyCodeOf(const QString& diagnostic)
{
    // Takes the first free-standing three-digit number that starts with 4 or 5. The guards refuse
    // a neighbouring digit or dot, so "550 5.1.1" gives 550, while 4500 gives nothing.
    static const QRegularExpression code(QStringLiteral("(?<![\\d.])([45]\\d\\d)(?![\\d.])"));
    const auto match = code.match(diagnostic);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// Writes the report's row unless the same word about the same message is
// logged already (a report read again after its message could not be put away).
Status appendOnce(store::Db& db, const store::SendLogEntry& log)
{
    if (!log.messageId.isEmpty()) {
        auto seen = store::holdsReportOf(db, log);
        if (!seen)
            return seen.error();
        if (*seen)
            return {};
    }
    return store::appendSendLog(db, log);
}

// The address the original message went to, by its Message-ID.
Result<std::optional<store::SendLogEntry>> sentMessage(store::Db& db, const QString& messageId)
{
    // An empty ID counts as "not found" rather than as an error, so the report can still be judged
    // by its other fields.
    if (messageId.isEmpty())
        return std::optional<store::SendLogEntry>();
    return store::sendLogByMessageId(db, messageId);
}

} // namespace

void BounceSummary::add(Applied applied)
{
    // Every report counts as read, whatever came of it, so read equals the sum of the four other
    // counts. A complaint is counted with the unsubscribed, since both set the address aside.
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

void BounceSummary::skip(quint32 uid, qint64 size)
{
    ++read;
    ++tooLarge;
    if (tooLargeNotes.size() < kNotesKept)
        tooLargeNotes << QStringLiteral("UID %1 (%2 bytes)").arg(uid).arg(size);
}

void BounceSummary::add(const BounceSummary& other)
{
    read += other.read;
    tooLarge += other.tooLarge;
    for (const QString& note : other.tooLargeNotes)
        if (tooLargeNotes.size() < kNotesKept)
            tooLargeNotes << note;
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
    if (tooLarge > 0)
        out += QStringLiteral("\n%1 message(s) over %2 MB were put away unread: %3%4.")
                   .arg(tooLarge)
                   .arg(mail::kMaxMessageBytes / 1000000)
                   .arg(tooLargeNotes.join(QStringLiteral(", ")))
                   .arg(tooLarge > tooLargeNotes.size() ? QStringLiteral(", ...") : QString());
    if (!error.isEmpty())
        out += QLatin1Char('\n') + error;
    return out;
}

Result<Applied> applyReport(store::Db& db, const mail::BounceReport& report, const QString& user, const QDateTime& now,
                            const QByteArray& tokenSecret)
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
        if (!failure->givenUp()) {
            log.outcome = QLatin1String(store::SendLogOutcome::DelayReport);
            if (Status s = appendOnce(db, log); !s)
                return s.error();
            return Applied::Delayed;
        }
        log.outcome = QLatin1String(store::SendLogOutcome::Bounced);
        if (Status s = store::writeRefused(db, log.address, now.date()); !s)
            return s.error();
        if (Status s = appendOnce(db, log); !s)
            return s.error();
        return Applied::Bounced;
    }
    case mail::ReportKind::Feedback:
    case mail::ReportKind::Unsubscribe: {
        const bool complaint = report.kind == mail::ReportKind::Feedback;
        if (complaint) {
            // Anyone can write a complaint: only one about a message we sent
            // (its Message-ID in the send log) names an address.
            if (log.address.isEmpty())
                return Applied::NotUnderstood;
        } else {
            log.address = report.address;
            if (log.address.isEmpty())
                return Applied::NotUnderstood;
            // Anyone can write "unsubscribe" too: the request carries the
            // token of its sender's address, or comes from an address we mailed.
            if (!mail::unsubscribeTokenMatches(tokenSecret, log.address, report.token)) {
                auto mailed = store::wasMailed(db, log.address);
                if (!mailed)
                    return mailed.error();
                if (!*mailed)
                    return Applied::NotUnderstood;
            }
        }
        auto known = store::addressExists(db, log.address);
        if (!known)
            return known.error();
        if (!*known)
            return Applied::NotUnderstood;
        // Set aside as the contact panel does (store::setAside), within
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
                          const std::function<bool(const BounceSummary&)>& progress, const std::atomic<bool>* stop)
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
    account.lowSpeedBytes = plan.lowSpeedBytes;
    account.maxMessageBytes = plan.maxMessageBytes;
    account.deadline = QDeadlineTimer(qint64(plan.deadlineSeconds) * 1000);
    account.stop = stop;
    const QStringList unsubscribe = m.unsubscribeAddress.isEmpty() ? QStringList() : QStringList{m.unsubscribeAddress};

    BounceSummary summary;
    const Result<QByteArray> secret = store::installationSecret(db);
    if (!secret) {
        summary.error = secret.error().message;
        return summary;
    }
    mail::ImapMailbox box(account);
    auto uids = box.unhandled();
    if (!uids) {
        summary.error = uids.error().message;
        return summary;
    }
    // A batch of messages is fetched in one exchange and applied in one
    // transaction, committed before they are put away: a fault leaves both
    // the database and the mailbox as they were for the batch, and the next
    // reading takes it up again.
    for (size_t first = 0; first < uids->size(); first += kGroupSize) {
        const std::vector<quint32> batch(uids->begin() + qsizetype(first),
                                         uids->begin() + qsizetype(std::min(uids->size(), first + kGroupSize)));
        auto messages = box.fetch(batch);
        if (!messages) {
            summary.error = messages.error().message;
            break;
        }
        store::Transaction tx(db);
        if (!tx.started()) {
            summary.error = tx.started().error().message;
            break;
        }
        BounceSummary group;
        std::vector<quint32> handled;
        bool stopped = false;
        Status applying;
        for (const mail::FetchedMessage& message : *messages) {
            if (message.tooLarge) {
                group.skip(message.uid, message.size);
            } else {
                const mail::BounceReport report = mail::readBounceReport(message.text, unsubscribe);
                auto applied = applyReport(db, report, m.user, clock.now(), *secret);
                if (!applied) {
                    applying = applied.error();
                    break;
                }
                group.add(*applied);
            }
            handled.push_back(message.uid);
            if (progress) {
                BounceSummary soFar = summary;
                soFar.add(group);
                if (!progress(soFar)) {
                    stopped = true;
                    break;
                }
            }
        }
        if (!applying) {
            summary.error = applying.error().message;
            break; // the batch is rolled back and stays in the mailbox
        }
        if (Status s = tx.commit(); !s) {
            summary.error = s.error().message;
            break;
        }
        summary.add(group);
        if (auto done = box.putAway(handled, m.doneFolder); !done) {
            summary.error = done.error().message;
            break;
        }
        if (stopped)
            break;
    }
    return summary;
}

BounceReader::BounceReader(const store::Db& db, const core::Clock& clock, QObject* parent)
    : QObject(parent), db_(db), clock_(clock)
{
    qRegisterMetaType<BounceSummary>();
}

BounceReader::~BounceReader()
{
    stopAndWait();
}

void BounceReader::stopAndWait()
{
    stop_ = true;
    if (!worker_)
        return;
    worker_.reset();
    ++generation_;
}

bool BounceReader::start(std::vector<BounceReadPlan> plans)
{
    if (worker_)
        return false;
    stop_ = false;
    const quint64 generation = ++generation_;
    worker_ = std::make_unique<core::WorkerThread>(QStringLiteral("bounce-read"));
    worker_->post(
        [this, plans = std::move(plans)] {
            BounceSummary total;
            auto own = db_.openAnother();
            if (!own) {
                total.error = own.error().message;
                return total;
            }
            for (const BounceReadPlan& plan : plans) {
                if (stop_)
                    break;
                const QString user = plan.mailbox.user;
                BounceSummary before = total;
                total.add(readBounces(
                    **own, clock_, plan,
                    [&](const BounceSummary& soFar) {
                        BounceSummary shown = before;
                        shown.add(soFar);
                        progress_.post(this, {user, shown}, [this](const std::pair<QString, BounceSummary>& latest) {
                            Q_EMIT progressed(latest.first, latest.second);
                        });
                        return !stop_;
                    },
                    &stop_));
            }
            return total;
        },
        this,
        [this, generation](const BounceSummary& total) {
            if (generation != generation_)
                return; // stopped and waited for: nobody is told
            worker_.reset();
            Q_EMIT finished(total);
        });
    worker_->close();
    return true;
}

} // namespace sollerin::bounces
