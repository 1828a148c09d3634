#pragma once
// Single sends, the bulk run and the status of the day.

#include "send/Outcome.h"

#include <QDate>
#include <QElapsedTimer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace sollerin::app {
class MainWindow;
}
namespace sollerin::mail {
class SmtpClient;
}

namespace sollerin::send {

class BodyCache;
class Submission;
class TodayCounts;
struct AddressRows;

class SendController {
public:
    explicit SendController(app::MainWindow& window);
    ~SendController();

    // The SMTP component the window keeps for every message.
    void createSmtp();
    mail::SmtpClient* smtp() { return smtp_.get(); }
    Submission* submission() { return submission_.get(); }

    // The three labels of "Status of the Day", counted afresh.
    void mStatusoftheDay();
    // `cmdSend`: one message to the address in txtTo.
    void cmdSend();
    // `CommandButton1`: works down the inbox.
    void CommandButton1();
    void clsmailsend();
    bool running() const { return running_; }

    // The window is closing: end any run at once.
    void stopEverything();

private:
    enum class SingleEnd { Sent, Check, Stopped };
    struct Single {
        SingleEnd end = SingleEnd::Check;
        SubmitResult result;
        bool recorded = false;
        QString address;
    };
    Single singleSend(bool inRun);
    // Writes the outcome; false (with the reason) when the database refused it.
    // Inside a run the counters and the inbox follow at once, while the row
    // write waits for the next message's flight (see saveOutcome); `probed`
    // holds the address's rows as they were before the send, when they were
    // read while the message was on its way.
    bool record(const QString& address, const SubmitResult& result, QString& failure,
                const std::optional<Result<AddressRows>>& probed);
    // Writes the outcome a run left unwritten, if any. A failure is kept for
    // reportUnsaved. Called while the next message is on its way, and before
    // anything reads the rows, shows a box or ends the run.
    void saveOutcome();
    // Boxes for the outcomes that could not be written; the last one's address, or empty.
    QString reportUnsaved();
    bool inboxTrigger() const;
    QString countedUser() const;
    void showStatus(double limit, qint64 sent);
    QString timeText() const;
    void info(const QString& text);
    // Inside a run: the sent address leaves the inbox without a new query.
    void dropFromInbox(const QString& address, const AddressRows& before);
    // Grids and counters, at most every so often during a run; always with force.
    void refreshViews(bool force);
    // The stored sender profile and the address of the inbox's current row.
    void loadProfileForRow();

    app::MainWindow& w_;
    std::unique_ptr<mail::SmtpClient> smtp_;
    std::unique_ptr<Submission> submission_;
    std::unique_ptr<BodyCache> body_;
    // State of a bulk run.
    bool running_ = false;
    bool inRun_ = false;
    QDate probedDay_;
    struct Unwritten {
        QString address;
        bool delivered = false;
        QString fromName;
        QDate day;
    };
    std::optional<Unwritten> unwritten_;
    struct Unsaved {
        QString address, reason;
    };
    std::vector<Unsaved> unsaved_;
    std::unique_ptr<TodayCounts> counts_;
    QString profileUser_;
    QString runAddress_; // the inbox row's address the run sends to next
    QString profile_[6];
    bool viewsStale_ = false;
    bool gridsStale_ = false;
    QElapsedTimer sinceViews_;
    qint64 viewsCostMs_ = 0;
    QElapsedTimer sinceGrids_;
    qint64 gridsCostMs_ = 0;
};

} // namespace sollerin::send
