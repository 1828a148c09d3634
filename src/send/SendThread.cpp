#include "send/SendThread.h"

#include "mail/SmtpClient.h"
#include "send/Delivery.h"
#include "send/MergeFields.h"

#include <QCoreApplication>

namespace sollerin::send {

SendThread::SendThread(const store::Db& db, const core::Clock& clock, SendThreadSetup setup, QObject* parent)
    : QObject(parent), ownerDb_(db), clock_(clock), setup_(std::move(setup)), engines_(QStringLiteral("send-run"))
{
    qRegisterMetaType<SubmitResult>();
    qRegisterMetaType<BulkRunEnd>();
    qRegisterMetaType<RunProgress>();
    // The client is there to be listened to from the start.
    engines_.call([this] { createEngines(); });
}

SendThread::~SendThread()
{
    engines_.call([this] { destroyEngines(); });
    engines_.finish();
}

void SendThread::createEngines()
{
    smtp_ = new mail::SmtpClient(engines_.context());
    preparer_ = std::make_unique<MessagePreparer>(setup_.dataFolder, setup_.caFile, setup_.baseFolder);
    single_ = std::make_unique<Submitter>(*smtp_, *preparer_);
    relaySubmitter(*single_);
    // A run says it once (BulkRun); a single send each time.
    connect(
        single_.get(), &Submitter::picturesLeftOut, this,
        [this](const QStringList& files) { Q_EMIT notice(leftOutText(files), true); }, Qt::QueuedConnection);
    connect(
        single_.get(), &Submitter::finished, this,
        [this](const SubmitResult& result) {
            singleBusy_ = false;
            Q_EMIT singleFinished(result);
        },
        Qt::QueuedConnection);
}

void SendThread::relaySubmitter(Submitter& submitter)
{
    connect(&submitter, &Submitter::statusChanged, this, &SendThread::statusChanged, Qt::QueuedConnection);
    connect(&submitter, &Submitter::progressChanged, this, &SendThread::progressChanged, Qt::QueuedConnection);
    connect(&submitter, &Submitter::notice, this, &SendThread::notice, Qt::QueuedConnection);
}

void SendThread::relayRun(BulkRun& run)
{
    relaySubmitter(run.submitter());
    connect(&run, &BulkRun::messageStarted, this, &SendThread::messageStarted, Qt::QueuedConnection);
    connect(&run, &BulkRun::outcome, this, &SendThread::outcome, Qt::QueuedConnection);
    connect(&run, &BulkRun::countsChanged, this, &SendThread::countsChanged, Qt::QueuedConnection);
    connect(&run, &BulkRun::waiting, this, &SendThread::runWaiting, Qt::QueuedConnection);
    connect(&run, &BulkRun::progressed, this, &SendThread::runProgressed, Qt::QueuedConnection);
    connect(&run, &BulkRun::notice, this, &SendThread::runNotice, Qt::QueuedConnection);
    connect(
        &run, &BulkRun::ended, this,
        [this](const BulkRunEnd& end) {
            runRunning_ = false;
            Q_EMIT runEnded(end);
        },
        Qt::QueuedConnection);
}

void SendThread::silenceEngines()
{
    if (run_) {
        disconnect(&run_->submitter(), nullptr, this, nullptr);
        disconnect(run_.get(), nullptr, this, nullptr);
    }
    disconnect(single_.get(), nullptr, this, nullptr);
}

// Users go before what they use: the run and the single submitter hold references to the client
// and the preparer, and the run also to the database.
void SendThread::destroyEngines()
{
    run_.reset();
    single_.reset();
    preparer_.reset();
    delete smtp_;
    smtp_ = nullptr;
    db_.reset();
}

// Opened by whichever needs it first, a single send or a run, and then kept. A failed opening
// leaves db_ empty, so the next call tries again.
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
        relayRun(*run_);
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
            // The merge fields take the values of the addressee's contact.
            if (!message.contact && hasMergeFields(message)) {
                if (Result<store::ContactValues> contact = contactOf(*db, message.to.trimmed(), QString()))
                    message.contact = std::move(*contact);
                else
                    message.deliveryFault = contact.error().message;
            }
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
            QMetaObject::invokeMethod(
                this,
                [this, error] {
                    runRunning_ = false;
                    Q_EMIT runEnded(BulkRunEnd{false, error, 0, 0});
                },
                Qt::QueuedConnection);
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
    engines_.call([this] {
        if (run_)
            run_->abort();
        single_->abort();
        smtp_->closeConnection();
        silenceEngines();
    });
    // What the engines raised before is not told either.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

} // namespace sollerin::send
