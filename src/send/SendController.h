#pragma once
// Connects the send engines to the window: the single send (`cmdSend`), the
// bulk run (`CommandButton1`) and "Status of the Day" of the run bar. The
// engines do the work and report through signals; this class only reads the
// fields when a send starts and shows what the engines report.

#include "compose/MessageFields.h"
#include "store/ContactValues.h"
#include "store/MailboxQueries.h"
#include "widgets/Dialogs.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace sollerin::context {
struct AppContext;
}
namespace sollerin::mail {
class SmtpClient;
}

namespace sollerin::send {

class BodyCache;
class PreviewDialog;
class RunBar;
class SendThread;
struct BulkRunEnd;
struct RunProgress;
struct MessageInput;
struct SubmitResult;

// What a send reads from and shows in the panels around the run bar.
class SendView {
public:
    virtual ~SendView() = default;

    // The message fields without the body, and the body.
    virtual compose::MessageFields messageFields() = 0;
    virtual compose::BodyTexts body() = 0;
    virtual bool bodyEmpty() const = 0;
    virtual QString toAddress() const = 0;
    virtual void setToAddress(const QString& address) = 0;
    virtual QString fromName() const = 0;
    virtual QString server() const = 0;
    virtual QString sendLimitText() const = 0;
    // The server settings and the limit are Admin's to change.
    virtual bool settingsLocked() const = 0;
    // The start and end times of the SMTP panel.
    virtual QString startTime() const = 0;
    virtual void setStartTime(const QString& text) = 0;
    virtual void setEndTime(const QString& text) = 0;
    // The text of the status bar.
    virtual QString statusText() const = 0;
    virtual void setStatusText(const QString& text) = 0;
    // The compose and SMTP panels take input.
    virtual void setEditable(bool editable) = 0;

    // The user box of the mailbox filter; the new filter comes back through
    // SendController::setFilter before this returns.
    virtual void setFilterUser(const QString& user) = 0;
    // The selection a bulk run takes its addresses by: the filter boxes and
    // the date range. None when a date of the range is no date (reported).
    virtual std::optional<store::GridFilter> runSelection() = 0;
    // The inbox grid: rows (the title row included), the address of a row,
    // and dropping rows without a new query (false when it could not).
    virtual int inboxRows() const = 0;
    virtual QString inboxAddress(int row) const = 0;
    virtual bool removeInboxRows(std::vector<int> rows) = 0;
    virtual void reloadGrids() = 0;
    // The same with the rows read off the window's thread; `shown` follows.
    virtual void reloadGridsInBackground(std::function<void()> shown) = 0;
    // The counters, counted off the window's thread; `shown` follows.
    virtual void showCountersInBackground(std::function<void()> shown) = 0;
    virtual void showCounters() = 0;
    virtual void loadSenderProfile() = 0;
    // Trusts the certificate with this SHA-256 (hex) for the server ("host:port")
    // in the profile shown, and for the sends that follow.
    virtual void trustCertificate(const QString& server, const QString& sha256) = 0;
};

class SendController : public QObject {
    Q_OBJECT
public:
    SendController(context::AppContext& ctx, RunBar& bar, SendView& view, QObject* parent = nullptr);
    ~SendController() override;

    // The SMTP client and the engines the window keeps for every message.
    void createEngines();
    mail::SmtpClient* smtp();

    // The three labels of "Status of the Day", counted afresh.
    void showDayStatus();
    // `cmdSend`: one message to the address in txtTo.
    void sendOne();
    // `CommandButton1`: works down the inbox.
    void startBulkRun();
    // "dlgPreview": the message as the contacts of the inbox receive it, and its test send.
    void showPreview();
    // "Send a test": the message for the contact, to `to` alone; logged as a
    // test, never as a send of the contact (nor counted against the limit).
    void sendTest(const QString& to, const store::ContactValues& contact);
    bool running() const;

