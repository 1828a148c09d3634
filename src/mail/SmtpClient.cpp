#include "mail/SmtpClient.h"

#include <QDateTime>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "mail/CharsetCodec.h"
#include "rules/AddressList.h"
#include "rules/AddressRules.h"

#include <pthread.h>

namespace sollerin::mail {

namespace {
// How often the steps of a message on its way are read and shown.
constexpr int kProgressPollMs = 100;

// Whether a message is made in a few microseconds: no signature, no encryption.
// A bulk run orders its work by the same rule (BulkRun::onFinished).
bool quickToMake(const MailRequest& request)
{
    return !request.dkim && request.security.signer.isNull() && request.security.recipients.count() == 0;
}
} // namespace

// A message being built for a submission: filled once by the builder.
class BuildSlot {
public:
    void fill(BuiltMessage built)
    {
        {
            const std::lock_guard lock(mutex_);
            built_ = std::move(built);
        }
        filled_.notify_all();
    }
    BuiltMessage take()
    {
        std::unique_lock lock(mutex_);
        filled_.wait(lock, [this] { return built_.has_value(); });
        return std::move(*built_);
    }

private:
    std::mutex mutex_;
    std::condition_variable filled_;
    std::optional<BuiltMessage> built_;
};

// Builds (and signs) the messages handed over, in order, on a thread of its
// own: the next message of a run is made while the one before is still on
// its way, not after it, when the connection waits for it. A message neither
// signed nor encrypted takes a few microseconds to make: it is made at once,
// on the caller's thread (the client's, never the window's), as waking
// another thread for it costs more than making it.
class MessageBuilder {
public:
    MessageBuilder() : thread_([this] { run(); }) { }
    ~MessageBuilder()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    MessageBuilder(const MessageBuilder&) = delete;
    MessageBuilder& operator=(const MessageBuilder&) = delete;

    std::shared_ptr<BuildSlot> build(MailRequest request)
    {
        auto slot = std::make_shared<BuildSlot>();
        if (quickToMake(request)) {
            // Made at once on the caller's thread: cheaper than waking the builder for it.
            slot->fill(buildRequestMessage(request, &callerCache_));
            return slot;
        }
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back({std::move(request), slot});
        }
        wake_.notify_one();
        return slot;
    }

private:
    struct Job {
        MailRequest request;
        std::shared_ptr<BuildSlot> slot;
    };
    void run()
    {
        pthread_setname_np(pthread_self(), "smtp-builder");
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
                if (stopping_) {
                    // Whoever waits for it is told, not built for.
                    lock.unlock();
                    BuiltMessage none;
                    none.error = QStringLiteral("Sending was stopped before the message was made");
                    job.slot->fill(std::move(none));
                    continue;
                }
            }
            job.slot->fill(buildRequestMessage(job.request, &cache_));
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    MessageCache cache_; // what consecutive messages share; this thread's only
    MessageCache callerCache_; // the same for the messages made on the caller's thread
    std::thread thread_; // last: starts after the members it uses
};

// Runs transport work one job at a time on its own thread. A plain thread,
// not a core::WorkerThread: libcurl's transfers block it, and inside one its
// read callback waits for the builder's next message, so no event loop could
// run there; going away, it drops the jobs still queued.
class SmtpWorker {
public:
    explicit SmtpWorker(std::unique_ptr<SmtpTransport> transport)
        : transport_(std::move(transport)), thread_([this] { run(); })
    { }
    ~SmtpWorker()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            jobs_.clear();
        }
        wake_.notify_all();
        thread_.join();
        transport_.reset();
    }
    SmtpWorker(const SmtpWorker&) = delete;
    SmtpWorker& operator=(const SmtpWorker&) = delete;

    void post(std::function<void(SmtpTransport&)> job)
    {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }
    // Submissions numbered up to `last` end at their next chance.
    void cancelUpTo(quint64 last)
    {
        quint64 seen = cancelledUpTo_;
        while (seen < last && !cancelledUpTo_.compare_exchange_weak(seen, last)) { }
    }
    bool cancelled(quint64 submission) const { return stopping_ || submission <= cancelledUpTo_; }
    MessageBuilder& builder() { return builder_; }
    // Whether the last submission ended without the server's answer to its
    // recipients; worker's thread only.
    bool lastUnanswered() const { return lastUnanswered_; }
    void setLastUnanswered(bool unanswered) { lastUnanswered_ = unanswered; }

