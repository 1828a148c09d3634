/*
 * Runs an IMAP conversation over one libcurl handle: libcurl sets up the encrypted, logged-in
 * connection, then the commands and replies are written and parsed here as raw bytes. unhandled(),
 * fetch() and putAway() are the entry points. They go through select() and run(), which connects
 * on first use, sends a tagged command and collects the untagged lines until the matching tag
 * returns. Replies flow from receive() through the buffer in_ to readLine(), while the bulk of a
 * literal bypasses in_. The calls share the connection, the tag counter and the low-speed window,
 * so commands run strictly one after another.
 */
#include "mail/ImapMailbox.h"

#include "core/ErrnoText.h"
#include "mail/SmtpTransport.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <QDir>
#include <QFile>
#include <QList>
#include <QElapsedTimer>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>

namespace sollerin::mail {
namespace {

// curl_global_init must have finished before a handle is made; call_once lets mailboxes be
// constructed on several threads and still run it a single time.
void initCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The connection's set-up ends when the owner stops the reading or its deadline passes.
int connecting(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A non-zero return makes curl_easy_perform end with CURLE_ABORTED_BY_CALLBACK. describe()
    // then looks at the deadline again to tell an expired reading from a stopped one.
    const auto& account = *static_cast<const ImapAccount*>(user);
    return (account.stop && *account.stop) || account.deadline.hasExpired() ? 1 : 0;
}

// The clock of the low-speed window, in milliseconds.
qint64 nowMs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// Waits between looks at the stop flag and the deadline.
constexpr int kPollMs = 100;
// The longest reply line kept (a SEARCH of a window of messages is far shorter).
constexpr qsizetype kMaxLine = 1 << 20;
// Messages numbered per SEARCH: its reply line stays some tens of kilobytes.
constexpr qint64 kSearchWindow = 5000;

// libcurl calls this with its SSL_CTX before the handshake. Loading into the existing store adds
// the file's authorities to those already there, instead of replacing them. The error queue is
// cleared because OpenSSL keeps it per thread, and a leftover entry could be taken for the failure
// of a later call.
CURLcode addAuthorities(CURL*, void* context, void* user)
{
    const auto& file = *static_cast<const QString*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
    if (X509_STORE_load_file(store, QFile::encodeName(file).constData()) != 1) {
        ERR_clear_error();
        return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
}

// A quoted IMAP string; folder names are plain ASCII here.
QByteArray quoted(const QByteArray& text)
{
    // Escapes the two characters that would otherwise end or alter the string: a"b becomes "a\"b",
    // with the outer quotes included, so callers add none of their own.
    QByteArray out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// Turns a curl code into a sentence for the operator. `detail` may be an empty string but not
// null: it is dereferenced in the fallback, where an empty one gives way to curl's general text
// for the code.
QString describe(CURLcode code, const ImapAccount& account, const char* detail)
{
    const QString where = QStringLiteral("%1:%2").arg(account.host).arg(account.port);
    switch (code) {
    case CURLE_LOGIN_DENIED:
        return QStringLiteral("The mailbox server %1 refused the login of %2.").arg(where, account.userName);
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("The mailbox server %1 could not be reached.").arg(where);
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("The certificate of the mailbox server %1 could not be verified: %2")
            .arg(where, QString::fromUtf8(detail));
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("The certificate authority file %1 could not be loaded.")
            .arg(QDir::toNativeSeparators(account.extraCaFile));
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral("The mailbox server %1 offers no encryption.").arg(where);
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("The mailbox server %1 did not answer in time.").arg(where);
    case CURLE_ABORTED_BY_CALLBACK:
        if (account.deadline.hasExpired())
            return QStringLiteral("The reading of the mailbox at %1 took longer than it may; the rest is read next "
                                  "time.")
                .arg(where);
        return QStringLiteral("The reading of the mailbox at %1 was stopped.").arg(where);
    default:
        break;
    }
    return QStringLiteral("Reading the mailbox at %1 failed: %2")
        .arg(where, QString::fromUtf8(*detail ? detail : curl_easy_strerror(code)));
}

} // namespace

// Works on a sorted copy without duplicates, so the order of the input does not matter: 9, 3, 5,
// 4, 3 becomes 3, 4, 5, 9 and then "3:5,9". An empty list gives an empty string, which is no valid
// IMAP set; fetch() and putAway() return before that can be sent.
QByteArray uidSet(const std::vector<quint32>& uids)
{
    std::vector<quint32> sorted = uids;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QByteArray out;
    for (size_t i = 0; i < sorted.size();) {
        size_t j = i;
        // Compared in 64 bits, because adding 1 to the highest UID, 4294967295, would wrap to 0 in
        // 32 bits.
        while (j + 1 < sorted.size() && quint64(sorted[j + 1]) == quint64(sorted[j]) + 1)
            ++j;
        if (!out.isEmpty())
            out += ',';
        out += QByteArray::number(sorted[i]);
        if (j > i)
            out += ':' + QByteArray::number(sorted[j]);
        i = j + 1;
    }
    return out;
}

ImapMailbox::ImapMailbox(ImapAccount account) : account_(std::move(account))
{
    initCurl();
    curl_ = curl_easy_init();
}

ImapMailbox::~ImapMailbox()
{
    if (!curl_)
        return;
    if (connected_) {
        // A polite goodbye, not waited for; the connection is then shut, so
        // that the library's own goodbye cannot wait on a server that keeps
        // it open.
        const QByteArray logout = 'S' + QByteArray::number(++tag_) + " LOGOUT\r\n";
        size_t sent = 0;
        (void)curl_easy_send(curl_, logout.constData(), size_t(logout.size()), &sent);
        curl_socket_t fd = CURL_SOCKET_BAD;
        if (curl_easy_getinfo(curl_, CURLINFO_ACTIVESOCKET, &fd) == CURLE_OK && fd != CURL_SOCKET_BAD)
            ::shutdown(fd, SHUT_RDWR);
    }
    curl_easy_cleanup(curl_);
}

QString ImapMailbox::where() const
{
    return QStringLiteral("%1:%2").arg(account_.host).arg(account_.port);
}

// With an empty `what` the sentence comes from describe(). A caller that knows more passes its own
// text, and the code remains what other methods test.
Error ImapMailbox::failure(int code, const QString& what) const
{
    return Error::transport(code, what.isEmpty() ? describe(CURLcode(code), account_, "") : what);
}

// Does nothing once connected, so run() can call it before every command. The host name and the
// authority file are checked before libcurl is involved, which gives the operator a precise
// message rather than a general TLS or URL failure.
Status ImapMailbox::connect()
{
    if (connected_)
        return {};
    if (!curl_)
        return Error::transport(CURLE_FAILED_INIT, QStringLiteral("The mail library could not start."));
    if (!isServerName(account_.host.trimmed()))
        return Error::transport(CURLE_URL_MALFORMAT,
                                QStringLiteral("\"%1\" is not a server name or address").arg(account_.host));
    if (!account_.extraCaFile.isEmpty())
        if (Status usable = checkCaFile(account_.extraCaFile); !usable)
            return usable.error();
    QString host = account_.host.trimmed();
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    const bool imaps = account_.security == ImapSecurity::Imaps;
    const QByteArray url =
        QByteArray(imaps ? "imaps://" : "imap://") + host.toUtf8() + ':' + QByteArray::number(account_.port) + '/';
    const QByteArray user = account_.userName.toUtf8();
    const QByteArray password = account_.password.toUtf8();
    char errorBuffer[CURL_ERROR_SIZE] = {};

    CURL* easy = curl_;
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L); // the library logs in; the commands are ours
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "imap,imaps");
    // Never a login in clear: STARTTLS is required, not tried.
    curl_easy_setopt(easy, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!account_.extraCaFile.isEmpty()) {
        // Caching of the authorities is turned off so that addAuthorities works on a store built
        // for this connection. The callback data points into account_, which lives as long as the
        // handle does.
        curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &addAuthorities);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &account_.extraCaFile);
    }
    curl_easy_setopt(easy, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, password.constData());
    // The set-up as a whole (greeting, TLS, login) has the time of one answer.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, long(account_.timeoutSeconds));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, long(account_.lowSpeedBytes));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(account_.timeoutSeconds));
    // At least 1 ms, since libcurl takes 0 as no time limit at all: a deadline that has just
    // passed would otherwise lift the limit.
    if (!account_.deadline.isForever())
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(std::max<qint64>(1, account_.deadline.remainingTime())));
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &connecting);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &account_);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    const CURLcode code = curl_easy_perform(easy);
    // The buffer is on this function's stack while the handle lives on, so it must be detached
    // before returning on either path. The progress callback goes too: from here on wait() watches
    // the stop flag and the deadline.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, nullptr);
    if (code != CURLE_OK)
        return Error::transport(int(code), describe(code, account_, errorBuffer));
    // Set only on success, so a failed set-up is tried again by the next command. Nothing clears
    // it afterwards: once an established connection is lost, reading on takes a new ImapMailbox.
    connected_ = true;
    return {};
}

