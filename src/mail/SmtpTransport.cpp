#include "mail/SmtpTransport.h"

#include "mail/HostNames.h"
#include "mail/ServerCertificate.h"
#include "mail/SmtpReply.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

namespace sollerin::mail {
namespace {

void initCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyFree>;
using Slist = std::unique_ptr<curl_slist, SlistFree>;

// What the verification of one TLS handshake saw: the server's certificate,
// and whether it matched the trusted one. Owned by the SSL context of the
// connection (through its ex_data) and by the transfer that set it up.
struct PeerCheck {
    QByteArray trusted; // SHA-256 the leaf must have; empty: the usual verification alone
    QByteArray shown; // DER of the leaf the server showed
    bool mismatch = false;
};
using PeerCheckRef = std::shared_ptr<PeerCheck>;

int peerCheckIndex()
{
    static const int index = SSL_CTX_get_ex_new_index(
        0, nullptr, nullptr, nullptr,
        [](void*, void* held, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<PeerCheckRef*>(held); });
    return index;
}

// Verification of the server's certificate: OpenSSL's own, except that with a
// trusted fingerprint the leaf must have exactly that one, and then nothing
// else is asked of the chain.
int verifyPeer(int ok, X509_STORE_CTX* store)
{
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* held =
        ssl ? static_cast<PeerCheckRef*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), peerCheckIndex())) : nullptr;
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    if (!held || !*held || !leaf)
        return ok;
    PeerCheck& check = **held;
    const int size = i2d_X509(leaf, nullptr);
    if (size <= 0)
        return 0;
    check.shown.resize(size);
    auto* out = reinterpret_cast<unsigned char*>(check.shown.data());
    i2d_X509(leaf, &out);
    if (check.trusted.isEmpty())
        return ok;
    if (certificateSha256(check.shown) != check.trusted) {
        check.mismatch = true;
        X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
        return 0;
    }
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
}

// What one transfer saw of the dialogue, filled from curl's protocol trace.
// Command lines are looked at for their verb only: the login lines carry secrets.
struct Transfer {
    const QByteArray* message = nullptr;
    qint64 offset = 0;
    const SmtpProgress* progress = nullptr;
    SmtpStage stage = SmtpStage::Connect;
    bool replied = false; // the last command got its final reply
    bool quitting = false; // replies after QUIT say nothing about the message
    bool anyReply = false;
    int code = 0;
    QString text;
    QString partialText;
    QString currentRecipient;
    QStringList refusedPermanently;
    QStringList refusedTemporarily;
    QStringList deferred; // bare addresses refused for now (4xx but 421)
    QString extraCaFile;
    QString caFault; // why the extra authorities could not be loaded
    PeerCheckRef peer;
    bool heldBack = false; // the end was not let go: the message's end was never sent
    bool loopbackOnly = false; // credentials may go in clear: connect to loopback addresses only
    bool refusedRemote = false; // a connection to another address was refused for that
    bool handedOver = false; // the message's last bytes went to curl, which sends its end after them
};

void onCommand(Transfer& t, const QByteArray& line)
{
    const qsizetype blank = line.indexOf(' ');
    const QByteArray verb = (blank < 0 ? line : line.first(blank)).trimmed().toUpper();
    if (t.stage == SmtpStage::Login && !t.replied)
        return; // a login continuation line
    if (verb == "QUIT") {
        t.quitting = true;
        return;
    }
    if (verb == "STARTTLS") {
        t.stage = SmtpStage::Tls;
    } else if (verb == "AUTH") {
        t.stage = SmtpStage::Login;
    } else if (verb == "MAIL") {
        t.stage = SmtpStage::MailFrom;
    } else if (verb == "RCPT") {
        t.stage = SmtpStage::RcptTo;
        const qsizetype open = line.indexOf('<');
        const qsizetype close = line.indexOf('>', open);
        t.currentRecipient = QString::fromUtf8(line.mid(open + 1, close - open - 1));
    } else if (verb == "DATA") {
        t.stage = SmtpStage::Data;
    } else if (verb != "EHLO" && verb != "HELO" && verb != "RSET" && verb != "NOOP") {
        return;
    }
    t.replied = false;
}

