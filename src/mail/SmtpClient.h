#pragma once
// Submits messages on a worker thread of its own. One call hands over
// everything a message needs (server, content, security); exactly one
// finished() follows on the client's thread, after connected() and sending()
// progress. A connection stays open between messages to the same server and
// is closed after a while without work.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <deque>
#include <memory>

#include "mail/DkimSigner.h"
#include "mail/HtmlPictures.h"
#include "mail/MimeBuilder.h"
#include "mail/SmtpCertificate.h"
#include "mail/SmtpTransport.h"

namespace sollerin::mail {

class SmtpWorker;

// How a message is secured: signed with one certificate (with its private
// key) and encrypted for the certificates of its recipients.
struct MailSecurity {
    SmtpCertificate signer; // null: not signed
    SmtpCertificateList recipients; // empty: not encrypted
};

// One submission: where it goes, what it says, how it is secured.
struct MailRequest {
    SmtpServer server; // host empty: straight to each recipient domain's mail exchangers
    MailContent content;
    MailSecurity security;
    QStringList bcc; // further envelope recipients, named in no header
    // Header lines (each ending in CRLF) added to the built message's header.
    QByteArray extraHeaders;
    // Signs the finished message (after S/MIME) when set.
    std::shared_ptr<const DkimSigning> dkim;
    // Holds the message's end on the client's worker (see EndHold); empty:
    // nothing to wait for.
    EndHold beforeEnd;
    // Not started when the submission before it ended without the server's
    // answer to its recipients (no connection, a refused sender, a dropped
    // line, a request to slow down): it then finishes at once, not sent.
    bool onlyAfterAnswer = false;
};

// The message a request submits (for previews and tests): built, with the
// extra header lines, and DKIM-signed when the request says so.
BuiltMessage buildRequestMessage(const MailRequest& request, MessageCache* cache = nullptr);

// The items of a recipient list separated by commas or semicolons (display
// names in double quotes may hold either), blanks trimmed, empty items dropped.
QStringList recipientList(const QString& list);

struct SubmissionProgress;

class SmtpClient : public QObject {
    Q_OBJECT

public:
    explicit SmtpClient(QObject* parent = nullptr);
    // With a transport of the caller's choosing (tests script one).
    explicit SmtpClient(std::unique_ptr<SmtpTransport> transport, QObject* parent = nullptr);
    ~SmtpClient() override;

    // Starts one submission. Its message is made at once on a thread of its
    // own (while the worker may still send the one before), then sent by the worker.
    void submit(MailRequest request);
    bool isBusy() const { return pending_ > 0; }

    // Used when a request names no server; the system resolver by default.
    void setMxResolver(MxResolver resolver);
    // Seconds an unused connection stays open after the last message.
    void setIdleCloseSeconds(int seconds) { idleTimer_.setInterval(seconds * 1000); }
    void closeConnection();
    // Ends every submission handed over so far at its next chance: one not
    // yet started never starts, one in flight stops where it is and its end,
    // if not sent yet, never is. Each still reports finished(), and no
    // step more.
    void cancel();

Q_SIGNALS:
    void connected();
    // Bytes handed to the server; steps that come together arrive as the latest one.
    void sending(qint64 sent, qint64 total);
    void finished(const sollerin::mail::SmtpResult& result);

private:
    void finish(const SmtpResult& result);
    void showProgress(SubmissionProgress& progress);

    std::unique_ptr<SmtpWorker> worker_;
    // The submissions not finished yet, in the worker's order; their steps
    // are read here every so often rather than posted for each step, so a
    // quick message wakes this thread once, with its end.
    std::deque<std::shared_ptr<SubmissionProgress>> inFlight_;
    QTimer progressPoll_;
    MxResolver mxResolver_;
    int pending_ = 0;
    quint64 submitted_ = 0; // submissions handed to the worker so far
    QTimer idleTimer_;
};

} // namespace sollerin::mail