// Called only after curl_easy_send or curl_easy_recv returned CURLE_AGAIN. That order matters,
// because poll sees the socket alone and not bytes that the TLS layer has already taken from it.
Status ImapMailbox::wait(bool forWriting)
{
    curl_socket_t fd = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(curl_, CURLINFO_ACTIVESOCKET, &fd) != CURLE_OK || fd == CURL_SOCKET_BAD)
        return failure(CURLE_RECV_ERROR, QStringLiteral("The mailbox server %1 closed the connection.").arg(where()));
    for (;;) {
        if (account_.stop && *account_.stop)
            return failure(CURLE_ABORTED_BY_CALLBACK, {});
        if (account_.deadline.hasExpired())
            return failure(CURLE_ABORTED_BY_CALLBACK, {});
        const qint64 now = nowMs();
        const qint64 window = qint64(account_.timeoutSeconds) * 1000;
        // The speed is judged once per window, not continuously. With 60 seconds and 1024 bytes a
        // second, a window needs 61440 bytes. If they all arrive in the first second and silence
        // follows, the first window passes at 60 seconds and the second one fails at about 120.
        if (now - windowStart_ >= window) {
            if (windowBytes_ < qint64(account_.lowSpeedBytes) * account_.timeoutSeconds)
                return failure(CURLE_OPERATION_TIMEDOUT, {});
            windowStart_ = now;
            windowBytes_ = 0;
        }
        pollfd p{fd, short(forWriting ? POLLOUT : POLLIN), 0};
        const int ready = ::poll(&p, 1, kPollMs);
        // An error or hang-up on the socket also counts as ready; the caller's next curl call then
        // reports it. A time-out (0) or an interrupted poll goes round the loop, so the flag and
        // the deadline are looked at about every 100 ms.
        if (ready > 0)
            return {};
        if (ready < 0 && errno != EINTR)
            return failure(CURLE_RECV_ERROR,
                           QStringLiteral("Reading the mailbox at %1 failed: %2").arg(where(), core::errnoText(errno)));
    }
}

