#pragma once
// The byte stream under an SMTP session: a TCP connection that may turn to
// TLS (from the first byte or after STARTTLS), read in whole replies and
// written in whole command groups. Every wait has a deadline and asks
// whether to stop every tenth of a second; no call blocks for longer.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace sollerin::mail {

// Why the link failed.
enum class LinkFault {
    None,
    Resolve, // the name has no address
    Connect, // no address took the connection
    NotLoopback, // an address was not this machine, where only this machine may be
    Timeout, // the deadline passed
    Stopped, // the caller asked to stop
    Closed, // the server hung up or the connection broke
    Tls, // the handshake or the server's certificate failed
    Protocol, // the server sent something that is no reply
};

// How the server's certificate is trusted: the system's authorities, the
// extra ones, and a pinned certificate that alone is trusted when set.
struct LinkTrust {
    QString host; // the name or address checked against the certificate
    QString extraCaFile;
    QByteArray trustedSha256;
};

struct SmtpReplyLines {
    int code = 0;
    QString text; // the lines' texts joined by blanks, without their codes
    QList<QByteArray> lines; // each line's text after the code (the EHLO keywords)
};

class SmtpLink {
public:
    SmtpLink();
    ~SmtpLink();
    SmtpLink(const SmtpLink&) = delete;
    SmtpLink& operator=(const SmtpLink&) = delete;

    // Asked between waits; true ends the wait with LinkFault::Stopped.
    void setStopCheck(std::function<bool()> stopped) { stopped_ = std::move(stopped); }

    bool connect(const QString& host, int port, bool loopbackOnly, QDeadlineTimer deadline);
    bool startTls(const LinkTrust& trust, QDeadlineTimer deadline);
    // Writes every byte or fails; `written` is told of each step. The
    // deadline is renewed by each step that goes.
    bool write(const QByteArray& bytes, QDeadlineTimer deadline, const std::function<void(qint64 done)>& written = {});
    bool readReply(SmtpReplyLines& reply, QDeadlineTimer deadline);
    // Whether bytes the server sent wait unread (after STARTTLS: a reply
    // that came before the handshake, which no honest server sends).
    bool hasBuffered() const { return !buffer_.isEmpty(); }
    // Whether the server hung up or sent something while the link sat idle.
    bool idleBroken();
    // Closes the connection at once, without a goodbye.
    void cut();
    bool isOpen() const { return fd_ >= 0; }
    bool encrypted() const { return tls_ != nullptr; }

    LinkFault fault() const { return fault_; }
    QString faultText() const { return faultText_; } // what failed, for the operator (TLS)
    QByteArray peerCertificate() const; // DER of the certificate shown, when verified or refused
    bool certificateMismatch() const;
    QString caFault() const { return caFault_; } // why the extra authorities could not be loaded

private:
    struct Tls;
    bool waitFor(short events, QDeadlineTimer deadline);
    bool fail(LinkFault fault, const QString& text = {});
    bool fill(QDeadlineTimer deadline); // reads what the server sent into buffer_

    int fd_ = -1;
    std::unique_ptr<Tls> tls_;
    QByteArray buffer_;
    std::function<bool()> stopped_;
    LinkFault fault_ = LinkFault::None;
    QString faultText_;
    QString caFault_;
};

} // namespace sollerin::mail
