/*
 * Drives one non-blocking socket through connecting, an optional TLS handshake, and then writes
 * and reply reads, turning every failure into a LinkFault. Calls try the socket or TLS first and
 * go to waitFor only when told to wait, so the stop check and the deadline live in one place.
 * Received bytes collect in buffer_, from which readReply takes whole lines; bytes beyond a reply
 * stay there for the next one. The order is connect, startTls if wanted, then write and readReply.
 * The first fault since connect is the one kept, and it outlasts cut, while the certificate
 * details go with tls_.
 */
#include "mail/SmtpLink.h"

#include "mail/HostNames.h"
#include "mail/ServerCertificate.h"
#include "mail/SmtpTransport.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>

namespace sollerin::mail {

namespace {

// The longest wait between two looks at whether to stop.
constexpr int kStepMs = 100;
// A reply line longer than this is no reply (RFC 5321 4.5.3.1.5 allows 512 bytes).
constexpr qsizetype kMaxLine = 64 * 1024;
// Bytes handed to the socket or to TLS at once while a message goes out.
constexpr qsizetype kWriteStep = 64 * 1024;

// What the verification of one TLS handshake saw: the server's certificate,
// and whether it matched the trusted one.
struct PeerCheck {
    QByteArray trusted; // SHA-256 the leaf must have; empty: the usual verification alone
    QByteArray shown; // DER of the leaf the server showed
    bool mismatch = false;
};

// Verification of the server's certificate: OpenSSL's own, except that with a
// trusted fingerprint the leaf must have exactly that one, and then nothing
// else is asked of the chain.
int verifyPeer(int ok, X509_STORE_CTX* store)
{
    // OpenSSL hands the callback only the store, so the SSL is found through the store, and the
    // PeerCheck through slot 0 of the SSL, which startTls fills before the handshake.
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* check = ssl ? static_cast<PeerCheck*>(SSL_get_ex_data(ssl, 0)) : nullptr;
    // This is the server's own certificate whichever link of the chain the callback runs for, so
    // repeated calls compare the same bytes.
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    if (!check || !leaf)
        return ok;
    // The first call only measures. The second writes, and moves the pointer it is given past the
    // end, which is why a separate `out` is passed.
    const int size = i2d_X509(leaf, nullptr);
    if (size <= 0)
        return 0;
    // Kept before any comparison, so that a refused certificate can still be shown to the
    // operator.
    check->shown.resize(size);
    auto* out = reinterpret_cast<unsigned char*>(check->shown.data());
    i2d_X509(leaf, &out);
    if (check->trusted.isEmpty())
        return ok;
    if (certificateSha256(check->shown) != check->trusted) {
        check->mismatch = true;
        // SSL_get_verify_result returns this error later, and startTls makes its text from it.
        X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
        return 0;
    }
    // Wipes an error OpenSSL had already noted, such as an unknown issuer; a matching fingerprint
    // overrules it and the handshake goes on.
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
}

// This and the two deleters below let unique_ptr give each handle back to its library on every
// early return.
struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct AddressesFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// An IPv4 or IPv6 address, not a name.
bool isAddress(const QString& host)
{
    // A character outside Latin-1 cannot survive as part of an address, so such a host fails both
    // parses and counts as a name. So does an IPv6 address in brackets, which inet_pton does not
    // take.
    const QByteArray text = host.toLatin1();
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.constData(), address) == 1 || inet_pton(AF_INET6, text.constData(), address) == 1;
}

// Takes the oldest entry of the thread's error queue and empties the rest, so a later failure is
// not described by this one's leftovers. An empty queue is read as a connection that ended.
QString openSslText()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (!code)
        return QStringLiteral("the connection was closed during the handshake");
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace

// Held on the heap because the SSL keeps a pointer to `check`: moving the unique_ptr into tls_
// leaves that address unchanged.
struct SmtpLink::Tls {
    std::unique_ptr<SSL_CTX, ContextFree> context;
    std::unique_ptr<SSL, SslFree> ssl;
    PeerCheck check; // the SSL's app data, so it outlives it
};

// Constructor and destructor are defined here because the header only declares Tls, and unique_ptr
// needs the whole type to delete it.
SmtpLink::SmtpLink() = default;

SmtpLink::~SmtpLink()
{
    cut();
}

// Keeps the first fault and drops later ones, so a general fault reported further up cannot hide
// the cause. Returning false lets callers write `return fail(...)`.
bool SmtpLink::fail(LinkFault fault, const QString& text)
{
    if (fault_ == LinkFault::None) {
        fault_ = fault;
        faultText_ = text;
    }
    return false;
}

// Polls in slices of at most kStepMs. With 250 ms left and nothing happening the slices are 100,
// 100 and about 50 ms, then Timeout. The stop check comes first, so Stopped wins when both apply.
bool SmtpLink::waitFor(short events, QDeadlineTimer deadline)
{
    for (;;) {
        if (stopped_ && stopped_())
            return fail(LinkFault::Stopped);
        if (deadline.hasExpired())
            return fail(LinkFault::Timeout);
        pollfd one{fd_, events, 0};
        // Negative for a deadline that never expires; the wait is then still cut into slices, so
        // the stop check keeps being asked.
        const qint64 left = deadline.remainingTime();
        const int ready = ::poll(&one, 1, static_cast<int>(std::min<qint64>(left < 0 ? kStepMs : left, kStepMs)));
        // An error or a hangup also counts as ready: the caller's next socket or TLS call finds
        // out which it was.
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return fail(LinkFault::Closed);
    }
}

// Tries the resolved addresses in order under one shared deadline. On success fd_ owns the socket;
// a failed attempt closes its own before the next begins.
bool SmtpLink::connect(const QString& host, int port, bool loopbackOnly, QDeadlineTimer deadline)
{
    cut();
    fault_ = LinkFault::None;
    faultText_.clear();
    caFault_.clear();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(port);
    const QByteArray name = isAddress(host) ? host.toLatin1() : QUrl::toAce(host);
    if (::getaddrinfo(name.constData(), service.constData(), &hints, &found) != 0 || !found)
        return fail(LinkFault::Resolve);
    const std::unique_ptr<addrinfo, AddressesFree> addresses(found);
    bool notLoopback = false;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        if (loopbackOnly && !isLoopbackAddress(a->ai_addr)) {
            notLoopback = true;
            continue;
        }
        // Non-blocking from the start, since every later read and write counts on EAGAIN to reach
        // waitFor. Close-on-exec keeps the socket out of programs this process starts.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Set before the connection is made because waitFor polls fd_.
        fd_ = fd;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0)
            return true;
        if (errno == EINPROGRESS && waitFor(POLLOUT, deadline)) {
            // Writable only means the attempt has ended; SO_ERROR tells whether it succeeded.
            int error = 0;
            socklen_t size = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
                return true;
        }
        ::close(fd);
        fd_ = -1;
        // A stop or a spent deadline holds for the remaining addresses too, so they are not tried.
        if (fault_ == LinkFault::Stopped || fault_ == LinkFault::Timeout)
            return false;
    }
    // An address skipped for not being loopback decides the fault, even if a loopback address was
    // tried and refused as well.
    return fail(notLoopback ? LinkFault::NotLoopback : LinkFault::Connect);
}