// One call may take only part of the bytes, so `at` moves on by what was accepted and the rest is
// offered again.
Status ImapMailbox::send(const QByteArray& bytes)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        size_t sent = 0;
        const CURLcode code = curl_easy_send(curl_, bytes.constData() + at, size_t(bytes.size() - at), &sent);
        if (code == CURLE_AGAIN) {
            if (Status s = wait(true); !s)
                return s;
            continue;
        }
        if (code != CURLE_OK)
            return failure(int(code), {});
        at += qsizetype(sent);
    }
    return {};
}

// Returns as soon as some bytes are there, at most `size` and never 0: an empty read means that
// the server closed the connection and becomes an error. Both byte counts are kept here, so
// literals that are dropped still count as progress in the low-speed window.
Result<qsizetype> ImapMailbox::receive(char* buffer, qsizetype size)
{
    for (;;) {
        size_t got = 0;
        const CURLcode code = curl_easy_recv(curl_, buffer, size_t(size), &got);
        if (code == CURLE_AGAIN) {
            if (Status s = wait(false); !s)
                return s.error();
            continue;
        }
        if (code != CURLE_OK)
            return failure(int(code), {});
        if (got == 0)
            return failure(CURLE_RECV_ERROR,
                           QStringLiteral("The mailbox server %1 closed the connection.").arg(where()));
        received_ += qint64(got);
        windowBytes_ += qint64(got);
        return qsizetype(got);
    }
}

