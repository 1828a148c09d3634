#pragma once
// Connects the send engines to the main window: the single send (`cmdSend`),
// the bulk run (`CommandButton1`) and "Status of the Day". The engines do the
// work and report through signals; this class only reads the fields when a
// send starts and shows what the engines report.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <utility>
#include <vector>

namespace sollerin::app {
class MainWindow;
}
namespace sollerin::mail {
class SmtpClient;
}

namespace sollerin::send {

class BodyCache;
class SendThread;
struct BulkRunEnd;
struct SubmitResult;

class SendController : public QObject {
    Q_OBJECT
public:
    explicit SendController(app::MainWindow& window);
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
    bool running() const;

    // The window is closing: end any run at once.
    void stopEverything();

Q_SIGNALS:
    // A single send or a bulk run has ended and the window shows its result.
    void idle();

private:
    void showStatusOfTheDay(double limit, qint64 sent);
    QString timeText() const;
    void info(const QString& text);
    void box(const QString& text);
    bool inboxFiltered() const;
    void setFramesEnabled(bool enabled);
    bool runRunning() const;
    void onSingleFinished(const SubmitResult& result);
    void onRunOutcome(const QString& address, const SubmitResult& result, bool recorded);
    void onRunEnded(const BulkRunEnd& end);
    // Sent rows leave the inbox without a new query.
    void dropFromInbox(const QStringList& addresses);
    // The counters below the grids, at most every so often during a run.
    void refreshCounters();

    // During a run the labels follow the messages at the pace the eye can
    // read them: texts wait here and are shown every so often.
    void showText(QWidget* widget, const QString& text);
    void showPendingTexts();
    // The time label, read from the clock when it is shown.
    void showTimeLater();

    app::MainWindow& w_;
    std::unique_ptr<SendThread> engines_;
    std::unique_ptr<BodyCache> body_;
    QString singleAddress_;
    QString singleFromName_;
    bool countersStale_ = false;
    QTimer counters_;
    QTimer display_;
    std::vector<std::pair<QWidget*, QString>> pendingTexts_;
    int pendingProgress_ = -1;
    bool timePending_ = false;
    QStringList pendingDrops_; // addresses whose rows leave the inbox at the next showing
};

} // namespace sollerin::send
