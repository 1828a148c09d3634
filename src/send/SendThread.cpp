#include "send/SendThread.h"

#include "mail/SmtpClient.h"
#include "send/Delivery.h"

#include <QTimer>

namespace sollerin::send {

SendThread::SendThread(const store::Db& db, const core::Clock& clock, SendThreadSetup setup, QObject* parent)
    : QObject(parent), ownerDb_(db), clock_(clock), setup_(std::move(setup))
{
    qRegisterMetaType<SubmitResult>();
    qRegisterMetaType<BulkRunEnd>();
    thread_.setObjectName(QStringLiteral("send-run"));
    home_ = new QObject;
    home_->moveToThread(&thread_);
    thread_.start();
    // The client is there to be listened to from the start.
    QMetaObject::invokeMethod(
        home_, [this] { createEngines(); }, Qt::BlockingQueuedConnection);
}

SendThread::~SendThread()
{
    QMetaObject::invokeMethod(
        home_, [this] { destroyEngines(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete home_;
}

template <typename F> void SendThread::onEngines(F work)
{
    QMetaObject::invokeMethod(home_, std::move(work), Qt::QueuedConnection);
}

void SendThread::toOwner(std::function<void()> event)
{
    bool wake = false;
    {
        const std::lock_guard lock(eventsMutex_);
        events_.push_back(std::move(event));
        wake = !std::exchange(deliveryPosted_, true);
    }
    if (!wake)
        return;
    // One wake-up carries every event raised before the owner gets to them,
    // and the owner is woken at most once in a short while: a fast run
    // raises several events per message, and the window need not redraw for each.
    const auto now = std::chrono::steady_clock::now();
    const auto due = lastPosted_ + kOwnerWakeGap;
    if (now >= due) {
        postDelivery(now);
        return;
    }
    QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(due - now), home_,
                       [this] { postDelivery(std::chrono::steady_clock::now()); });
}

void SendThread::postDelivery(std::chrono::steady_clock::time_point now)
{
    lastPosted_ = now;
    QMetaObject::invokeMethod(
        this, [this] { deliverEvents(); }, Qt::QueuedConnection);
}

void SendThread::deliverEvents()
{
    // One at a time: a box opened by one event may deliver the next ones
    // from its own loop, still in order.
    for (;;) {
        std::function<void()> event;
        {
            const std::lock_guard lock(eventsMutex_);
            if (events_.empty()) {
                deliveryPosted_ = false;
                return;
            }
            event = std::move(events_.front());
            events_.pop_front();
        }
        if (!aborted_)
            event();
    }
}

void SendThread::createEngines()
{
    smtp_ = new mail::SmtpClient(home_);
    preparer_ = std::make_unique<MessagePreparer>(setup_.dataFolder, setup_.caFile, setup_.baseFolder);
    single_ = std::make_unique<Submitter>(*smtp_, *preparer_);
    forwardSubmitter(*single_);
    // A run says it once (BulkRun); a single send each time.
    connect(single_.get(), &Submitter::picturesLeftOut, home_, [this](const QStringList& files) {
        toOwner([this, text = leftOutText(files)] { Q_EMIT notice(text, true); });
    });
    connect(single_.get(), &Submitter::finished, home_, [this](const SubmitResult& result) {
        toOwner([this, result] {
            singleBusy_ = false;
            Q_EMIT singleFinished(result);
        });
    });
}

void SendThread::forwardSubmitter(Submitter& submitter)
{
    connect(&submitter, &Submitter::statusChanged, home_,
            [this](const QString& text) { toOwner([this, text] { Q_EMIT statusChanged(text); }); });
    connect(&submitter, &Submitter::progressChanged, home_, [this](qint64 sent, qint64 total) {
        toOwner([this, sent, total] { Q_EMIT progressChanged(sent, total); });
    });
    connect(&submitter, &Submitter::notice, home_, [this](const QString& text, bool failure) {
        toOwner([this, text, failure] { Q_EMIT notice(text, failure); });
    });
}

void SendThread::destroyEngines()
{
    run_.reset();
    single_.reset();
    preparer_.reset();
    delete smtp_;
    smtp_ = nullptr;
    db_.reset();
}

store::Db* SendThread::ownDb(QString& error)
{
    if (!db_) {
        auto own = ownerDb_.openAnother();
        if (!own) {
            error = own.error().message;
            return nullptr;
        }
        db_ = std::move(*own);
    }
    return db_.get();
}

store::Db* SendThread::runDb(QString& error)
{
    if (!ownDb(error))
        return nullptr;
    if (!run_) {
        run_ = std::make_unique<BulkRun>(*db_, clock_, *smtp_, *preparer_);
        forwardSubmitter(run_->submitter());
        connect(run_.get(), &BulkRun::messageStarted, home_, [this](const QString& address, int index) {
            toOwner([this, address, index] { Q_EMIT messageStarted(address, index); });
        });
        connect(run_.get(), &BulkRun::outcome, home_,
                [this](const QString& address, const SubmitResult& result, bool recorded) {
                    toOwner([this, address, result, recorded] { Q_EMIT outcome(address, result, recorded); });
                });
        connect(run_.get(), &BulkRun::countsChanged, home_, [this](double limit, qint64 sent) {
            toOwner([this, limit, sent] { Q_EMIT countsChanged(limit, sent); });
        });
        connect(run_.get(), &BulkRun::waiting, home_, [this](const QDateTime& until, const QString& why) {
            toOwner([this, until, why] { Q_EMIT runWaiting(until, why); });
        });
        connect(run_.get(), &BulkRun::progressed, home_,
                [this](const RunProgress& progress) { toOwner([this, progress] { Q_EMIT runProgressed(progress); }); });
        connect(run_.get(), &BulkRun::notice, home_, [this](const QString& text, bool failure) {
            toOwner([this, text, failure] { Q_EMIT runNotice(text, failure); });
        });
        connect(run_.get(), &BulkRun::ended, home_, [this](const BulkRunEnd& end) {
            toOwner([this, end] {
                runRunning_ = false;
                Q_EMIT runEnded(end);
            });
        });
    }
    return db_.get();
}

void SendThread::sendOne(const MessageInput& in)
{
    if (aborted_ || singleBusy_ || runRunning_)
        return;
    singleBusy_ = true;
    onEngines([this, in] {
        // Signed when a DKIM key is kept for the sender's domain.
        MessageInput message = in;
        QString error;
        if (store::Db* db = ownDb(error)) {
            const QString from = splitSender(in.fromEmail, in.fromName, in.replyTo).address;
            if (Result<std::shared_ptr<const mail::DkimSigning>> signing = signingFor(*db, from))
                message.dkim = std::move(*signing);
            else
                message.deliveryFault = signing.error().message;
        }
        single_->start(message);
    });
}

void SendThread::startRun(BulkRunPlan plan)
{
    if (aborted_ || singleBusy_ || runRunning_)
        return;
    runRunning_ = true;
    onEngines([this, plan = std::move(plan)]() mutable {
        QString error;
        if (!runDb(error)) {
            // Nothing was sent: the run ends as it began.
            toOwner([this, error] {
                runRunning_ = false;
                Q_EMIT runEnded(BulkRunEnd{false, error, 0, 0});
            });
            return;
        }
        if (std::exchange(stopBeforeRun_, false))
            run_->requestStop();
        run_->start(std::move(plan));
    });
}

void SendThread::requestStop()
{
    onEngines([this] {
        if (run_)
            run_->requestStop();
        else
            stopBeforeRun_ = true;
    });
}

void SendThread::stopSingle()
{
    if (!singleBusy_)
        return;
    onEngines([this] { single_->stop(); });
}

void SendThread::abort()
{
    if (aborted_)
        return;
    aborted_ = true;
    singleBusy_ = runRunning_ = false;
    QMetaObject::invokeMethod(
        home_,
        [this] {
            if (run_)
                run_->abort();
            single_->abort();
            smtp_->closeConnection();
        },
        Qt::BlockingQueuedConnection);
}

} // namespace sollerin::send