Status ImapMailbox::receiveMore()
{
    char buffer[64 * 1024];
    auto got = receive(buffer, sizeof buffer);
    if (!got)
        return got.error();
    in_.append(buffer, *got);
    return {};
}

Result<QByteArray> ImapMailbox::readLine()
{
    qsizetype searched = 0;
    for (;;) {
        // The search resumes one byte before the new data, because a line end may be split between
        // two reads. With "* OK\r" held, searched is 5; after "\n" arrives the search starts at 4
        // and finds the pair there.
        const qsizetype end = in_.indexOf("\r\n", std::max<qsizetype>(0, searched - 1));
        if (end >= 0) {
            QByteArray line = in_.left(end);
            in_.remove(0, end + 2);
            return line;
        }
        searched = in_.size();
        // Checked only when no line end was found, so this bounds an unfinished line. Without it a
        // server that never ends its line would fill memory.
        if (in_.size() > kMaxLine)
            return failure(CURLE_WEIRD_SERVER_REPLY,
                           QStringLiteral("The mailbox server %1 sent a reply line longer than %2 bytes.")
                               .arg(where())
                               .arg(kMaxLine));
        if (Status s = receiveMore(); !s)
            return s.error();
    }
}

Status ImapMailbox::readLiteral(qint64 size, QByteArray* into)
{
    // What was received already, then straight from the connection: a
    // dropped literal is never held, a kept one is held once.
    const qint64 buffered = std::min<qint64>(size, in_.size());
    // A null `into` drops the literal, but its bytes must still be read, or the next readLine()
    // would take message text for a reply. run() passes a target only for sizes within its caps,
    // which also bounds this reserve.
    if (into) {
        into->reserve(qsizetype(size));
        into->append(in_.constData(), qsizetype(buffered));
    }
    in_.remove(0, qsizetype(buffered));
    char buffer[64 * 1024];
    for (qint64 left = size - buffered; left > 0;) {
        // Never asks for more than is left, because what follows the literal belongs to in_ and
        // this buffer has no way back there. For a literal of 100000 bytes with 30000 already in
        // in_, the reads are limited to 65536 and then, if that came in full, to 4464.
        auto got = receive(buffer, qsizetype(std::min<qint64>(left, sizeof buffer)));
        if (!got)
            return got.error();
        if (into)
            into->append(buffer, *got);
        left -= *got;
    }
    return {};
}