// Runs the handshake over the socket connect left in fd_. The session is built in a local and
// reaches tls_ only once the handshake has succeeded or been refused, so a timeout or a stop
// leaves no certificate to read.
bool SmtpLink::startTls(const LinkTrust& trust, QDeadlineTimer deadline)
{
    auto tls = std::make_unique<Tls>();
    tls->check.trusted = trust.trustedSha256;
    tls->context.reset(SSL_CTX_new(TLS_client_method()));
    if (!tls->context)
        return fail(LinkFault::Tls, openSslText());
    SSL_CTX* context = tls->context.get();
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(context);
    // Partial writes let write() count progress record by record; the moving-buffer mode lets a
    // retry pass the same bytes from another address.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // These authorities are added to the system's in the same store; they do not replace them.
    if (!trust.extraCaFile.isEmpty() &&
        X509_STORE_load_file(SSL_CTX_get_cert_store(context), QFile::encodeName(trust.extraCaFile).constData()) != 1) {
        ERR_clear_error();
        // Checked before connecting; the file changed since.
        const Status checked = checkCaFile(trust.extraCaFile);
        caFault_ = checked ? QStringLiteral("The certificate authority file %1 could not be loaded.")
                                 .arg(QDir::toNativeSeparators(trust.extraCaFile))
                           : checked.error().message;
        return fail(LinkFault::Tls, caFault_);
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, &verifyPeer);
    tls->ssl.reset(SSL_new(context));
    SSL* ssl = tls->ssl.get();
    if (!ssl || SSL_set_fd(ssl, fd_) != 1)
        return fail(LinkFault::Tls, openSslText());
    SSL_set_ex_data(ssl, 0, &tls->check); // its app data
    const QByteArray name = trust.host.toUtf8();
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    // A wildcard must fill its whole label: `*.example.org` can match, `w*.example.org` cannot.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // An address is checked against the certificate's IP entries and sent without SNI, which
    // carries only names. A name is used in its ASCII form for both SNI and the check.
    if (isAddress(trust.host)) {
        X509_VERIFY_PARAM_set1_ip_asc(param, name.constData());
    } else {
        QByteArray ace = QUrl::toAce(trust.host);
        // SSL_set_tlsext_host_name, without the macro's cast.
        SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, ace.data());
        SSL_set1_host(ssl, ace.constData());
    }
    for (;;) {
        const int done = SSL_connect(ssl);
        if (done == 1)
            break;
        const int error = SSL_get_error(ssl, done);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (!waitFor(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline))
                return false;
            continue;
        }
        // A verification error names the cause better than the error queue, which would only say
        // that the handshake failed.
        const long verified = SSL_get_verify_result(ssl);
        const QString text = verified != X509_V_OK
                                 ? QStringLiteral("SSL certificate problem: %1")
                                       .arg(QString::fromUtf8(X509_verify_cert_error_string(verified)))
                                 : openSslText();
        ERR_clear_error();
        tls_ = std::move(tls); // the certificate shown stays readable
        return fail(LinkFault::Tls, text);
    }
    tls_ = std::move(tls);
    return true;
}

