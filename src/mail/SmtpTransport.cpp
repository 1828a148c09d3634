#include "mail/SmtpTransport.h"

#include "mail/HostNames.h"
#include "mail/ServerCertificate.h"
#include "mail/SmtpLink.h"
#include "mail/SmtpReply.h"

#include <openssl/err.h>
#include <openssl/hmac.h>
#include <openssl/x509.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace sollerin::mail {
namespace {

// The bytes of a message's text held back with its end while the end waits.
constexpr qsizetype kLastBytes = 2;
// The longest wait for the server's goodbye.
constexpr int kQuitWaitMs = 5000;

// How a submission failed, where no reply of the server says it.
enum class Failure {
    None,
    Resolve,
    Connect,
    NotLoopback, // credentials may go in clear, but the address connected to is not this machine
    Timeout,
    Stopped,
    NoTls, // TLS needed, and the server offers none
    Tls,
    Login,
    Dropped, // the connection went, or the server sent something that is no reply
    Refused, // a reply said no
};

Failure failureOf(LinkFault fault)
{
    switch (fault) {
    case LinkFault::Resolve:
        return Failure::Resolve;
    case LinkFault::Connect:
        return Failure::Connect;
    case LinkFault::NotLoopback:
        return Failure::NotLoopback;
    case LinkFault::Timeout:
        return Failure::Timeout;
    case LinkFault::Stopped:
        return Failure::Stopped;
    case LinkFault::Tls:
        return Failure::Tls;
    case LinkFault::None:
    case LinkFault::Closed:
    case LinkFault::Protocol:
        break;
    }
    return Failure::Dropped;
}

// What one submission saw of the dialogue. `stage` is the command whose
// reply is awaited or was read last: with commands pipelined, replies are
// read in the order the commands went.
struct Transfer {
    SmtpStage stage = SmtpStage::Connect;
    bool replied = false; // the reply to `stage` was read
    bool anyReply = false;
    int code = 0;
    QString text;
    QString currentRecipient;
    QStringList refusedPermanently;
    QStringList refusedTemporarily;
    QStringList deferred; // bare addresses refused for now (4xx but 421)
    int accepted = 0; // recipients the server took
    bool heldBack = false; // the end was not let go: the message's end was never sent
    bool handedOver = false; // the message's last bytes went out, its end with them
    QString detail; // what failed, where no reply says it
};

// What the server offers in its EHLO reply.
struct Offers {
    bool pipelining = false; // RFC 2920
    bool chunking = false; // RFC 3030
    bool startTls = false;
    bool eightBitMime = false;
    bool smtpUtf8 = false; // RFC 6531
    bool size = false; // RFC 1870
    QList<QByteArray> auth; // the mechanisms, upper case
};

Offers offersOf(const SmtpReplyLines& reply)
{
    Offers offers;
    for (qsizetype i = 1; i < reply.lines.size(); ++i) {
        const QList<QByteArray> words = reply.lines[i].trimmed().toUpper().split(' ');
        const QByteArray& keyword = words.first();
        if (keyword == "PIPELINING")
            offers.pipelining = true;
        else if (keyword == "CHUNKING")
            offers.chunking = true;
        else if (keyword == "STARTTLS")
            offers.startTls = true;
        else if (keyword == "8BITMIME")
            offers.eightBitMime = true;
        else if (keyword == "SMTPUTF8")
            offers.smtpUtf8 = true;
        else if (keyword == "SIZE")
            offers.size = true;
        else if (keyword == "AUTH" || keyword.startsWith("AUTH="))
            for (qsizetype w = keyword == "AUTH" ? 1 : 0; w < words.size(); ++w)
                offers.auth.append(w == 0 ? words[w].mid(5) : words[w]);
    }
    return offers;
}

bool isAscii(const QByteArray& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// An address as it goes in MAIL or RCPT: as written where the server takes
// UTF-8, else with its domain in ASCII (IDNA).
QByteArray envelopeAddress(const QString& address, bool utf8)
{
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    if (utf8 || at < 0)
        return address.toUtf8();
    return address.left(at + 1).toUtf8() + QUrl::toAce(address.mid(at + 1));
}

// The text as it goes after DATA: a dot that starts a line doubled, ending
// in CRLF, then the line of a single dot.
QByteArray dataText(const QByteArray& message)
{
    QByteArray text;
    text.reserve(message.size() + message.size() / 64 + 8);
    if (message.startsWith('.'))
        text += '.';
    qsizetype from = 0;
    for (qsizetype dot = message.indexOf("\n.", from); dot >= 0; dot = message.indexOf("\n.", from)) {
        text.append(message.constData() + from, dot + 1 - from);
        text += '.';
        from = dot + 1;
    }
    text.append(message.constData() + from, message.size() - from);
    if (!text.endsWith("\r\n"))
        text += "\r\n";
    return text + ".\r\n";
}

// The last reply as "550 No such user", or empty when the server has not answered at all.
QString reply(const Transfer& t)
{
    return t.code ? QString::number(t.code) + QLatin1Char(' ') + t.text : QString();
}

SmtpExchange exchangeOf(const Transfer& t)
{
    SmtpExchange e;
    e.stage = t.stage;
    e.replied = t.replied;
    e.code = t.code;
    e.text = t.text;
    e.recipient = t.currentRecipient;
    e.recipientsDeferred = !t.refusedTemporarily.isEmpty();
    e.endHandedOver = t.handedOver;
    e.endHeldBack = t.heldBack;
    return e;
}

// What the operator reads of a submission the server's replies settled.
void describeSettled(SmtpResult& result, SmtpFault fault, const Transfer& t, const QString& where)
{
    switch (fault) {
    case SmtpFault::Uncertain:
        result.uncertain = true;
        result.description =
            QStringLiteral("%1 gave no answer after the whole message was sent; it may have taken it").arg(where);
        break;
    case SmtpFault::HeldBack:
        result.description = QStringLiteral("The message was held back before its end; %1 did not take it").arg(where);
        break;
    case SmtpFault::Sender:
        result.description =
            QStringLiteral("%1 refused the greeting, the sender or this machine: %2").arg(where, reply(t));
        break;
    case SmtpFault::Recipient:
        result.refusedRecipients = t.refusedPermanently;
        result.description =
            QStringLiteral("Recipient refused by %1: %2").arg(where, t.refusedPermanently.join(QStringLiteral("; ")));
        break;
    case SmtpFault::Message:
        result.description = QStringLiteral("Message refused by %1: %2").arg(where, reply(t));
        break;
    case SmtpFault::Server:
        break;
    }
}

// What the operator reads of a failure no reply settled: what went wrong
// with the connection, TLS or the login; else the fault the replies point
// to, at the command it came at.
void describeFailure(SmtpResult& result, Failure failure, const Transfer& t, const SmtpServer& server, SmtpFault fault,
                     bool dropped, const SmtpLink& link)
{
    const QString where = server.host + QLatin1Char(':') + QString::number(server.port);
    switch (failure) {
    case Failure::Resolve:
        result.description = QStringLiteral("Cannot find the server %1").arg(server.host);
        return;
    case Failure::Connect:
        result.description = QStringLiteral("Cannot connect to %1").arg(where);
        return;
    case Failure::NotLoopback:
        result.description =
            QStringLiteral("%1 is not on this machine; the password is not sent unencrypted").arg(where);
        return;
    case Failure::Timeout:
        result.description = QStringLiteral("No answer from %1 in time").arg(where);
        return;
    case Failure::Stopped:
        result.description = QStringLiteral("Sending through %1 was stopped before the message was sent").arg(where);
        return;
    case Failure::NoTls:
        result.stage = SmtpStage::Tls;
        result.description =
            server.requireTls
                ? QStringLiteral("%1 offers no encrypted connection").arg(where)
                : QStringLiteral("%1 offers no encrypted connection; the password is not sent unencrypted").arg(where);
        return;
    case Failure::Tls:
        result.stage = SmtpStage::Tls;
        result.description = link.caFault().isEmpty()
                                 ? QStringLiteral("Secure connection to %1 failed: %2").arg(where, link.faultText())
                                 : link.caFault();
        result.serverCertificate = link.peerCertificate();
        result.certificateMismatch = link.certificateMismatch();
        if (result.certificateMismatch)
            result.description =
                QStringLiteral("%1 showed a certificate other than the one trusted for it (SHA-256 %2)")
                    .arg(where, fingerprintText(certificateSha256(result.serverCertificate)));
        return;
    case Failure::Login:
        result.stage = SmtpStage::Login;
        result.description = QStringLiteral("Login refused by %1: %2").arg(where, t.code ? reply(t) : t.detail);
        return;
    case Failure::None:
    case Failure::Dropped:
    case Failure::Refused:
        break;
    }
    if (dropped) {
        result.description = QStringLiteral("Connection to %1 was closed unexpectedly").arg(where);
    } else if (fault == SmtpFault::Sender) {
        result.description = QStringLiteral("Sender refused by %1: %2").arg(where, reply(t));
    } else if (fault == SmtpFault::Recipient) {
        result.refusedRecipients = t.refusedPermanently + t.refusedTemporarily;
        result.description = QStringLiteral("Recipient not accepted by %1: %2")
                                 .arg(where, result.refusedRecipients.join(QStringLiteral("; ")));
    } else if (fault == SmtpFault::Message) {
        result.description = QStringLiteral("Message not accepted by %1: %2").arg(where, reply(t));
    } else {
        result.description = QStringLiteral("Sending through %1 failed: %2").arg(where, t.detail);
        if (t.code)
            result.description += QStringLiteral(" (") + reply(t) + QLatin1Char(')');
    }
}

// The SMTP client's side of one connection, kept between messages: a state
// machine with one method per command. Where the server offers PIPELINING,
// a message's MAIL, RCPT and DATA (or BDAT with the message, where it offers
// CHUNKING) go in one write and their replies are read in order; else each
// command waits for its reply.
class SmtpSession final : public SmtpTransport {
public:
    SmtpResult submit(const SmtpServer& server, const SmtpEnvelope& envelope, const QByteArray& message,
                      const SmtpProgress& progress) override
    {
        // A kept connection serves only a server that sameConnection() accepts; for any other it
        // is closed first.
        if (current_ && !current_->sameConnection(server))
            closeConnection();
        current_ = server;
        auto [result, dropped] = attempt(server, envelope, message, progress);
        // A message whose end went out is never sent again: the server may have it.
        if (dropped && !result.uncertain) {
            closeConnection(); // the connection went away under us: one fresh try
            current_ = server;
            // The second result is final: its dropped flag is ignored, so a message gets at most
            // two attempts.
            result = attempt(server, envelope, message, progress).first;
        }
        return result;
    }

    void closeConnection() override
    {
        quit();
        current_.reset();
    }

private:
    enum class State {
        Closed, // no connection
        Ready, // greeted, secured and logged in: a transaction may start
        Transaction, // MAIL was taken and the transaction did not end
    };

    int waitMs() const { return std::max(1, current_ ? current_->timeoutSeconds : 60) * 1000; }
    QDeadlineTimer deadline() const { return QDeadlineTimer(waitMs()); }

    void cut()
    {
        link_.cut();
        state_ = State::Closed;
    }

    // Says goodbye to a server that still listens, and closes the connection.
    void quit()
    {
        if (link_.isOpen() && link_.fault() == LinkFault::None) {
            link_.setStopCheck({});
            SmtpReplyLines bye;
            const QDeadlineTimer deadline(std::min(kQuitWaitMs, waitMs()));
            if (link_.write("QUIT\r\n", deadline))
                (void)link_.readReply(bye, deadline);
        }
        cut();
    }

    // Reads the reply to the command of `stage`.
    bool read(Transfer& t, SmtpStage stage, SmtpReplyLines& reply, const SmtpProgress& progress)
    {
        t.stage = stage;
        t.replied = false;
        if (!link_.readReply(reply, deadline()))
            return false;
        t.replied = true;
        t.code = reply.code;
        t.text = reply.text;
        if (!t.anyReply) {
            t.anyReply = true;
            if (progress.connected)
                progress.connected();
        }
        return true;
    }

    bool command(Transfer& t, SmtpStage stage, const QByteArray& line, SmtpReplyLines& reply,
                 const SmtpProgress& progress)
    {
        t.stage = stage;
        t.replied = false;
        return link_.write(line + "\r\n", deadline()) && read(t, stage, reply, progress);
    }

    Failure linkFailure() const { return failureOf(link_.fault()); }

    // --- the connection: greeting, EHLO, STARTTLS, AUTH ----------------------

    Failure open(const SmtpServer& server, Transfer& t, const SmtpProgress& progress)
    {
        const bool implicitTls = server.implicitTls;
        const bool credentials = !server.userName.isEmpty();
        const bool clearAllowed = implicitTls || (server.clearCredentialsToLoopback && isLoopbackHost(server.host));
        const bool tlsForCredentials = credentials && !clearAllowed;
        const bool loopbackOnly = credentials && !implicitTls && clearAllowed;
        const bool tlsRequired = server.requireTls || tlsForCredentials;
        const bool tlsWanted = tlsRequired || server.security != SmtpSecurity::None;
        const QString host = server.host.trimmed();
        const LinkTrust trust{host, server.extraCaFile, server.trustedSha256};

        const int connectMs = std::min(waitMs(), 30 * 1000);
        if (!link_.connect(host, server.port, loopbackOnly, QDeadlineTimer(connectMs)))
            return linkFailure();
        if (implicitTls && !link_.startTls(trust, deadline()))
            return linkFailure();
        SmtpReplyLines reply;
        if (!read(t, SmtpStage::Connect, reply, progress))
            return linkFailure();
        if (reply.code != 220) {
            t.detail = QStringLiteral("the server refused the connection");
            return Failure::Refused;
        }
        if (const Failure greeted = ehlo(server, t, progress); greeted != Failure::None)
            return greeted;
        if (!implicitTls && tlsWanted) {
            if (offers_.startTls) {
                if (!command(t, SmtpStage::Tls, "STARTTLS", reply, progress))
                    return linkFailure();
                if (reply.code == 220) {
                    // Nothing the server sent before the handshake counts.
                    if (link_.hasBuffered()) {
                        t.detail = QStringLiteral("the server sent more than its reply to STARTTLS");
                        return Failure::Dropped;
                    }
                    if (!link_.startTls(trust, deadline()))
                        return linkFailure();
                    if (const Failure greeted = ehlo(server, t, progress); greeted != Failure::None)
                        return greeted;
                } else if (tlsRequired) {
                    return Failure::NoTls;
                }
            } else if (tlsRequired) {
                return Failure::NoTls;
            }
        }
        if (credentials) {
            if (const Failure loggedIn = authenticate(server, t, progress); loggedIn != Failure::None)
                return loggedIn;
        }
        state_ = State::Ready;
        return Failure::None;
    }

    // EHLO, or HELO where the server does not know EHLO.
    Failure ehlo(const SmtpServer& server, Transfer& t, const SmtpProgress& progress)
    {
        if (server.ehloName.trimmed().isEmpty() && (!ehlo_ || ehlo_->first != server.host))
            ehlo_ = {server.host, defaultEhloName(server.host, server.port)};
        const QString name = server.ehloName.trimmed().isEmpty() ? ehlo_->second : server.ehloName.trimmed();
        SmtpReplyLines reply;
        const SmtpStage stage = t.stage == SmtpStage::Tls ? SmtpStage::Tls : SmtpStage::Connect;
        const QByteArray given = name.startsWith(QLatin1Char('[')) ? name.toUtf8() : QUrl::toAce(name);
        if (!command(t, stage, "EHLO " + given, reply, progress))
            return linkFailure();
        if (reply.code == 250) {
            offers_ = offersOf(reply);
            return Failure::None;
        }
        if (reply.code >= 500) {
            if (!command(t, stage, "HELO " + given, reply, progress))
                return linkFailure();
            if (reply.code == 250) {
                offers_ = Offers{};
                return Failure::None;
            }
        }
        t.detail = QStringLiteral("the server refused the greeting");
        return Failure::Refused;
    }

    // CRAM-MD5, PLAIN or LOGIN, the first of them the server offers.
    Failure authenticate(const SmtpServer& server, Transfer& t, const SmtpProgress& progress)
    {
        if (offers_.auth.isEmpty())
            return Failure::None; // the server asks for no login
        const QByteArray user = server.userName.toUtf8();
        const QByteArray password = server.password.toUtf8();
        SmtpReplyLines reply;
        const auto step = [&](const QByteArray& line) { return command(t, SmtpStage::Login, line, reply, progress); };
        bool sent = false;
        if (offers_.auth.contains("CRAM-MD5")) {
            sent = step("AUTH CRAM-MD5");
            if (sent && reply.code == 334) {
                const QByteArray challenge = QByteArray::fromBase64(reply.lines.value(0).trimmed());
                unsigned char digest[EVP_MAX_MD_SIZE];
                unsigned int size = 0;
                HMAC(EVP_md5(), password.constData(), static_cast<int>(password.size()),
                     reinterpret_cast<const unsigned char*>(challenge.constData()),
                     static_cast<size_t>(challenge.size()), digest, &size);
                const QByteArray answer =
                    user + ' ' + QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(size)).toHex();
                sent = step(QByteArray(answer).toBase64());
            }
        } else if (offers_.auth.contains("PLAIN")) {
            sent = step("AUTH PLAIN");
            if (sent && reply.code == 334)
                sent = step(QByteArray(QByteArray(1, '\0') + user + '\0' + password).toBase64());
        } else if (offers_.auth.contains("LOGIN")) {
            sent = step("AUTH LOGIN");
            if (sent && reply.code == 334)
                sent = step(user.toBase64());
            if (sent && reply.code == 334)
                sent = step(password.toBase64());
        } else {
            t.detail = QStringLiteral("no known way to log in is offered");
            return Failure::Login;
        }
        if (!sent)
            return linkFailure();
        return reply.code == 235 ? Failure::None : Failure::Login;
    }

    // --- one message ---------------------------------------------------------

    // A message's commands (without their CRLF) and its text as it goes.
    struct Message {
        QByteArray mail;
        QList<QByteArray> rcpts;
        QByteArray bdat; // with CHUNKING: the command that carries the text
        QByteArray text; // after DATA: dot-stuffed, with the dot line
        qint64 total = 0; // the message's own size
        qsizetype held = 0; // the bytes of the text's end that wait with the end
    };

    // The reply to MAIL: false when it refused the sender.
    static bool mailTaken(const SmtpReplyLines& reply) { return reply.code / 100 == 2; }

    // The reply to one RCPT, noted for its recipient.
    static void noteRecipient(Transfer& t, const QString& recipient, const SmtpReplyLines& reply)
    {
        t.currentRecipient = recipient;
        if (reply.code / 100 == 2) {
            ++t.accepted;
            return;
        }
        (reply.code >= 500 ? t.refusedPermanently : t.refusedTemporarily)
            .append(recipient + QStringLiteral(": ") + QString::number(reply.code) + QLatin1Char(' ') + reply.text);
        if (reply.code < 500 && reply.code != 421)
            t.deferred.append(recipient);
    }

    // Sends `lead` (commands, or nothing), then the message's text and its
    // end as its hold allows (see EndHold): None once the end went. `held`:
    // the bytes at the text's end that wait with the end.
    Failure sendText(const QByteArray& lead, const QByteArray& text, qsizetype held, qint64 total, Transfer& t,
                     const SmtpProgress& progress)
    {
        if (progress.sending)
            progress.sending(0, total);
        held = std::min(held, text.size());
        const auto written = [&progress, &lead, total](qint64 done) {
            const qint64 sent = std::min(done - lead.size(), total - 1);
            if (progress.sending && sent > 0)
                progress.sending(sent, total);
        };
        const EndHold& hold = progress.beforeEnd;
        const auto stopped = [&progress] { return progress.cancelled && progress.cancelled(); };
        // Let go already: the text and its end go in one piece.
        const bool whole = !hold.wait || (hold.ready && hold.ready());
        bool allowed = true;
        if (whole) {
            allowed = !stopped();
        } else {
            // The text goes ahead while the end waits; only its last bytes,
            // and the end that follows them, wait with it. A server takes
            // nothing without the end.
            if (!link_.write(lead + text.first(text.size() - held), deadline(), written))
                return linkFailure();
            allowed = hold.wait() && !stopped();
        }
        if (allowed && hold.going && !hold.going())
            allowed = false;
        if (!allowed) {
            t.heldBack = true;
            cut(); // the server waits for the rest of the text: the connection is cut, and it takes nothing
            return Failure::Stopped;
        }
        t.handedOver = true;
        if (link_.write(whole ? lead + text : text.last(held), deadline(), written))
            return Failure::None;
        // Some of the end may have gone.
        t.stage = SmtpStage::EndOfData;
        t.replied = false;
        return linkFailure();
    }

    Failure transaction(const SmtpEnvelope& envelope, const QByteArray& message, Transfer& t,
                        const SmtpProgress& progress)
    {
        QByteArray addresses = envelope.sender.toUtf8();
        for (const QString& recipient : envelope.recipients)
            addresses += recipient.toUtf8();
        const bool utf8 = offers_.smtpUtf8 && !isAscii(addresses);
        QByteArray mail = "MAIL FROM:<" + envelopeAddress(envelope.sender, utf8) + '>';
        if (offers_.size)
            mail += " SIZE=" + QByteArray::number(message.size());
        if (offers_.eightBitMime && !isAscii(message))
            mail += " BODY=8BITMIME";
        if (utf8)
            mail += " SMTPUTF8";
        QList<QByteArray> rcpts;
        for (const QString& recipient : envelope.recipients)
            rcpts.append("RCPT TO:<" + envelopeAddress(recipient, utf8) + '>');
        Message m{mail, rcpts, {}, {}, message.size(), kLastBytes};
        if (offers_.chunking) {
            m.text = message.endsWith("\r\n") ? message : message + "\r\n";
            m.bdat = "BDAT " + QByteArray::number(m.text.size()) + " LAST";
        } else {
            m.text = dataText(message);
            m.held += 3; // the line of the dot
        }
        return offers_.pipelining ? pipelined(envelope, m, t, progress) : stepwise(envelope, m, t, progress);
    }

    // Each command waits for its reply.
    Failure stepwise(const SmtpEnvelope& envelope, const Message& m, Transfer& t, const SmtpProgress& progress)
    {
        SmtpReplyLines reply;
        if (!command(t, SmtpStage::MailFrom, m.mail, reply, progress))
            return linkFailure();
        if (!mailTaken(reply))
            return Failure::Refused;
        state_ = State::Transaction;
        for (qsizetype i = 0; i < m.rcpts.size(); ++i) {
            const QString& recipient = envelope.recipients[i];
            t.currentRecipient = recipient;
            if (!command(t, SmtpStage::RcptTo, m.rcpts[i], reply, progress))
                return linkFailure();
            noteRecipient(t, recipient, reply);
            if (reply.code == 421)
                return Failure::Refused;
        }
        if (t.accepted == 0)
            return Failure::Refused;
        if (!offers_.chunking) {
            if (!command(t, SmtpStage::Data, "DATA", reply, progress))
                return linkFailure();
            if (reply.code != 354)
                return Failure::Refused;
        }
        t.stage = SmtpStage::EndOfData;
        t.replied = false;
        const QByteArray lead = offers_.chunking ? m.bdat + "\r\n" : QByteArray();
        if (const Failure sent = sendText(lead, m.text, m.held, m.total, t, progress); sent != Failure::None)
            return sent;
        if (!read(t, SmtpStage::EndOfData, reply, progress))
            return linkFailure();
        state_ = State::Ready;
        return reply.code / 100 == 2 ? Failure::None : Failure::Refused;
    }

    // MAIL, every RCPT and DATA in one write (with BDAT: and the message),
    // their replies read in order.
    Failure pipelined(const SmtpEnvelope& envelope, const Message& m, Transfer& t, const SmtpProgress& progress)
    {
        const bool chunks = offers_.chunking;
        const QByteArray group =
            m.mail + "\r\n" + m.rcpts.join("\r\n") + "\r\n" + (chunks ? m.bdat : QByteArray("DATA")) + "\r\n";
        t.stage = SmtpStage::MailFrom;
        t.replied = false;
        if (chunks) {
            if (const Failure sent = sendText(group, m.text, m.held, m.total, t, progress); sent != Failure::None)
                return sent;
        } else if (!link_.write(group, deadline())) {
            return linkFailure();
        }
        // Replies lost after the end went: the server may have the message,
        // unless a reply read before had turned it away.
        const auto lost = [this, &t]() {
            if (t.handedOver) {
                t.stage = SmtpStage::EndOfData;
                t.replied = false;
            }
            return linkFailure();
        };
        SmtpReplyLines reply;
        if (!read(t, SmtpStage::MailFrom, reply, progress))
            return lost();
        const bool taken = mailTaken(reply);
        const SmtpReplyLines mailReply = reply;
        SmtpReplyLines lastRcpt;
        QString lastRecipient;
        // The stage and reply that decide a transaction refused before its text.
        const auto refusedBefore = [&t, &mailReply, &lastRcpt, &lastRecipient, taken]() {
            t.stage = taken ? SmtpStage::RcptTo : SmtpStage::MailFrom;
            t.replied = true;
            t.code = taken ? lastRcpt.code : mailReply.code;
            t.text = taken ? lastRcpt.text : mailReply.text;
            t.currentRecipient = lastRecipient;
            return Failure::Refused;
        };
        if (taken)
            state_ = State::Transaction;
        else if (reply.code == 421)
            return Failure::Refused;
        for (const QString& recipient : envelope.recipients) {
            if (!read(t, SmtpStage::RcptTo, reply, progress))
                return taken ? lost() : refusedBefore();
            if (taken)
                noteRecipient(t, recipient, reply);
            t.currentRecipient = lastRecipient = recipient;
            lastRcpt = reply;
            if (reply.code == 421)
                return Failure::Refused;
        }
        const bool anyone = taken && t.accepted > 0;
        if (chunks) {
            // A server that refused the sender or every recipient answers BDAT
            // with a refusal; lost, it took nothing either.
            if (!read(t, SmtpStage::EndOfData, reply, progress))
                return anyone ? lost() : refusedBefore();
            if (!anyone)
                return refusedBefore();
            state_ = State::Ready;
            return reply.code / 100 == 2 ? Failure::None : Failure::Refused;
        }
        if (!read(t, SmtpStage::Data, reply, progress))
            return anyone ? linkFailure() : refusedBefore();
        if (reply.code == 354 && !anyone) {
            // Taken against RFC 2920 without a recipient: an empty text ends it.
            SmtpReplyLines ignored;
            if (!link_.write(".\r\n", deadline()) || !link_.readReply(ignored, deadline()))
                return linkFailure();
        }
        if (!anyone)
            return refusedBefore();
        if (reply.code != 354)
            return Failure::Refused;
        t.stage = SmtpStage::EndOfData;
        t.replied = false;
        if (const Failure sent = sendText({}, m.text, m.held, m.total, t, progress); sent != Failure::None)
            return sent;
        if (!read(t, SmtpStage::EndOfData, reply, progress))
            return linkFailure();
        state_ = State::Ready;
        return reply.code / 100 == 2 ? Failure::None : Failure::Refused;
    }

    // After a transaction that did not end: RSET, or the connection goes.
    void endTransaction()
    {
        if (state_ != State::Transaction)
            return;
        SmtpReplyLines reply;
        if (link_.write("RSET\r\n", deadline()) && link_.readReply(reply, deadline()) && reply.code == 250)
            state_ = State::Ready;
        else
            cut();
    }

    std::pair<SmtpResult, bool> attempt(const SmtpServer& server, const SmtpEnvelope& envelope,
                                        const QByteArray& message, const SmtpProgress& progress)
    {
        SmtpResult result;
        result.server = server.host;
        if (!isServerName(server.host.trimmed())) {
            result.description = QStringLiteral("\"%1\" is not a server name or address").arg(server.host);
            return {result, false};
        }
        if (!server.extraCaFile.isEmpty()) {
            if (const Status usable = caFileUsable(server.extraCaFile); !usable) {
                result.description = usable.error().message;
                return {result, false};
            }
        }
        link_.setStopCheck([&progress] { return progress.cancelled && progress.cancelled(); });
        Transfer t;
        // A connection kept open may have been closed by the server meanwhile.
        if (state_ != State::Closed && link_.idleBroken())
            cut();
        if (state_ != State::Closed) {
            // Connected already: told before anything of the message goes.
            t.anyReply = true;
            if (progress.connected)
                progress.connected();
        }
        Failure failure = state_ == State::Closed ? open(server, t, progress) : Failure::None;
        if (failure == Failure::None)
            failure = transaction(envelope, message, t, progress);
        // The server's certificate is read before the connection goes.
        describeAndClose(result, failure, t, server, message, progress);
        link_.setStopCheck({});
        return {result, failure == Failure::Dropped && !t.replied && !result.uncertain};
    }

    void describeAndClose(SmtpResult& result, Failure failure, const Transfer& t, const SmtpServer& server,
                          const QByteArray& message, const SmtpProgress& progress)
    {
        result.stage = t.stage;
        result.replyCode = t.code;
        result.replyText = t.text;
        result.deferredRecipients = t.deferred;
        const QString where = server.host + QLatin1Char(':') + QString::number(server.port);
        if (failure == Failure::None) {
            result.outcome = SmtpOutcome::Delivered;
            result.stage = SmtpStage::Done;
            result.refusedRecipients = t.refusedPermanently + t.refusedTemporarily;
            result.description = QStringLiteral("Message was delivered");
            if (!result.refusedRecipients.isEmpty())
                result.description +=
                    QStringLiteral("; refused: ") + result.refusedRecipients.join(QStringLiteral("; "));
            if (progress.sending)
                progress.sending(message.size(), message.size());
            return;
        }
        const bool dropped = failure == Failure::Dropped && !t.replied;
        const SmtpVerdict verdict = classifyReply(exchangeOf(t));
        result.outcome = verdict.forGood ? SmtpOutcome::RecipientRefused : SmtpOutcome::NotDelivered;
        if (verdict.settled)
            describeSettled(result, verdict.fault, t, where);
        else
            describeFailure(result, failure, t, server, verdict.fault, dropped, link_);
        // A transaction the server refused leaves the connection for the
        // next message; a refused greeting or login is left with QUIT;
        // anything else (421 too) leaves the connection in no state to go on.
        const bool inTransaction = t.stage == SmtpStage::MailFrom || t.stage == SmtpStage::RcptTo ||
                                   t.stage == SmtpStage::Data || t.stage == SmtpStage::EndOfData;
        const bool refused = (failure == Failure::Refused || failure == Failure::Login) && t.code != 421 &&
                             link_.fault() == LinkFault::None;
        if (refused && inTransaction)
            endTransaction();
        else if (refused)
            quit();
        else
            cut();
    }

    // The extra authorities are checked before every message, read again
    // only when the file changes.
    Status caFileUsable(const QString& path)
    {
        const QFileInfo info(path);
        // Path, size and modification time stand for the content. A change that keeps all three
        // would not be noticed here, but the handshake loads the file itself and reports its own
        // fault.
        if (caChecked_ && caChecked_->path == path && info.isFile() && caChecked_->size == info.size() &&
            caChecked_->modified == info.lastModified())
            return Status::success();
        // Only a success is remembered, so a faulty file is looked at again with each message
        // until it is mended.
        caChecked_.reset();
        Status checked = checkCaFile(path);
        if (checked)
            caChecked_ = CaChecked{path, info.size(), info.lastModified()};
        return checked;
    }

    SmtpLink link_;
    State state_ = State::Closed;
    Offers offers_;
    std::optional<SmtpServer> current_;
    std::optional<std::pair<QString, QString>> ehlo_; // the server's host, and the name given to it
    struct CaChecked {
        QString path;
        qint64 size = -1;
        QDateTime modified;
    };
    std::optional<CaChecked> caChecked_;
};

} // namespace

