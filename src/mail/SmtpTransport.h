#pragma once
// Submission of finished messages to an SMTP server, behind an interface so
// the component's state machine can run against a scripted transport.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "core/Result.h"
#include "mail/HostNames.h"

#include <functional>
#include <memory>
#include <vector>

namespace sollerin::mail {

// How the connection to a server is secured, as the operator chose it.
enum class SmtpSecurity {
    FromPort, // not chosen: TLS from the first byte on port 465, else as StartTls (SmtpClient decides)
    None, // no TLS (a password still never goes in clear but to loopback)
    StartTls, // STARTTLS when offered; required with requireTls or a password
    Tls, // TLS from the first byte, whatever the port
};

struct SmtpServer {
    QString host;
    int port = 25;
    SmtpSecurity security = SmtpSecurity::FromPort;
    bool implicitTls = false; // TLS from the first byte (see usesImplicitTls); else STARTTLS
    QString userName; // authenticate when not empty
    QString password;
    bool requireTls = false; // STARTTLS required; otherwise used when offered
    QString extraCaFile; // trusted in addition to the system's authorities
    // SHA-256 of the one certificate (DER) the operator trusts for this
    // server. When set, the server must show exactly that certificate: it is
    // accepted whoever issued it, and any other is refused, however issued.
    QByteArray trustedSha256;
    // Credentials travel in clear only to a loopback address; tests switch
    // this off to check the refusal without leaving the machine.
    bool clearCredentialsToLoopback = true;
    int timeoutSeconds = 60;
    // The name this end gives in EHLO; empty: the host's full domain name,
    // or without one the address literal of the connection's local end.
    QString ehloName;

    bool sameConnection(const SmtpServer& other) const
    {
        return host == other.host && port == other.port && implicitTls == other.implicitTls &&
               userName == other.userName && password == other.password && requireTls == other.requireTls &&
               security == other.security && trustedSha256 == other.trustedSha256 && extraCaFile == other.extraCaFile &&
               clearCredentialsToLoopback == other.clearCredentialsToLoopback && ehloName == other.ehloName;
    }
};

struct SmtpEnvelope {
    QString sender; // bare address
    QStringList recipients; // bare addresses
};

enum class SmtpOutcome {
    Delivered,
    RecipientRefused, // permanent refusal (5xx) of the recipients or the message
    NotDelivered, // anything else: no connection, TLS, login, sender, 4xx, timeout
};

enum class SmtpStage {
    Connect,
    Tls,
    Login,
    MailFrom,
    RcptTo,
    Data,
    EndOfData,
    Done
};

struct SmtpResult {
    SmtpOutcome outcome = SmtpOutcome::NotDelivered;
    SmtpStage stage = SmtpStage::Connect; // where the submission ended
    int replyCode = 0; // last reply of the server, 0 when none
    QString replyText; // its text, without the code
    QString description; // for the operator
    QStringList refusedRecipients; // recipients refused while others were accepted
    // Recipients the server turned away for now at RCPT (a 4xx reply other
    // than 421, which closes the connection): worth trying again later.
    QStringList deferredRecipients;
    QString server; // host the submission went to
    QString messageId; // of the message submitted, without angle brackets; empty when none was made
    // The certificate (DER) the server showed when it was not trusted, for
    // the operator to inspect; empty otherwise.
    QByteArray serverCertificate;
    bool certificateMismatch = false; // it is not the one trusted for the server
    // The whole message, its end included, was handed to the server, which
    // then gave no reply: it may have taken the message. Never sent again
    // without the operator's word.
    bool uncertain = false;
    bool delivered() const { return outcome == SmtpOutcome::Delivered; }
};

// Holds a message's end until its sender lets it go. Once the server waits
// for the text, `ready` is asked without waiting: true lets the text and its
// end go in one piece. Otherwise the text goes ahead without its last bytes
// and `wait` is asked (it may wait); false ends the transfer there, so the
// server never takes the message. Without `wait` nothing is held.
// `going`, when given, is asked once the end is let go, just before it leaves
// (it may make that moment durable): false holds the end back after all.
struct EndHold {
    std::function<bool()> ready;
    std::function<bool()> wait;
    std::function<bool()> going;
};

struct SmtpProgress {
    std::function<void()> connected;
    std::function<void(qint64 sent, qint64 total)> sending;
    // True ends the transfer at the next chance; asked before the message's
    // end too, which then is never sent.
    std::function<bool()> cancelled;
    EndHold beforeEnd;
};

class SmtpTransport {
public:
    virtual ~SmtpTransport() = default;
    // Submits one message. The connection stays open for the next message to
    // the same server with the same settings.
    virtual SmtpResult submit(const SmtpServer& server, const SmtpEnvelope& envelope, const QByteArray& message,
                              const SmtpProgress& progress) = 0;
    virtual void closeConnection() = 0;
};

// The program's transport: an SMTP client of its own over a socket and
// OpenSSL, keeping its connection between messages. It pipelines a message's
// commands where the server offers PIPELINING (RFC 2920) and sends the text
// with BDAT where it offers CHUNKING (RFC 3030).
std::unique_ptr<SmtpTransport> makeSmtpTransport();

// Port 465 speaks TLS from the first byte; every other port starts in clear.
inline bool usesImplicitTls(int port)
{
    return port == 465;
}

// True when the transport can speak TLS at all.
bool tlsAvailable();

// Whether the file of extra certificate authorities can be used: it exists,
// is a file that can be read, and holds certificates in PEM form. The error
// names the file and says which of these it is not.
Status checkCaFile(const QString& path);

} // namespace sollerin::mail
