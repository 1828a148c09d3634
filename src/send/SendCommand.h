#pragma once
// A bulk run without a window: one user's pending addresses, sent with the
// user's stored profile and a stored template, within the daily limit.
// Progress goes to `out` as one line per address, boxes and failures to
// `err`, and a summary ends the run. Scheduled runs use it.

#include "core/Clock.h"
#include "store/Db.h"

#include <QObject>
#include <QTextStream>

#include <functional>
#include <memory>

namespace sollerin::mail {
class SmtpClient;
}

namespace sollerin::send {

class BulkRun;
class MessagePreparer;
struct BulkRunEnd;

// What to do with addresses whose message may have reached the server
// already (its reply was lost): they are left alone until the operator says.
enum class UncertainChoice {
    LeaveAlone, // they stay pending and are not sent; the run says so
    SendAgain,
    CountAsSent,
};

struct SendOptions {
    QString user; // the account whose pending addresses are sent ("Admin": everyone's)
    QString templateName; // empty: the only stored template
    QString charset = QStringLiteral("utf-8");
    bool ssl = false; // require an encrypted connection
    QString dataFolder; // certificate stores
    QString caFile; // extra certificate authorities
    UncertainChoice uncertain = UncertainChoice::LeaveAlone;
    QString previewAddress; // not empty: prints the message as this contact receives it, and sends nothing
};

// Exit codes of a send.
enum SendExit : int {
    kSendDone = 0, // every pending address was visited
    kSendStopped = 1, // the run stopped early (limit, server, a refusal): the rest stays pending
    kSendBadOptions = 2, // no such user or template, nothing to send with
    kSendBadMessage = 3, // the message names merge fields the contacts do not have, or malformed ones
};

class SendCommand : public QObject {
    Q_OBJECT
public:
    SendCommand(store::Db& db, const core::Clock& clock, QTextStream& out, QTextStream& err);
    ~SendCommand() override;

    // Starts the run; done(exit code) follows once it has ended (also at once
    // when the options are refused).
    void start(const SendOptions& options);

Q_SIGNALS:
    void done(int exitCode);

private:
    void finish(int exitCode);
    // Applies the operator's word on the uncertain addresses, or lists them.
    Status settleUncertain(UncertainChoice choice, const QString& fromName);
    void onEnded(const BulkRunEnd& end);

    store::Db& db_;
    const core::Clock& clock_;
    QTextStream& out_;
    QTextStream& err_;
    std::unique_ptr<mail::SmtpClient> smtp_;
    std::unique_ptr<MessagePreparer> preparer_;
    std::unique_ptr<BulkRun> run_;
    int total_ = 0;
};

} // namespace sollerin::send
