#pragma once
// The send engines on a thread of their own ("send-run") with a database
// connection of their own: a bulk run moves from one address to the next,
// and writes each outcome, without waiting for the window; the window only
// hears what happened. One message or one run at a time.
//
// Every signal arrives on the thread that made this object, in the order the
// engines raised them: the engines' signals are connected to this object's,
// queued. The receivers merge bursts (a fast run raises several signals per
// message) as they show them.

#include "core/Clock.h"
#include "core/WorkerThread.h"
#include "send/BulkRun.h"
#include "send/Submitter.h"
#include "store/Db.h"

#include <QObject>

#include <memory>

namespace sollerin::mail {
class SmtpClient;
}

namespace sollerin::send {

struct SendThreadSetup {
    QString dataFolder; // holds the certificate stores
    QString caFile; // trusted besides the system's authorities
    QString baseFolder; // resolves relative picture paths
};

class SendThread : public QObject {
    Q_OBJECT
public:
    // db: the owner's connection; only its openAnother() is used, on the
    // engines' thread when the first run starts.
    SendThread(const store::Db& db, const core::Clock& clock, SendThreadSetup setup, QObject* parent = nullptr);
    ~SendThread() override;

    // One message; singleFinished() follows.
    void sendOne(const MessageInput& in);
    // A bulk run; runEnded() follows, always last.
    void startRun(BulkRunPlan plan);
    // Ends the run once the message in flight is answered and recorded;
    // asked before startRun(), the run ends before its first message.
    void requestStop();
    // Ends the single send in flight where it is (see Submitter::stop);
    // singleFinished() follows as usual.
    void stopSingle();
    // The window is closing: nothing more is sent, written after this
    // returns, or reported; the message in flight stops where it is.
    void abort();

    bool singleBusy() const { return singleBusy_; }
    bool runRunning() const { return runRunning_; }

    // The client the engines send through (it lives on the engines' thread).
    mail::SmtpClient* smtp() const { return smtp_; }

Q_SIGNALS:
    // Either engine: the status bar's text, bytes of the message handed over,
    // a box (`failure` when it reports one).
    void statusChanged(const QString& text);
    void progressChanged(qint64 sent, qint64 total);
    void notice(const QString& text, bool failure);
    void singleFinished(const sollerin::send::SubmitResult& result);

    // The run, as BulkRun reports it.
    void messageStarted(const QString& address, int index);
    void outcome(const QString& address, const sollerin::send::SubmitResult& result, bool recorded);
    void countsChanged(double limit, qint64 sent);
    void runNotice(const QString& text, bool failure);
    void runWaiting(const QDateTime& until, const QString& why);
    void runProgressed(const sollerin::send::RunProgress& progress);
    void runEnded(const sollerin::send::BulkRunEnd& end);

private:
    // Runs `work` on the engines' thread, after everything asked before it.
    template <typename F> void onEngines(F work) { engines_.post(std::move(work)); }
    // On the engines' thread: their own connection, opened once, and the run
    // that uses it.
    store::Db* ownDb(QString& error);
    store::Db* runDb(QString& error);
    void createEngines();
    // The status, progress and boxes of a submitter reach the owner.
    void relaySubmitter(Submitter& submitter);
    void relayRun(BulkRun& run);
    // On the engines' thread: nothing the engines raise reaches the owner any more.
    void silenceEngines();
    void destroyEngines();

    const store::Db& ownerDb_;
    const core::Clock& clock_;
    const SendThreadSetup setup_;

    // Made, used and destroyed on the engines' thread.
    std::unique_ptr<store::Db> db_;
    mail::SmtpClient* smtp_ = nullptr;
    std::unique_ptr<MessagePreparer> preparer_;
    std::unique_ptr<Submitter> single_;
    std::unique_ptr<BulkRun> run_;

    // Read and written on the owner's thread only.
    bool singleBusy_ = false;
    bool runRunning_ = false;
    bool aborted_ = false;
    // Engines' thread: a stop asked before the first run was made.
    bool stopBeforeRun_ = false;

    core::WorkerThread engines_; // last: its work uses the members above
};

} // namespace sollerin::send