private:
    void run()
    {
        pthread_setname_np(pthread_self(), "smtp-worker");
        for (;;) {
            std::function<void(SmtpTransport&)> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (stopping_)
                    break;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job(*transport_);
        }
        transport_->closeConnection();
    }

    std::unique_ptr<SmtpTransport> transport_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void(SmtpTransport&)>> jobs_;
    std::atomic<bool> stopping_{false};
    std::atomic<quint64> cancelledUpTo_{0};
    MessageBuilder builder_; // outlives the jobs that wait for it
    bool lastUnanswered_ = false;
    std::thread thread_; // last: starts after the members it uses
};

namespace {

QString domainOf(const QString& address)
{
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    return at >= 0 ? address.mid(at + 1).toLower() : QString();
}

} // namespace

SmtpClient::SmtpClient(QObject* parent) : SmtpClient(makeSmtpTransport(), parent)
{ }

// What the worker has reached in one submission, written there and read on
// the client's thread.
struct SubmissionProgress {
    std::atomic<bool> connected{false}, connectedShown{false};
    bool cancelled = false; // its steps are no longer shown (client's thread only)
    std::atomic<qint64> sent{-1}, total{0};
};

SmtpClient::SmtpClient(std::unique_ptr<SmtpTransport> transport, QObject* parent)
    : QObject(parent), worker_(std::make_unique<SmtpWorker>(std::move(transport))), mxResolver_(&lookupMailExchangers)
{
    qRegisterMetaType<SmtpResult>();
    progressPoll_.setInterval(kProgressPollMs);
    connect(&progressPoll_, &QTimer::timeout, this, [this] {
        if (!inFlight_.empty())
            showProgress(*inFlight_.front());
    });
    idleTimer_.setSingleShot(true);
    idleTimer_.setInterval(30 * 1000);
    connect(&idleTimer_, &QTimer::timeout, this, [this] {
        if (pending_ == 0)
            closeConnection();
    });
}

SmtpClient::~SmtpClient() = default;

QStringList recipientList(const QString& list)
{
    QStringList items;
    for (QString item : rules::splitAddressList(list, QStringLiteral(",;"))) {
        rules::trimChars(item, QStringLiteral(" ,;"));
        if (!item.isEmpty())
            items.append(item);
    }
    return items;
}

void SmtpClient::setMxResolver(MxResolver resolver)
{
    mxResolver_ = resolver ? std::move(resolver) : MxResolver(&lookupMailExchangers);
}

void SmtpClient::closeConnection()
{
    worker_->post([](SmtpTransport& transport) { transport.closeConnection(); });
}

void SmtpClient::showProgress(SubmissionProgress& progress)
{
    if (progress.cancelled)
        return;
    if (progress.connected && !progress.connectedShown.exchange(true))
        Q_EMIT connected();
    const qint64 sent = progress.sent.exchange(-1);
    if (sent >= 0)
        Q_EMIT sending(sent, progress.total);
}

void SmtpClient::cancel()
{
    worker_->cancelUpTo(submitted_);
    for (const std::shared_ptr<SubmissionProgress>& progress : inFlight_)
        progress->cancelled = true;
}

BuiltMessage buildRequestMessage(const MailRequest& request, MessageCache* cache)
{
    SecurityOptions security;
    if (!request.security.signer.isNull())
        security.signer = &request.security.signer;
    if (request.security.recipients.count() > 0)
        security.recipients = &request.security.recipients;
    BuiltMessage built = buildMessage(request.content, security, cache);
    for (const QString& entry : request.bcc) {
        if (rules::hasControlChar(entry.trimmed())) {
            built.error = QStringLiteral("Invalid address: %1").arg(headerSafe(entry).trimmed());
            return built;
        }
        const QString address = bareAddress(entry);
        if (address.contains(QLatin1Char('@')))
            built.envelopeTo.append(address);
    }
    if (!built.ok())
        return built;
    if (!request.extraHeaders.isEmpty()) {
        const qsizetype blank = built.bytes.indexOf("\r\n\r\n");
        built.bytes.insert(blank < 0 ? built.bytes.size() : blank + 2, request.extraHeaders);
    }
    if (request.dkim) {
        Result<QByteArray> signedBytes = dkimSign(built.bytes, *request.dkim, QDateTime::currentSecsSinceEpoch());
        if (!signedBytes)
            built.error = signedBytes.error().message;
        else
            built.bytes = std::move(*signedBytes);
    }
    return built;
}

