#pragma once
// The bulk run: one message to each address to visit, in order, each outcome
// written on every row of its address, until the addresses are used up, the
// daily limit is reached, the server fails, or a stop is asked for. It moves
// to the next address when the SMTP client reports the outcome of the last,
// and never waits: the window (or the command line) only listens.

#include "core/Clock.h"
#include "send/DayStatus.h"
#include "send/Delivery.h"
#include "send/Outcome.h"
#include "send/OutcomeWriter.h"
#include "send/Pacing.h"
#include "send/RunState.h"
#include "send/Submitter.h"
#include "send/WriteGate.h"
#include "store/Db.h"
#include "store/MailboxQueries.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <deque>

#include <memory>
#include <optional>
#include <vector>

namespace sollerin::send {

struct BulkRunPlan {
    MessageInput message; // To is set for each address
    QStringList addresses; // the pending addresses, in the order to visit them
    QString user; // whose sends count against the limit; "Admin" sees everyone's
    QString limitText; // the daily limit as stored; empty: none
    bool limitEditable = true; // the operator may change the limit
    Pacing pacing; // of the sending profile
    // The selection the addresses were taken by: what is left pending at the
    // end is counted by it in the database. None: counted from the addresses.
    std::optional<store::GridFilter> selection;
    // Connections to the server at once, each with one message in flight;
    // 0: as many as the sending profile says.
    int connections = 0;
};

struct BulkRunEnd {
    bool finished = false; // every address was visited
    QString reason; // why the run stopped early, for a box; empty when said already
    int sent = 0; // messages the server took
    int refused = 0; // addresses refused for good
    int deferred = 0; // addresses the server turned away for now: still pending
    int leftPending = 0; // addresses of the selection (or to visit) still pending at the end
    QString runId; // names the run's rows in the send log
};

// Where a run is: addresses visited of those to visit, how fast it goes and
// the time it still needs at that pace (negative while unknown).
struct RunProgress {
    int visited = 0;
    int total = 0;
    double perMinute = 0;
    qint64 secondsLeft = -1;
};

class BulkRun : public QObject {
    Q_OBJECT
public:
    BulkRun(store::Db& db, const core::Clock& clock, mail::SmtpClient& smtp, MessagePreparer& preparer,
            QObject* parent = nullptr);
    ~BulkRun() override;

    void start(BulkRunPlan plan);
    bool running() const { return takesOutcomes(state_); }
    // Ends the run once the message in flight is answered and recorded;
    // asked before start(), the run ends before its first message.
    // A wait for the pace or the server ends at once.
    void requestStop();
    // The window is closing: nothing more is sent, shown or reported. The
    // message in flight is held back; when its end may have gone already,
    // the address is marked as possibly sent.
    void abort();

    // The first connection's submitter; a run over several connections makes
    // a client (with the default transport) and a submitter for each of the others.
    Submitter& submitter() { return submitter_; }
    // How often a wait looks at the clock (tests with a clock of their own make it short).
    void setWaitCheckInterval(int ms) { waitCheckMs_ = ms; }

    // What the status bar and the send log say when a run has ended.
    static QString summaryText(const BulkRunEnd& end);