Result<std::vector<ImapMailbox::Untagged>> ImapMailbox::run(const QByteArray& command, qint64 literalCap,
                                                            qint64 keepCap)
{
    if (Status s = connect(); !s)
        return s.error();
    const QByteArray tag = 'S' + QByteArray::number(++tag_);
    // The trailing space is part of the match, so that S1 is not taken for the start of S12.
    const QByteArray tagged = tag + ' ';
    // Each command starts a new window; otherwise the time the caller spent between two commands
    // would count as a slow server.
    windowStart_ = nowMs();
    windowBytes_ = 0;
    if (Status s = send(tag + ' ' + command + "\r\n"); !s)
        return s.error();
    std::vector<Untagged> replies;
    qint64 kept = 0;
    for (;;) {
        auto line = readLine();
        if (!line)
            return line.error();
        if (line->startsWith(tagged)) {
            const QByteArray status = line->mid(tagged.size());
            // Any other completion, NO or BAD, becomes CURLE_QUOTE_ERROR. select() and putAway()
            // rely on that code to tell a refused command, after which the connection is still
            // usable, from a broken connection.
            if (status.startsWith("OK"))
                return replies;
            return failure(CURLE_QUOTE_ERROR,
                           QStringLiteral("The mailbox server %1 refused %2: %3")
                               .arg(where(), QString::fromLatin1(command).section(QLatin1Char(' '), 0, 1),
                                    QString::fromUtf8(status.left(200)).simplified()));
        }
        if (line->startsWith("+"))
            return failure(CURLE_WEIRD_SERVER_REPLY,
                           QStringLiteral("The mailbox server %1 asked for more than was sent.").arg(where()));
        // Joins the pieces of a reply around its literals. "* 3 FETCH (UID 17 BODY[] {5}", five
        // bytes and ")" give the text "* 3 FETCH (UID 17 BODY[] {5})" and one entry in each of the
        // three lists, which must stay the same length.
        Untagged reply;
        QByteArray text = std::move(*line);
        kept += text.size();
        // A line ending in {n} goes on after n bytes of literal.
        for (;;) {
            reply.text += text;
            qint64 size = -1;
            if (text.endsWith('}')) {
                const qsizetype open = text.lastIndexOf('{');
                bool ok = false;
                if (open >= 0)
                    size = text.mid(open + 1, text.size() - open - 2).toLongLong(&ok);
                if (!ok || size < 0)
                    size = -1;
            }
            if (size < 0)
                break;
            // `kept` includes the reply lines as well as the literals, so `keepCap` has to leave
            // room for both. A dropped literal adds nothing to it.
            const bool keep = size <= literalCap && kept + size <= keepCap;
            QByteArray literal;
            if (Status s = readLiteral(size, keep ? &literal : nullptr); !s)
                return s.error();
            kept += keep ? size : 0;
            reply.literals.push_back(std::move(literal));
            reply.dropped.push_back(!keep);
            reply.sizes.push_back(size);
            auto rest = readLine();
            if (!rest)
                return rest.error();
            text = std::move(*rest);
            kept += text.size();
        }
        if (kept > keepCap + kMaxLine)
            return failure(CURLE_FILESIZE_EXCEEDED,
                           QStringLiteral("The mailbox server %1 sent more than was asked for.").arg(where()));
        replies.push_back(std::move(reply));
    }
}

Status ImapMailbox::select()
{
    // The folder is opened once per object, and exists_ keeps the count given at that moment.
    if (selected_)
        return {};
    auto reply = run("SELECT " + quoted(account_.folder.toUtf8()));
    if (!reply) {
        if (reply.error().is(ErrorKind::Transport, CURLE_QUOTE_ERROR))
            return failure(CURLE_QUOTE_ERROR,
                           QStringLiteral("The folder %1 could not be opened at %2.").arg(account_.folder, where()));
        return reply.error();
    }
    for (const Untagged& line : *reply) {
        // * 42 EXISTS
        const QList<QByteArray> words = line.text.split(' ');
        bool ok = false;
        if (words.size() == 3 && words[0] == "*" && words[2].toUpper() == "EXISTS") {
            const qint64 n = words[1].toLongLong(&ok);
            if (ok && n >= 0)
                exists_ = n;
        }
    }
    selected_ = true;
    return {};
}