void SmtpClient::submit(MailRequest request)
{
    idleTimer_.stop();
    ++pending_;
    const quint64 submission = ++submitted_;
    switch (request.server.security) {
    case SmtpSecurity::FromPort:
        request.server.implicitTls = usesImplicitTls(request.server.port);
        break;
    case SmtpSecurity::Tls:
        request.server.implicitTls = true;
        break;
    case SmtpSecurity::None:
    case SmtpSecurity::StartTls:
        request.server.implicitTls = false;
        break;
    }
    const MxResolver resolver = mxResolver_;
    const QPointer<SmtpClient> self(this);
    SmtpWorker* worker = worker_.get();
    const auto reported = std::make_shared<SubmissionProgress>();
    // The message is made at once, while the worker may still be busy with the one before.
    const std::shared_ptr<BuildSlot> building = worker_->builder().build(request);
    inFlight_.push_back(reported);
    if (!progressPoll_.isActive())
        progressPoll_.start();
    worker_->post([self, worker, submission, request = std::move(request), resolver, reported,
                   building](SmtpTransport& transport) {
        const auto report = [self, worker](const SmtpResult& result) {
            worker->setLastUnanswered(result.outcome == SmtpOutcome::NotDelivered &&
                                      result.deferredRecipients.isEmpty());
            QMetaObject::invokeMethod(
                self, [self, result] { self->finish(result); }, Qt::QueuedConnection);
        };
        if (worker->cancelled(submission) || (request.onlyAfterAnswer && worker->lastUnanswered())) {
            SmtpResult stopped;
            stopped.server = request.server.host;
            stopped.description = QStringLiteral("Sending was stopped before the message was sent");
            report(stopped);
            return;
        }
        const BuiltMessage built = building->take();
        if (!built.ok()) {
            SmtpResult failed;
            failed.description = built.error;
            report(failed);
            return;
        }
        SmtpProgress progress;
        progress.connected = [reported] { reported->connected = true; };
        progress.sending = [reported](qint64 sent, qint64 total) {
            reported->total = total;
            reported->sent = sent;
        };
        progress.cancelled = [worker, submission] { return worker->cancelled(submission); };
        progress.beforeEnd = request.beforeEnd;
        const SmtpServer& server = request.server;
        const SmtpEnvelope all{built.envelopeFrom, built.envelopeTo};

        // One delivery per server: the given one, or each recipient domain's exchangers.
        std::map<QString, QStringList> byDomain;
        if (server.host.isEmpty()) {
            for (const QString& recipient : built.envelopeTo)
                byDomain[domainOf(recipient)].append(recipient);
        }
        SmtpResult result;
        if (byDomain.empty()) {
            result = transport.submit(server, all, built.bytes, progress);
        } else {
            result.outcome = SmtpOutcome::Delivered;
            result.stage = SmtpStage::Done;
            for (const auto& [domain, recipients] : byDomain) {
                SmtpResult domainResult;
                domainResult.description = QStringLiteral("No mail server found for %1").arg(domain);
                for (const MailExchanger& exchanger : resolver(domain)) {
                    SmtpServer direct = server;
                    direct.host = exchanger.host;
                    direct.port = exchanger.port;
                    direct.implicitTls = usesImplicitTls(exchanger.port);
                    direct.userName.clear(); // credentials belong to the operator's own server
                    direct.password.clear();
                    direct.trustedSha256.clear(); // and so does the certificate trusted for it
                    domainResult =
                        transport.submit(direct, SmtpEnvelope{built.envelopeFrom, recipients}, built.bytes, progress);
                    // The next exchanger is tried only when this one could not be reached.
                    if (domainResult.delivered() || domainResult.stage != SmtpStage::Connect ||
                        domainResult.replyCode != 0)
                        break;
                }
                if (!domainResult.delivered() && result.delivered())
                    result = domainResult;
                if (domainResult.delivered())
                    result.refusedRecipients += domainResult.refusedRecipients;
                if (result.delivered())
                    result.server = domainResult.server;
            }
            if (result.delivered())
                result.description = QStringLiteral("Message was delivered");
        }
        result.messageId = built.messageId;
        report(result);
    });
}

void SmtpClient::finish(const SmtpResult& result)
{
    // The steps of this submission not shown yet come before its end.
    if (!inFlight_.empty()) {
        const std::shared_ptr<SubmissionProgress> done = inFlight_.front();
        inFlight_.pop_front();
        showProgress(*done);
    }
    pending_ = std::max(0, pending_ - 1);
    if (pending_ == 0) {
        progressPoll_.stop();
        idleTimer_.start();
    }
    Q_EMIT finished(result);
}

} // namespace sollerin::mail