std::unique_ptr<SmtpTransport> makeSmtpTransport()
{
    return std::make_unique<SmtpSession>();
}

bool tlsAvailable()
{
    return true; // OpenSSL is part of the program
}

Status checkCaFile(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    // An errno value when the system refused the file; 0 when its bytes are wrong.
    const auto fault = [&shown](int errnum, const QString& what) {
        const QString text = QStringLiteral("The certificate authority file %1 %2").arg(shown, what);
        return Status(errnum ? Error::system(errnum, text) : Error::program(text));
    };
    const QFileInfo info(path);
    if (!info.exists())
        return fault(ENOENT, QStringLiteral("does not exist."));
    if (info.isDir())
        return fault(EISDIR, QStringLiteral("is a folder, not a file."));
    if (!info.isFile())
        return fault(EINVAL, QStringLiteral("is not a plain file."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fault(EACCES, QStringLiteral("cannot be read: %1.").arg(file.errorString()));
    file.close();
    // Loaded as the connection will load it.
    X509_STORE* store = X509_STORE_new();
    if (!store)
        return fault(ENOMEM, QStringLiteral("cannot be checked: out of memory."));
    const bool loaded = X509_STORE_load_file(store, QFile::encodeName(path).constData()) == 1;
    X509_STORE_free(store);
    if (!loaded) {
        ERR_clear_error();
        return fault(0, QStringLiteral("holds no certificate in PEM form."));
    }
    return Status::success();
}

} // namespace sollerin::mail