void onReplyLine(Transfer& t, const QByteArray& line)
{
    if (line.size() < 3 || t.quitting)
        return;
    bool numeric = false;
    const int code = line.left(3).toInt(&numeric);
    if (!numeric)
        return;
    const QString text = QString::fromUtf8(line.mid(4)).trimmed();
    if (!t.partialText.isEmpty())
        t.partialText += QLatin1Char(' ');
    t.partialText += text;
    if (line.size() > 3 && line.at(3) == '-')
        return; // more lines follow
    t.code = code;
    t.text = t.partialText;
    t.partialText.clear();
    t.replied = true;
    if (!t.anyReply) {
        t.anyReply = true;
        if (t.progress->connected)
            t.progress->connected();
    }
    if (t.stage == SmtpStage::RcptTo && code >= 400) {
        (code >= 500 ? t.refusedPermanently : t.refusedTemporarily)
            .append(t.currentRecipient + QStringLiteral(": ") + QString::number(code) + QLatin1Char(' ') + t.text);
        if (code < 500 && code != 421)
            t.deferred.append(t.currentRecipient);
    } else if (t.stage == SmtpStage::Data && code == 354) {
        t.stage = SmtpStage::EndOfData;
        t.replied = false;
        if (t.progress->sending)
            t.progress->sending(0, t.message->size());
    }
}

int debugCallback(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    if (!user)
        return 0;
    auto& t = *static_cast<Transfer*>(user);
    if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT)
        return 0;
    const QByteArray chunk(data, static_cast<qsizetype>(size));
    for (const QByteArray& raw : chunk.split('\n')) {
        const QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        if (line.isEmpty())
            continue;
        if (type == CURLINFO_HEADER_OUT)
            onCommand(t, line);
        else
            onReplyLine(t, line);
    }
    return 0;
}

// The bytes of a message's text held back with its end while the end waits.
constexpr qint64 kLastBytes = 2;

size_t readCallback(char* buffer, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    const qint64 left = t.message->size() - t.offset;
    qint64 chunk = std::min<qint64>(left, static_cast<qint64>(size * count));
    if (chunk == left && !t.handedOver) {
        const EndHold& hold = t.progress->beforeEnd;
        const auto stopped = [&t] { return t.progress->cancelled && t.progress->cancelled(); };
        if (!hold.wait || (hold.ready && hold.ready())) {
            // Let go already: the text and its end go in one piece.
            if (stopped()) {
                t.heldBack = true;
                return CURL_READFUNC_ABORT;
            }
            t.handedOver = true;
        } else if (left > kLastBytes) {
            // The text goes ahead while the end waits; only its last bytes,
            // and the end that follows them, wait with it. A server takes
            // nothing without the end.
            chunk = left - kLastBytes;
        } else {
            // The last bytes: the end of the message follows them. A stop
            // asked while the end waits still holds it back.
            const bool allowed = hold.wait();
            if (!allowed || stopped()) {
                t.heldBack = true;
                return CURL_READFUNC_ABORT;
            }
            t.handedOver = true;
        }
        if (t.handedOver && hold.going && !hold.going()) {
            t.handedOver = false;
            t.heldBack = true;
            return CURL_READFUNC_ABORT;
        }
    }
    std::memcpy(buffer, t.message->constData() + t.offset, static_cast<size_t>(chunk));
    t.offset += chunk;
    if (t.progress->sending && chunk > 0 && t.offset < t.message->size())
        t.progress->sending(t.offset, t.message->size());
    return static_cast<size_t>(chunk);
}