QByteArray SmtpLink::peerCertificate() const
{
    return tls_ ? tls_->check.shown : QByteArray();
}

bool SmtpLink::certificateMismatch() const
{
    return tls_ && tls_->check.mismatch;
}

// Adds at least one byte to buffer_ or fails. Reading comes before waiting because TLS may already
// hold decrypted bytes that poll on the socket cannot see.
bool SmtpLink::fill(QDeadlineTimer deadline)
{
    char chunk[16384];
    for (;;) {
        if (fd_ < 0)
            return fail(LinkFault::Closed);
        if (tls_ && tls_->ssl) {
            SSL* ssl = tls_->ssl.get();
            const int got = SSL_read(ssl, chunk, sizeof chunk);
            if (got > 0) {
                buffer_.append(chunk, got);
                return true;
            }
            const int error = SSL_get_error(ssl, got);
            ERR_clear_error();
            // TLS may need to write in order to read, so the wait follows what OpenSSL asks for,
            // not the direction of the call.
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                if (!waitFor(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline))
                    return false;
                continue;
            }
            return fail(LinkFault::Closed);
        }
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got > 0) {
            buffer_.append(chunk, static_cast<qsizetype>(got));
            return true;
        }
        if (got == 0)
            return fail(LinkFault::Closed);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return fail(LinkFault::Closed);
        if (!waitFor(POLLIN, deadline))
            return false;
    }
}