    // The window is asked to close. A run stops after the message in flight,
    // a single send goes on to its end; once the outcome is recorded,
    // readyToClose() follows. False when nothing is being sent.
    bool closeWhenStopped();
    // The window is closing: end any run at once.
    void stopEverything();

public Q_SLOTS:
    // The mailbox filter as the operator left it.
    void setFilter(const store::MailboxFilter& filter) { filter_ = filter; }
    // The editor's text has changed: the next send converts the body afresh.
    void bodyChanged();

Q_SIGNALS:
    // A single send or a bulk run has ended and the window shows its result.
    void idle();
    // After closeWhenStopped(): the send has ended and its outcome is on disk.
    void readyToClose();

private:
    void showStatusOfTheDay(double limit, qint64 sent);
    QString timeText() const;
    void info(const QString& text, widgets::Dialogs::Icon icon = widgets::Dialogs::Icon::Information);
    void box(const QString& text, bool failure);
    bool inboxFiltered() const;
    void setFramesEnabled(bool enabled);
    bool runRunning() const;
    // Asks, once per run, what to do with addresses whose message may have
    // arrived already (the reply was lost), and does it.
    void settleUncertain();
    // Shows the certificate a server showed and was not trusted; the operator
    // may trust it (true when trusted).
    bool offerTrust(const SubmitResult& result);
    void onSingleFinished(const SubmitResult& result);
    void onRunOutcome(const QString& address, const SubmitResult& result, bool recorded);
    void onRunEnded(const BulkRunEnd& end);
    void onRunProgress(const RunProgress& progress);
    // Sent rows leave the inbox without a new query.
    void dropFromInbox(const QStringList& addresses);
    // The counters below the grids, at most every so often during a run.
    void refreshCounters();

    // The texts a run shows: the status bar, the run bar's label, the end time and To.
    enum class Line {
        Status,
        RunLabel,
        EndTime,
        To
    };
    void setLine(Line line, const QString& text);

    // During a run the labels follow the messages at the pace the eye can
    // read them: texts wait here and are shown every so often.
    void showText(Line line, const QString& text);
    void showPendingTexts();
    // The end time, read from the clock when it is shown.
    void showTimeLater();
    MessageInput readMessage();
    QWidget* dialogParent() const;
    // The checks a single send (or a test) to `to` makes before it starts:
    // the greeting's name of the profile when it can start; none (after
    // saying why) when it cannot.
    std::optional<QString> readyToSend(const QString& to);
    // Says why the message's merge fields keep it from going; false then.
    bool fieldsAccepted(const MessageInput& in);
    // The user whose contacts the fields are read from: empty for everyone's.
    QString contactsUser() const;
    void onTestFinished(const SubmitResult& result);

    context::AppContext& ctx_;
    RunBar& bar_;
    SendView& view_;
    store::MailboxFilter filter_;
    std::unique_ptr<SendThread> engines_;
    std::unique_ptr<BodyCache> body_;
    QString singleAddress_;
    QString singleFromName_;
    QString singleUser_;
    bool countersStale_ = false;
    QTimer counters_;
    QTimer display_;
    std::vector<std::pair<Line, QString>> pendingTexts_;
    std::unique_ptr<RunProgress> pendingProgress_; // shown at the next showing
    std::optional<std::pair<double, qint64>> pendingDayFigures_; // limit and sent, at the next showing
    // The run stopped at a server certificate that was not trusted: offered at its end.
    std::unique_ptr<SubmitResult> untrusted_;
    bool timePending_ = false;
    bool finishing_ = false; // a run has ended; the window catches up before it is idle
    bool countersCounting_ = false;
    bool singleStopAsked_ = false; // Stop was ticked during a single send
    bool closing_ = false; // the window closes once the send has ended
    // The single send in flight is a test of the message for this contact.
    std::optional<QString> testFor_;
    QPointer<PreviewDialog> preview_;
    QStringList pendingDrops_; // addresses whose rows leave the inbox at the next showing
};

} // namespace sollerin::send