// Whether the server counts as this machine is decided on the address
// connected to, not on the name typed.
curl_socket_t openSocketCallback(void* user, curlsocktype, curl_sockaddr* address)
{
    auto& t = *static_cast<Transfer*>(user);
    if (t.loopbackOnly && !isLoopbackAddress(&address->addr)) {
        t.refusedRemote = true;
        return CURL_SOCKET_BAD;
    }
    return socket(address->family, address->socktype, address->protocol);
}

int transferInfoCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    if (!user)
        return 0;
    const auto& t = *static_cast<Transfer*>(user);
    return t.progress->cancelled && t.progress->cancelled() ? 1 : 0;
}

CURLcode sslContextCallback(CURL*, void* context, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    auto* ssl = static_cast<SSL_CTX*>(context);
    if (SSL_CTX_set_ex_data(ssl, peerCheckIndex(), new PeerCheckRef(t.peer)) != 1)
        return CURLE_SSL_CERTPROBLEM;
    SSL_CTX_set_verify(ssl, SSL_VERIFY_PEER, &verifyPeer);
    if (t.extraCaFile.isEmpty())
        return CURLE_OK;
    X509_STORE* store = SSL_CTX_get_cert_store(ssl);
    if (X509_STORE_load_file(store, QFile::encodeName(t.extraCaFile).constData()) != 1) {
        ERR_clear_error();
        // Checked before connecting; the file changed since.
        const Status checked = checkCaFile(t.extraCaFile);
        t.caFault = checked ? QStringLiteral("The certificate authority file %1 could not be loaded.")
                                  .arg(QDir::toNativeSeparators(t.extraCaFile))
                            : checked.error().message;
        return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
}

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

bool droppedConnection(CURLcode code, const Transfer& t)
{
    switch (code) {
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_PARTIAL_FILE:
        return !t.replied;
    default:
        return false;
    }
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

// What the operator reads of a failure no reply settled: the transfer's
// error says what went wrong with the connection, TLS or the login; else the
// fault the replies point to, at the command it came at.
void describeFailure(SmtpResult& result, CURLcode code, const Transfer& t, const SmtpServer& server, SmtpFault fault,
                     bool dropped, const char* errorBuffer)
{
    const QString where = server.host + QLatin1Char(':') + QString::number(server.port);
    const QString curlText = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        result.description = QStringLiteral("Cannot find the server %1").arg(server.host);
        break;
    case CURLE_COULDNT_CONNECT:
        result.description =
            t.refusedRemote
                ? QStringLiteral("%1 is not on this machine; the password is not sent unencrypted").arg(where)
                : QStringLiteral("Cannot connect to %1").arg(where);
        break;
    case CURLE_OPERATION_TIMEDOUT:
        result.description = QStringLiteral("No answer from %1 in time").arg(where);
        break;
    case CURLE_ABORTED_BY_CALLBACK:
        result.description = QStringLiteral("Sending through %1 was stopped before the message was sent").arg(where);
        break;
    case CURLE_USE_SSL_FAILED:
        result.stage = SmtpStage::Tls;
        result.description =
            server.requireTls
                ? QStringLiteral("%1 offers no encrypted connection").arg(where)
                : QStringLiteral("%1 offers no encrypted connection; the password is not sent unencrypted").arg(where);
        break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        result.stage = SmtpStage::Tls;
        result.description =
            t.caFault.isEmpty() ? QStringLiteral("Secure connection to %1 failed: %2").arg(where, curlText) : t.caFault;
        result.serverCertificate = t.peer->shown;
        result.certificateMismatch = t.peer->mismatch;
        if (t.peer->mismatch)
            result.description =
                QStringLiteral("%1 showed a certificate other than the one trusted for it (SHA-256 %2)")
                    .arg(where, fingerprintText(certificateSha256(t.peer->shown)));
        break;
    case CURLE_LOGIN_DENIED:
        result.stage = SmtpStage::Login;
        result.description = QStringLiteral("Login refused by %1: %2").arg(where, reply(t));
        break;
    default:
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
            result.description = QStringLiteral("Sending through %1 failed: %2").arg(where, curlText);
            if (t.code)
                result.description += QStringLiteral(" (") + reply(t) + QLatin1Char(')');
        }
    }
}