    // Boxes of the run that say why it stops.
    static QString stillPendingText(const QString& address);
    static QString unsavedText(const QString& address, const QString& reason);
    static QString uncertainText(const QString& address, const QString& reason);

Q_SIGNALS:
    // A message to this address is about to leave; `index` counts from 1.
    void messageStarted(const QString& address, int index);
    // The server's answer for an address, after its counts were taken.
    void outcome(const QString& address, const sollerin::send::SubmitResult& result, bool recorded);
    // "Status of the Day": the limit and today's sends as the user sees them.
    void countsChanged(double limit, qint64 sent);
    // A box that says something on the way (the run goes on or ends after
    // it); `failure` when it reports one (an outcome not written, pictures left out).
    void notice(const QString& text, bool failure);
    // No message leaves before `until`: the pace of the profile, or the server asked to slow down.
    void waiting(const QDateTime& until, const QString& why);
    void progressed(const sollerin::send::RunProgress& progress);
    // Always the last signal of a run.
    void ended(const sollerin::send::BulkRunEnd& end);

private:
    // Why a run ends before its next message: a box to show first, the reason for the last one.
    struct Stop {
        bool finished = false;
        QString reason;
        QString notice;
    };
    // One connection to the server and the message on its way over it, if any.
    struct Lane {
        Submitter* submitter = nullptr;
        std::unique_ptr<mail::SmtpClient> ownClient; // none for the first: the run's client
        std::unique_ptr<Submitter> ownSubmitter;
        bool busy = false; // a message is on its way: its finished() is still to come
        bool lost = false; // refused or closed by the server: no more messages for the rest of the run
        QString address; // the address whose message is in flight
        std::shared_ptr<WriteGate> gate; // of the message in flight, until its outcome
        // This address's rows as they were before its outcome, and the day they were read.
        std::optional<Result<store::AddressRows>> probed;
        QDate probedDay;
    };
    // The run's connections: as many as the plan says, the first over the run's client.
    void setUpLanes(int connections);
    Lane& makeLane();
    bool anyBusy() const;
    // Rows of the user that the messages in flight on other connections will count.
    qint64 rowsInFlight() const;
    // Moves to `next`, unless the run was aborted: that lasts.
    void enter(RunState next);
    // Starts a message on every connection without one, as the pace, the limit and the end allow.
    void step();
    void endWith(const Stop& stop);
    // Starts the message to the next address, or says why the run ends instead.
    std::optional<Stop> launchNext();
    // What follows a message's start while it is on its way.
    void afterLaunch();
    void onFinished(Lane& lane, const SubmitResult& result);
    // The connection of the current lane was refused or closed while others
    // remain: it carries no more messages, and its address goes on another.
    void loseLane(const QString& address, const SubmitResult& result);
    // Counts and writes (or logs) the outcome of the message to `address`;
    // false when nothing is recorded, with the reason in `unrecorded` when
    // the outcome could not be kept.
    bool record(const QString& address, const SubmitResult& result, QString& unrecorded);
    RunStanding standing() const;
    // The same address goes again after the pause the server asked for.
    void tryAgainLater(const QString& address, const SubmitResult& result);
    // Ends the run as `action` says, after the outcome of `address` was told.
    void endAfter(RunAction action, const QString& address, const SubmitResult& result);
    // While a message is on its way, the next one is handed over already
    // when nothing the outcome could change stands in its way: the client
    // then starts it the moment the server answers. Its end is let through
    // only once the run has chosen it in launchNext().
    void sendAhead();
    // The message handed over ahead is not the one chosen: it never gets its end.
    void dropAhead();
    // The second address in a row got the same refusal of the message's
    // text: the server refuses the message, not the addresses. Both are
    // pending again and the run ends with the server's reply.
    void endForRefusedMessage(const QString& address, const SubmitResult& result);
    // Makes the outcome left unwritten durable, if any; a failure is kept for the next step.
    void saveOutcome();
    // Every outcome made durable is also in the address table: before the
    // run reads what outcomes change. A failure is kept for finish().
    void writeOutcomes();
    // The outcome log beside the database and its writer; none where the
    // database has no file (outcomes are then written one by one).
    [[nodiscard]] Status openOutcomeLog();
    void finish(bool finished, const QString& reason);
    // Holds the end of the message to `address` until the gate opens, and
    // notes in the outcome log that it goes before it leaves.
    mail::EndHold endHeldBy(const std::shared_ptr<WriteGate>& gate, const QString& address) const;
    // The message in flight never gets its end: the server does not take it.
    void holdBackInFlight();
    QString nextAddress();
    // The message to one address: its To, its list fields and, when the
    // message has merge fields, the contact's values.
    MessageInput messageFor(const QString& address);
    void showCounts();
    bool countsEveryone() const;
    // The time the next message must wait for, if any.
    std::optional<PacingWait> heldBack();
    void startWait(const PacingWait& wait);
    void armWait();
    void onWaitTimer();
    void showProgress();
    store::SendLogEntry logEntry(const QString& address, const SubmitResult& result) const;
    // The send log's row for an attempt that changes no list state.
    void logAttempt(const QString& address, const SubmitResult& result);

    store::Db& db_;
    const core::Clock& clock_;
    Submitter submitter_;
    BulkRunPlan plan_;
    ListFields listFields_;
    RunState state_ = RunState::Idle;
    bool stopAsked_ = false; // asked before start(), it ends the run before its first message
    bool leftOutTold_ = false; // files left out of the body were named
    bool merged_ = false; // the message has merge fields
    qsizetype next_ = 0;
    QSet<QString> visited_;
    int sentInRun_ = 0;
    int refusedInRow_ = 0;
    int deferredInRow_ = 0;
    // The last outcome, when it was a refusal of the message's text: the
    // reply, and the rows of its address as they were before it was written.
    struct MessageRefusal {
        QString reply;
        store::ListState before;
    };
    std::optional<MessageRefusal> lastRefusal_;
    BulkRunEnd tally_;
    std::optional<double> limit_;
    TodayCounts counts_;
    struct Unwritten {
        QString address;
        bool delivered = false;
        QDate day;
        store::SendLogEntry log;
    };
    std::optional<Unwritten> unwritten_;
    struct Ahead {
        QString address;
        std::shared_ptr<WriteGate> gate;
    };
    std::optional<Ahead> ahead_; // the next message, handed over while this one is on its way
    int dropped_ = 0; // messages held back whose finished() is still to come (ended() waits for them)
    struct Unsaved {
        QString address, reason;
    };
    std::vector<Unsaved> unsaved_;
    // Shared with the mail worker, which notes there each message's end as it goes.
    std::shared_ptr<store::OutcomeLog> outcomeLog_;
    std::unique_ptr<OutcomeWriter> writer_;
    std::optional<Error> writeFailed_; // the writer could not write the log into the table

    std::vector<std::unique_ptr<Lane>> lanes_; // the first is over submitter_
    Lane* cur_ = nullptr; // the lane whose message starts or ends now
    MessagePreparer& preparer_;
    // Addresses to visit before the rest: one to try again after a wait, or
    // one whose connection was lost.
    std::deque<QString> again_;
    // The run has ended but waits for the messages still in flight on other
    // connections: how it ends, once they are answered and recorded.
    struct Ending {
        bool finished = true;
        QString reason;
    };
    std::optional<Ending> winding_;

    QString runId_;
    QDateTime runStart_; // in UTC: the pace is reckoned without time zones
    int toVisit_ = 0; // distinct addresses of the plan, less those held for the operator's word
    int visitedCount_ = 0;
    std::deque<QDateTime> starts_; // of the messages of the last hour
    QTimer waitTimer_;
    int waitCheckMs_ = 1000;
    QDateTime waitUntil_;
    QString waitWhy_;
    // After a slow-down reply: not before this time, and how often in a row.
    std::optional<PacingWait> resume_;
    int slowDownTries_ = 0;
};

} // namespace sollerin::send