Result<std::vector<quint32>> ImapMailbox::unhandled()
{
    if (Status s = select(); !s)
        return s.error();
    // The messages are searched by number a window at a time, whatever their
    // UIDs: a folder's UIDs may start anywhere up to 2^32 - 1.
    std::vector<quint32> uids;
    // `range` is either empty or ends in a space, as it is joined directly to the next word: "UID
    // SEARCH 1:5000 UNKEYWORD ...". A reply without results leaves one empty word, which fails the
    // conversion and is skipped.
    const auto search = [this, &uids](const QByteArray& range) -> Status {
        auto reply = run("UID SEARCH " + range + "UNKEYWORD " + kDoneKeyword, 0, 16 * kMaxLine);
        if (!reply)
            return reply.error();
        for (const Untagged& line : *reply) {
            if (!line.text.startsWith("* SEARCH"))
                continue;
            for (const QByteArray& word : line.text.mid(8).simplified().split(' ')) {
                bool ok = false;
                const quint32 uid = word.toUInt(&ok);
                if (ok && uid > 0)
                    uids.push_back(uid);
            }
        }
        return {};
    };
    // Without a count from SELECT there are no windows to form, so one search covers the whole
    // folder; the loop below then does not run. With 12000 messages it asks for 1:5000, 5001:10000
    // and 10001:12000, and with none it asks nothing.
    if (exists_ < 0) {
        if (Status s = search({}); !s)
            return s.error();
    }
    for (qint64 first = 1; first <= exists_; first += kSearchWindow) {
        const qint64 last = std::min(exists_, first + kSearchWindow - 1);
        if (Status s = search(QByteArray::number(first) + ':' + QByteArray::number(last) + ' '); !s)
            return s.error();
    }
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    return uids;
}

namespace {

// The number after `name` in a FETCH reply's text: "UID 17", "RFC822.SIZE 900"; -1 when none.
qint64 fetchNumber(const QByteArray& text, const char* name)
{
    const QByteArray key = QByteArray(name) + ' ';
    const qsizetype open = text.indexOf('(');
    for (qsizetype at = text.indexOf(key, open); at > 0; at = text.indexOf(key, at + 1)) {
        const char before = text.at(at - 1);
        if (before != '(' && before != ' ')
            continue;
        qsizetype end = at + key.size();
        while (end < text.size() && text.at(end) >= '0' && text.at(end) <= '9')
            ++end;
        bool ok = false;
        const qint64 n = text.mid(at + key.size(), end - at - key.size()).toLongLong(&ok);
        return ok ? n : -1;
    }
    return -1;
}

} // namespace

// `uids` must be ascending, as unhandled() returns them, because replies are checked against it by
// binary search. Asking for sizes first keeps texts over the cap from being requested at all, and
// BODY.PEEK leaves the messages' \Seen flag as it was.
Result<std::vector<FetchedMessage>> ImapMailbox::fetch(const std::vector<quint32>& uids)
{
    std::vector<FetchedMessage> out;
    if (uids.empty())
        return out;
    if (Status s = select(); !s)
        return s.error();
    auto sizes = run("UID FETCH " + uidSet(uids) + " (UID RFC822.SIZE)", 0, 16 * kMaxLine);
    if (!sizes)
        return sizes.error();
    for (const Untagged& line : *sizes) {
        const qint64 uid = fetchNumber(line.text, "UID");
        const qint64 size = fetchNumber(line.text, "RFC822.SIZE");
        // A server may send FETCH lines nobody asked for, such as flag changes. Those lacking a
        // UID or a size, or naming another message, are passed over, and a repeated UID counts
        // once.
        if (uid <= 0 || uid > qint64(std::numeric_limits<quint32>::max()) || size < 0 ||
            !std::binary_search(uids.begin(), uids.end(), quint32(uid)))
            continue;
        if (std::any_of(out.begin(), out.end(), [uid](const FetchedMessage& m) { return m.uid == quint32(uid); }))
            continue;
        FetchedMessage m;
        m.uid = quint32(uid);
        m.size = size;
        m.tooLarge = size > account_.maxMessageBytes;
        out.push_back(std::move(m));
    }
    std::sort(out.begin(), out.end(), [](const FetchedMessage& a, const FetchedMessage& b) { return a.uid < b.uid; });
    std::vector<quint32> wanted;
    qint64 total = 0;
    for (const FetchedMessage& m : out) {
        if (!m.tooLarge) {
            wanted.push_back(m.uid);
            total += m.size;
        }
    }
    if (wanted.empty())
        return out;
    // Whatever the sizes said, no text over the cap is kept, and no more in
    // all than they add up to (and one message's worth for a size given short).
    auto texts = run("UID FETCH " + uidSet(wanted) + " (UID BODY.PEEK[])", account_.maxMessageBytes,
                     total + account_.maxMessageBytes);
    if (!texts)
        return texts.error();
    for (Untagged& line : *texts) {
        // The UID is found whether it comes before or after the text, since run() joins both parts
        // of the line. The message itself is not in line.text, so nothing written in it can pass
        // for a UID.
        const qint64 uid = fetchNumber(line.text, "UID");
        if (line.literals.empty())
            continue;
        for (FetchedMessage& m : out) {
            if (qint64(m.uid) != uid || m.tooLarge || !m.text.isEmpty())
                continue;
            if (line.dropped.front()) {
                m.tooLarge = true; // the size given was short of the text sent
                m.size = line.sizes.front();
            } else
                m.text = std::move(line.literals.front());
            break;
        }
    }
    return out;
}