class CurlSmtpTransport final : public SmtpTransport {
public:
    CurlSmtpTransport() { initCurl(); }

    SmtpResult submit(const SmtpServer& server, const SmtpEnvelope& envelope, const QByteArray& message,
                      const SmtpProgress& progress) override
    {
        if (current_ && !current_->sameConnection(server))
            closeConnection();
        current_ = server;
        auto [result, dropped] = attempt(server, envelope, message, progress);
        // A message whose end went out is never sent again: the server may have it.
        if (dropped && !result.uncertain) {
            closeConnection(); // the connection went away under us: one fresh try
            current_ = server;
            result = attempt(server, envelope, message, progress).first;
        }
        return result;
    }

    void closeConnection() override
    {
        easy_.reset(); // sends QUIT on an open connection and closes it
        current_.reset();
    }

private:
    std::pair<SmtpResult, bool> attempt(const SmtpServer& server, const SmtpEnvelope& envelope,
                                        const QByteArray& message, const SmtpProgress& progress)
    {
        SmtpResult result;
        result.server = server.host;
        if (!easy_)
            easy_.reset(curl_easy_init());
        CURL* easy = easy_.get();
        if (!easy) {
            result.description = QStringLiteral("The mail library could not be started");
            return {result, false};
        }
        curl_easy_reset(easy); // options only; the open connection stays

        const bool implicitTls = server.implicitTls;
        const bool credentials = !server.userName.isEmpty();
        const bool clearAllowed = implicitTls || (server.clearCredentialsToLoopback && isLoopbackHost(server.host));
        const bool tlsForCredentials = credentials && !clearAllowed;
        QString host = server.host.trimmed();
        if (!isServerName(host)) {
            result.description = QStringLiteral("\"%1\" is not a server name or address").arg(server.host);
            return {result, false};
        }
        if (!server.extraCaFile.isEmpty()) {
            if (const Status usable = caFileUsable(server.extraCaFile); !usable) {
                result.description = usable.error().message;
                return {result, false};
            }
        }
        if (host.contains(QLatin1Char(':')))
            host = QLatin1Char('[') + host + QLatin1Char(']'); // IPv6 literal
        if (server.ehloName.trimmed().isEmpty() && (!ehlo_ || ehlo_->first != server.host))
            ehlo_ = {server.host, defaultEhloName(server.host, server.port)};
        const QString ehloName = server.ehloName.trimmed().isEmpty() ? ehlo_->second : server.ehloName.trimmed();
        const QString helo = QString::fromLatin1(QUrl::toPercentEncoding(ehloName));
        const QByteArray url = (QString::fromLatin1(implicitTls ? "smtps://" : "smtp://") + host + QLatin1Char(':') +
                                QString::number(server.port) + QLatin1Char('/') + helo)
                                   .toUtf8();
        const QByteArray from = QByteArray(QByteArray("<") + envelope.sender.toUtf8() + '>');
        curl_slist* rawList = nullptr;
        for (const QString& recipient : envelope.recipients)
            rawList = curl_slist_append(rawList, QByteArray(QByteArray("<") + recipient.toUtf8() + '>').constData());
        Slist recipients(rawList);
        const QByteArray user = server.userName.toUtf8();
        const QByteArray password = server.password.toUtf8();

        Transfer t;
        t.message = &message;
        t.progress = &progress;
        t.extraCaFile = server.extraCaFile;
        t.peer = std::make_shared<PeerCheck>();
        t.peer->trusted = server.trustedSha256;
        t.loopbackOnly = credentials && !implicitTls && clearAllowed;
        char errorBuffer[CURL_ERROR_SIZE] = {};

        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
        long useSsl = (server.requireTls || tlsForCredentials) ? CURLUSESSL_ALL : CURLUSESSL_TRY;
        if (server.security == SmtpSecurity::None && !tlsForCredentials)
            useSsl = CURLUSESSL_NONE;
        curl_easy_setopt(easy, CURLOPT_USE_SSL, useSsl);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!server.extraCaFile.isEmpty())
            curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &sslContextCallback);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &t);
        if (credentials) {
            curl_easy_setopt(easy, CURLOPT_USERNAME, user.constData());
            curl_easy_setopt(easy, CURLOPT_PASSWORD, password.constData());
        }
        curl_easy_setopt(easy, CURLOPT_MAIL_FROM, from.constData());
        curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, recipients.get());
        // Deliver to the recipients that were accepted when others are refused.
        // CURLOPT_MAIL_RCPT_ALLOWFAILS, named by number: older headers lack the name.
        constexpr int kMailRcptAllowFails = 290;
        curl_easy_setopt(easy, static_cast<CURLoption>(CURLOPTTYPE_LONG + kMailRcptAllowFails), 1L);
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &readCallback);
        curl_easy_setopt(easy, CURLOPT_READDATA, &t);
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &debugCallback);
        curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &t);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &transferInfoCallback);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &openSocketCallback);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &t);
        const long timeout = std::max(1, server.timeoutSeconds);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, std::min(timeout, 30L));
        curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, timeout);

        const CURLcode code = curl_easy_perform(easy);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
        curl_easy_setopt(easy, CURLOPT_DEBUGDATA, nullptr);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, nullptr);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, nullptr);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, nullptr);
        if (code == CURLE_ABORTED_BY_CALLBACK) {
            // Stopped midway, perhaps while the server works on the message's
            // end: the connection is cut, not closed with a QUIT that would
            // wait for the reply (and let the server take the message).
            curl_socket_t socket = CURL_SOCKET_BAD;
            if (curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK && socket != CURL_SOCKET_BAD)
                ::shutdown(socket, SHUT_RDWR);
            easy_.reset();
        }

        result.stage = t.stage;
        result.replyCode = t.code;
        result.replyText = t.text;
        result.deferredRecipients = t.deferred;
        const QString where = server.host + QLatin1Char(':') + QString::number(server.port);
        if (code == CURLE_OK) {
            result.outcome = SmtpOutcome::Delivered;
            result.stage = SmtpStage::Done;
            result.refusedRecipients = t.refusedPermanently + t.refusedTemporarily;
            result.description = QStringLiteral("Message was delivered");
            if (!result.refusedRecipients.isEmpty())
                result.description +=
                    QStringLiteral("; refused: ") + result.refusedRecipients.join(QStringLiteral("; "));
            if (progress.sending)
                progress.sending(message.size(), message.size());
            return {result, false};
        }
        const bool dropped = droppedConnection(code, t);
        const SmtpVerdict verdict = classifyReply(exchangeOf(t));
        result.outcome = verdict.forGood ? SmtpOutcome::RecipientRefused : SmtpOutcome::NotDelivered;
        if (verdict.settled) {
            describeSettled(result, verdict.fault, t, where);
            return {result, false};
        }
        describeFailure(result, code, t, server, verdict.fault, dropped, errorBuffer);
        return {result, dropped};
    }

    // The extra authorities are checked before every message, read again
    // only when the file changes.
    Status caFileUsable(const QString& path)
    {
        const QFileInfo info(path);
        if (caChecked_ && caChecked_->path == path && info.isFile() && caChecked_->size == info.size() &&
            caChecked_->modified == info.lastModified())
            return Status::success();
        caChecked_.reset();
        Status checked = checkCaFile(path);
        if (checked)
            caChecked_ = CaChecked{path, info.size(), info.lastModified()};
        return checked;
    }

    Easy easy_;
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

std::unique_ptr<SmtpTransport> makeCurlSmtpTransport()
{
    return std::make_unique<CurlSmtpTransport>();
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