// Collects lines until one has a blank, or nothing, after its code. `250-first` then `250 SIZE`
// gives code 250, two lines and the text "first SIZE". reply.code stays 0 until that last line, so
// a failed read never shows a code.
bool SmtpLink::readReply(SmtpReplyLines& reply, QDeadlineTimer deadline)
{
    reply = SmtpReplyLines{};
    QStringList texts;
    for (;;) {
        const qsizetype end = buffer_.indexOf('\n');
        if (end < 0) {
            // Checked only while no newline is in sight, so a server that never ends its line
            // cannot make the buffer grow without end.
            if (buffer_.size() > kMaxLine)
                return fail(LinkFault::Protocol);
            if (!fill(deadline))
                return false;
            continue;
        }
        QByteArray line = buffer_.left(end);
        // Only this line leaves the buffer; with pipelined commands the next replies may already
        // stand behind it.
        buffer_.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        bool numeric = false;
        const int code = line.left(3).toInt(&numeric);
        if (line.size() < 3 || !numeric || code < 100 || code > 599 ||
            (line.size() > 3 && line.at(3) != '-' && line.at(3) != ' '))
            return fail(LinkFault::Protocol);
        const QByteArray text = line.mid(4);
        reply.lines.append(text);
        texts.append(QString::fromUtf8(text).trimmed());
        if (line.size() == 3 || line.at(3) == ' ') {
            reply.code = code;
            texts.removeAll(QString());
            reply.text = texts.join(QLatin1Char(' '));
            return true;
        }
    }
}

// Sends in steps of at most kWriteStep: 150000 bytes go as 65536, 65536 and 18928 when each step
// is taken whole. `written` gets the running total, not the size of the step.
bool SmtpLink::write(const QByteArray& bytes, QDeadlineTimer deadline, const std::function<void(qint64)>& written)
{
    // The wait allowed counts again from each step that went: a large
    // message on a slow link is given up on only when it stalls.
    const qint64 budget = deadline.remainingTime();
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        if (fd_ < 0)
            return fail(LinkFault::Closed);
        const qsizetype step = std::min(bytes.size() - offset, kWriteStep);
        const char* from = bytes.constData() + offset;
        if (tls_ && tls_->ssl) {
            SSL* ssl = tls_->ssl.get();
            // After a wait the loop comes back with the same offset and length, as OpenSSL
            // requires of a repeated SSL_write.
            const int put = SSL_write(ssl, from, static_cast<int>(step));
            if (put <= 0) {
                const int error = SSL_get_error(ssl, put);
                ERR_clear_error();
                if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                    return fail(LinkFault::Closed);
                if (!waitFor(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline))
                    return false;
                continue;
            }
            offset += put;
        } else {
            // Without MSG_NOSIGNAL, sending on a connection the server has closed would raise
            // SIGPIPE and by default end the process.
            const ssize_t put = ::send(fd_, from, static_cast<size_t>(step), MSG_NOSIGNAL);
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    return fail(LinkFault::Closed);
                if (!waitFor(POLLOUT, deadline))
                    return false;
                continue;
            }
            offset += put;
        }
        // A deadline without limit reports -1 and is left as it is.
        if (budget >= 0)
            deadline = QDeadlineTimer(budget);
        if (written)
            written(offset);
    }
    return true;
}

// Meant for the time between messages, when no reply is due: any unread byte then means the two
// sides are out of step, and the link counts as broken just as after a hangup.
bool SmtpLink::idleBroken()
{
    if (fd_ < 0 || !buffer_.isEmpty())
        return true;
    pollfd one{fd_, POLLIN, 0};
    if (::poll(&one, 1, 0) <= 0)
        return false;
    if (tls_ && tls_->ssl) {
        // A ticket of TLS 1.3 after the handshake is no reply: read, it leaves nothing.
        char byte = 0;
        // A byte read here is lost to readReply, which does no harm since the answer is then true
        // and the link is to be given up.
        const int got = SSL_read(tls_->ssl.get(), &byte, 1);
        const int error = got > 0 ? SSL_ERROR_NONE : SSL_get_error(tls_->ssl.get(), got);
        ERR_clear_error();
        return error != SSL_ERROR_WANT_READ;
    }
    char byte = 0;
    // Peeking tells the cases apart: 0 is a hangup, a byte is something unasked for, and only
    // EAGAIN means the link is still quiet.
    const ssize_t got = ::recv(fd_, &byte, 1, MSG_PEEK);
    return !(got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

// Can be called again or on a link never opened, as fd_ is then -1. Read peerCertificate and
// certificateMismatch before it, because both answer from tls_.
void SmtpLink::cut()
{
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
    // The SSL was given the descriptor by SSL_set_fd and does not own it, so freeing it leaves the
    // close to this method.
    tls_.reset();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    buffer_.clear();
}

} // namespace sollerin::mail