Result<QByteArray> ImapMailbox::serverFolderName(const QString& path)
{
    // Asked once and then kept. "/" is set before the reply is read and stays when the server
    // names no delimiter: in * LIST () NIL "" the first quote has no character and closing quote
    // after it. With "." as the delimiter, Done/Old becomes "Done.Old", quoted.
    if (delimiter_.isEmpty()) {
        auto reply = run("LIST \"\" \"\"");
        if (!reply)
            return reply.error();
        // * LIST (\Noselect) "." ""
        delimiter_ = "/";
        for (const Untagged& line : *reply) {
            if (!line.text.startsWith("* LIST "))
                continue;
            const qsizetype open = line.text.indexOf('"', line.text.indexOf(')'));
            if (open > 0 && open + 2 < line.text.size() && line.text.at(open + 2) == '"')
                delimiter_ = QByteArray(1, line.text.at(open + 1));
            break;
        }
    }
    QByteArray name = path.toUtf8();
    name.replace('/', delimiter_);
    return quoted(name);
}

// Tries the move first and falls back to flags only when the server refuses a step; any other
// error is returned at once. An empty list reports Moved without contacting the server.
Result<PutAway> ImapMailbox::putAway(const std::vector<quint32>& uids, const QString& doneFolder)
{
    if (uids.empty())
        return PutAway::Moved;
    const QByteArray set = uidSet(uids);
    if (Status s = select(); !s)
        return s.error();
    if (!doneFolder.isEmpty()) {
        auto folder = serverFolderName(doneFolder);
        if (!folder)
            return folder.error();
        // Remembered without the folder's name, so one object must be given the same `doneFolder`
        // in every call.
        if (!doneFolderExists_) {
            auto listed = run("LIST \"\" " + *folder);
            if (!listed)
                return listed.error();
            doneFolderExists_ = std::any_of(listed->begin(), listed->end(),
                                            [](const Untagged& line) { return line.text.startsWith("* LIST "); });
        }
        if (!doneFolderExists_) {
            auto made = run("CREATE " + *folder);
            // A refused CREATE is not an error here: the flag stays false, the move is skipped and
            // the messages are flagged instead.
            if (made)
                doneFolderExists_ = true;
            else if (!made.error().is(ErrorKind::Transport, CURLE_QUOTE_ERROR))
                return made.error();
        }
        if (doneFolderExists_) {
            auto moved = run("UID MOVE " + set + ' ' + *folder);
            if (moved)
                return PutAway::Moved;
            if (!moved.error().is(ErrorKind::Transport, CURLE_QUOTE_ERROR))
                return moved.error();
        }
    }
    // The keyword is what keeps these messages out of the next unhandled(), whose search asks for
    // UNKEYWORD with the same name; \Seen alone would not do that.
    auto flagged = run("UID STORE " + set + " +FLAGS.SILENT (\\Seen " + kDoneKeyword + ')');
    if (!flagged)
        return flagged.error();
    return PutAway::Flagged;
}

} // namespace sollerin::mail
