#pragma once
// Building one message from the compose fields and handing it to the SMTP
// component, then waiting (the window's events keep running) until the
// component reports the end. The outcome is left in the status bar and returned.

#include "send/ComposeInput.h"
#include "send/Outcome.h"

#include "mail/MimeBuilder.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

namespace sollerin::app {
class MainWindow;
}
namespace sollerin::mail {
class SmtpClient;
}

namespace sollerin::send {

// Splits a sender into display name, address and reply-to. A sender written
// as a name followed by the address in angle brackets gives both, and its
// address is also the reply-to; a plain address takes the name and reply-to
// given. Blanks, commas, semicolons, angle brackets and quotes are trimmed.
void fnParseAddr(const QString& source, const QString& fromName, const QString& reply, QString& name, QString& addr,
                 QString& replyto);

class Submission : public QObject {
    Q_OBJECT
public:
    Submission(app::MainWindow& window, mail::SmtpClient& smtp);

    // One message to the To and CC fields as they are now.
    SubmitResult EmailsendBulk();
    SubmitResult EmailsendBulk(const ComposeInput& in);
    // The prepared message once per recipient of the list.
    SubmitResult EmailsendEach(const QString& recipients);

    // Work that does not depend on the outcome, run once a message is on its
    // way and before waiting for it (empty: nothing).
    void setWhileSending(std::function<void()> work) { whileSending_ = std::move(work); }
    // Work that must be done before a box of this step waits for the operator.
    void setBeforeBox(std::function<void()> work) { beforeBox_ = std::move(work); }

    // Ends a wait at once; every later submission ends before it starts.
    void abort();
    bool aborted() const { return aborted_; }

    // The component's events.
    void m_oSmtp_OnConnected();
    void m_oSmtp_OnSending(qint32 lSent, qint32 lTotal);
    void m_oSmtp_OnClosed();
    void m_oSmtp_OnError(qint32 lError, const QString& ErrDescription);

private:
    void setStatus(const QString& text);
    void box(const QString& text);
    // A message box of this step: nothing is sent.
    SubmitResult refuse(const QString& text);
    SubmitResult sendAndWait();
    void waitUntilFinished();
    // The outcome of the submission that just ended.
    SubmitResult lastOutcome() const;
    // Adds a file, read again only when it changed since the last message; false with the reason.
    bool attach(const QString& path, QString& error);

    struct ReadFile {
        qint64 size = -1;
        QDateTime modified;
        mail::Attachment attachment;
    };
    QHash<QString, ReadFile> files_;

    app::MainWindow& w_;
    mail::SmtpClient& smtp_;
    bool m_bFinished = true;
    bool m_bError = false;
    QString m_sLastError;
    QElapsedTimer sinceEvents_;
    std::function<void()> whileSending_;
    std::function<void()> beforeBox_;
    bool aborted_ = false;
};

} // namespace sollerin::send
