/*
 * Gives mail client tests two throwaway IMAP servers, each living exactly as long as its object.
 * Both constructors have a script write certificates into a private temporary directory; a setup
 * that fails leaves running() false and a reason in whyNot(), so a test asks those before using a
 * port. ImapTestServer drives a separate process and exchanges mail with it through files.
 * HostileImapServer answers inside the test process, with one thread accepting connections and one
 * more for each connection, and keeps its folder state and command log behind a mutex.
 */
#pragma once
// A Dovecot IMAP server on 127.0.0.1 for one test: its own configuration,
// user, maildir and certificate (from make_certs.sh, so the client is given
// the test CA), IMAPS and STARTTLS on free ports. Messages are put into the
// maildir as files.
//
// And a hostile one: an IMAPS server of the test's own that tells lies
// about its messages and sends as slowly as it is told to.
#include <openssl/ssl.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace sollerin::testing {

// The constructor blocks until the server accepts connections or is given up. From then on the
// maildir is the meeting point: deliver() puts files in, and messages() shows where the server has
// left them.
class ImapTestServer {
public:
    static constexpr const char* kDovecot = "/usr/sbin/dovecot";
    static QString user() { return QStringLiteral("bounce"); }
    static QString password() { return QStringLiteral("mailbox-secret"); }

    explicit ImapTestServer(const QString& certScript)
    {
        if (!QFile::exists(QLatin1String(kDovecot))) {
            whyNot_ = QStringLiteral("dovecot is not installed");
            return;
        }
        // The script gets the temporary directory as its argument and has to leave server.pem,
        // server.key and ca.pem there: the configuration below names the first two, caFile() the
        // third.
        QProcess certs;
        certs.start(QStringLiteral("/bin/sh"), {certScript, dir_.path()});
        certs.waitForFinished(60000);
        if (certs.exitCode() != 0) {
            whyNot_ = QString::fromUtf8(certs.readAllStandardError());
            return;
        }
        // Dovecot runs no login or mail process as root: under root the mail
        // belongs to its own user, otherwise to whoever runs the test.
        const bool root = geteuid() == 0;
        // NOLINTBEGIN(concurrency-mt-unsafe): read once, before the server starts its thread
        const passwd* mailUser = root ? getpwnam("dovecot") : getpwuid(geteuid());
        const passwd* loginUser = root ? getpwnam("dovenull") : mailUser;
        // NOLINTEND(concurrency-mt-unsafe)
        if (!mailUser || !loginUser) {
            whyNot_ = QStringLiteral("no user for the mail processes");
            return;
        }
        uid_ = mailUser->pw_uid;
        gid_ = mailUser->pw_gid;
        const QString mailName = QString::fromLocal8Bit(mailUser->pw_name);
        const QString loginName = QString::fromLocal8Bit(loginUser->pw_name);
        imapPort_ = freePort();
        imapsPort_ = freePort();
        QDir(dir_.path()).mkpath(QStringLiteral("run"));
        // A maildir needs all three subdirectories; mkpath also creates the mail directory above
        // them.
        for (const char* sub : {"cur", "new", "tmp"})
            QDir(maildir()).mkpath(QLatin1String(sub));
        // One passwd-file line. The fields after the password stay empty because the static userdb
        // in the configuration supplies uid, gid and home.
        write(QStringLiteral("passwd"),
              (user() + QStringLiteral(":{PLAIN}") + password() + QStringLiteral("::::::\n")).toUtf8());
        const QString d = dir_.path();
        // The three-string arg() fills %1 to %3 in one pass; each later arg() fills the lowest
        // number still left, so their order must follow %4 to %8. The uid is passed twice, once
        // for first_valid_uid, as Dovecot refuses mail users below that, and once for the userdb.
        // The empty chroot settings let the services start without root rights.
        write(QStringLiteral("dovecot.conf"), QStringLiteral(R"(base_dir = %1/run
state_dir = %1/run
listen = 127.0.0.1
protocols = imap
default_internal_user = %2
default_internal_group = %2
default_login_user = %3
first_valid_uid = %4
ssl = required
ssl_cert = <%1/server.pem
ssl_key = <%1/server.key
mail_location = maildir:%1/mail
log_path = %1/dovecot.log
disable_plaintext_auth = yes
auth_mechanisms = plain
passdb {
  driver = passwd-file
  args = %1/passwd
}
userdb {
  driver = static
  args = uid=%5 gid=%6 home=%1/home
}
service anvil {
  chroot =
}
service imap-login {
  chroot =
  inet_listener imap {
    address = 127.0.0.1
    port = %7
  }
  inet_listener imaps {
    address = 127.0.0.1
    port = %8
    ssl = yes
  }
}
)")
                                                  .arg(d, mailName, loginName)
                                                  .arg(uid_)
                                                  .arg(uid_)
                                                  .arg(gid_)
                                                  .arg(imapPort_)
                                                  .arg(imapsPort_)
                                                  .toUtf8());
        // Has to come before the start, so that the mail processes can already write to the
        // maildir when the first client logs in.
        handOver();
        // Puts standard error into readAll(), from which the failure message below is built.
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // -F keeps Dovecot in the foreground. Otherwise it would detach, and process_ would no
        // longer stand for the running server.
        process_.start(QLatin1String(kDovecot),
                       {QStringLiteral("-F"), QStringLiteral("-c"), d + QStringLiteral("/dovecot.conf")});
        // Up to 100 rounds with a sleep of 50 ms, so about five seconds for both ports to open.
        for (int i = 0; i < 100 && !(listening(imapsPort_) && listening(imapPort_)); ++i) {
            if (process_.state() == QProcess::NotRunning)
                break;
            QThread::msleep(50);
        }
        if (!listening(imapsPort_)) {
            whyNot_ = QStringLiteral("dovecot did not start: ") + QString::fromUtf8(process_.readAll()) + log();
            return;
        }
        running_ = true;
    }
    ~ImapTestServer()
    {
        // terminate() lets Dovecot take down its own child processes; kill() is the fallback after
        // ten seconds.
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(10000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
    }
    ImapTestServer(const ImapTestServer&) = delete;
    ImapTestServer& operator=(const ImapTestServer&) = delete;

    bool running() const { return running_; }
    QString whyNot() const { return whyNot_; }
    int imapsPort() const { return imapsPort_; }
    int imapPort() const { return imapPort_; }
    QString caFile() const { return dir_.filePath(QStringLiteral("ca.pem")); }
    QString maildir() const { return dir_.filePath(QStringLiteral("mail")); }
    QString log() const
    {
        QFile file(dir_.filePath(QStringLiteral("dovecot.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // A new message in the inbox, as a mail server would leave it.
    void deliver(const QString& name, const QByteArray& message)
    {
        // The name is used as the file name as it stands, so a second delivery under the same name
        // replaces the first while that is still in new.
        const QString path = maildir() + QStringLiteral("/new/") + name;
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(message);
        // Closing flushes the buffered bytes to disk; the ownership is set afterwards, when the
        // file is complete.
        file.close();
        handOver();
    }

    // The message files of a folder ("" for the inbox; levels joined by ".").
    QStringList messages(const QString& folder = {}) const
    {
        // Subfolders lie beside the inbox as directories with a leading dot: "Archive.Old" is
        // mail/.Archive.Old. A folder that does not exist gives an empty list. Both new and cur
        // are read because a server moves a message from one to the other once a client has seen
        // it.
        const QString base = folder.isEmpty() ? maildir() : maildir() + QStringLiteral("/.") + folder;
        QStringList names;
        for (const char* sub : {"/new", "/cur"})
            names += QDir(base + QLatin1String(sub)).entryList(QDir::Files);
        return names;
    }

private:
    // Binds to port 0, so the kernel picks an unused port, and reads the choice back with
    // getsockname. Returns 0 if either call fails.
    static int freePort()
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        int port = 0;
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0)
            port = ntohs(a.sin_port);
        ::close(s);
        return port;
    }
    // Tries a real connection and drops it at once; only success or refusal matters.
    static bool listening(int port)
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        return ok;
    }
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(dir_.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
    // The mail folder belongs to the mail processes' user.
    void handOver()
    {
        // The iterator below yields only what is inside the maildir, so the maildir itself is
        // changed here. The chown results are ignored: without root the files already belong to
        // the right user. The final chmod is needed because QTemporaryDir creates its directory
        // for the owner alone, and the server's other users must be able to pass through it.
        const QByteArray top = QFile::encodeName(maildir());
        (void)::chown(top.constData(), uid_, gid_);
        (void)::chown(QFile::encodeName(dir_.path()).constData(), uid_, gid_);
        // Hidden is needed because the subfolders' names start with a dot.
        QDirIterator it(maildir(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            (void)::chown(QFile::encodeName(it.next()).constData(), uid_, gid_);
        ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
    }

    // Declared before process_ and so destroyed after it: the directory is not deleted under a
    // running server.
    QTemporaryDir dir_;
    QProcess process_;
    QString whyNot_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    int imapPort_ = 0;
    int imapsPort_ = 0;
    bool running_ = false;
};

// An IMAPS server on 127.0.0.1 that serves a script: messages with the
// sizes it claims and the bytes it sends (a text longer than it said, or a
// filler of any length), a next UID of its choosing, and a drip of a few
// bytes a second from its greeting or from the first message text on.
class HostileImapServer {
public:
    // The two sizes are independent. With a text of 10 bytes, a claimedSize of 100 and a sentSize
    // of 5000, the client is told 100 but receives 5000 bytes, the text and 4990 of filler. A
    // sentSize below the text's length has no effect.
    struct Message {
        quint32 uid = 0;
        QByteArray text;
        qint64 claimedSize = -1; // RFC822.SIZE; -1: the size sent
        qint64 sentSize = -1; // the text, then filler up to this; -1: the text alone
    };
    enum class Drip {
        Never,
        FromGreeting,
        FromMessageText
    };
    struct Script {
        std::vector<Message> messages;
        quint64 uidNext = 0; // 0: one past the last UID
        Drip drip = Drip::Never;
        // Must be above zero, as put() divides by it: 2 gives a pause of 500000 microseconds after
        // each byte.
        int dripBytesPerSecond = 2;
    };

    HostileImapServer(const QString& certScript, Script script) : script_(std::move(script))
    {
        ::signal(SIGPIPE, SIG_IGN); // a client that hangs up ends its session, not the test
        QProcess certs;
        certs.start(QStringLiteral("/bin/sh"), {certScript, dir_.path()});
        certs.waitForFinished(60000);
        context_ = SSL_CTX_new(TLS_server_method());
        if (certs.exitCode() != 0 || !context_ ||
            SSL_CTX_use_certificate_chain_file(
                context_, QFile::encodeName(dir_.filePath(QStringLiteral("server.pem"))).constData()) != 1 ||
            SSL_CTX_use_PrivateKey_file(context_,
                                        QFile::encodeName(dir_.filePath(QStringLiteral("server.key"))).constData(),
                                        SSL_FILETYPE_PEM) != 1) {
            whyNot_ = QStringLiteral("no server certificate: ") + QString::fromUtf8(certs.readAllStandardError());
            return;
        }
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
            whyNot_ = QStringLiteral("cannot listen on 127.0.0.1");
            return;
        }
        // Set only after every step that can fail, because running() tests nothing but this port.
        port_ = ntohs(a.sin_port);
        for (const Message& m : script_.messages)
            live_.push_back(m.uid);
        // Started last: the thread uses the listener, and its sessions use the script and live_,
        // which is filled above without the lock because no other thread exists yet.
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    // The order matters. Joining the acceptor first means no session can be added any more; the
    // shutdown then wakes sessions blocked in a read, and only after they are joined can the
    // listener and the context they use be released.
    ~HostileImapServer()
    {
        stop_ = true;
        if (acceptor_.joinable())
            acceptor_.join();
        {
            // Sockets are shut down but not closed here, since each session closes its own. The
            // lock ends with this block because a finishing session needs it, and joining while
            // holding it would deadlock.
            std::lock_guard lock(mutex_);
            for (int fd : open_)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& t : sessions_)
            t.join();
        if (listener_ >= 0)
            ::close(listener_);
        if (context_)
            SSL_CTX_free(context_);
    }
    HostileImapServer(const HostileImapServer&) = delete;
    HostileImapServer& operator=(const HostileImapServer&) = delete;

    bool running() const { return port_ > 0; }
    QString whyNot() const { return whyNot_; }
    int port() const { return port_; }
    QString caFile() const { return dir_.filePath(QStringLiteral("ca.pem")); }
    // The commands received, without their tags.
    QList<QByteArray> commands() const
    {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    // Counts commands that contain the part, each once however often it occurs. The match is
    // case-sensitive against the line as the client sent it.
    int count(const QByteArray& part) const
    {
        int n = 0;
        for (const QByteArray& c : commands())
            n += c.contains(part) ? 1 : 0;
        return n;
    }
    // Bytes of message text sent.
    qint64 textSent() const { return textSent_; }
    // The UIDs moved or flagged as handled.
    std::set<quint64> putAway() const
    {
        std::lock_guard lock(mutex_);
        return putAway_;
    }

private:
    void acceptLoop()
    {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            // The 100 ms timeout lets the loop notice stop_ even when no client connects.
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                continue;
            // The socket is listed before its thread starts, so serve() finds it there when it
            // removes it. The lock keeps sessions that end meanwhile from changing open_.
            std::lock_guard lock(mutex_);
            open_.push_back(fd);
            sessions_.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Writes all of `bytes`, dripped when the script says so from here on.
    bool put(SSL* ssl, const QByteArray& bytes, bool drip)
    {
        if (!drip)
            return SSL_write(ssl, bytes.constData(), int(bytes.size())) == int(bytes.size());
        // Each byte goes out as a write of its own. stop_ is checked before each one, so the
        // destructor waits for one pause at most, not for the whole text.
        for (char c : bytes) {
            if (stop_ || SSL_write(ssl, &c, 1) != 1)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(1000000 / script_.dripBytesPerSecond));
        }
        return true;
    }

    // Words `from` to `to` (-1: the last) of a command line.
    static QByteArray words(const QByteArray& line, int from, int to = -1)
    {
        // Positions count from 0, and one past the end gives an empty result. For "a1 UID FETCH
        // 3", words 0 to 0 are "a1" and words from 1 are "UID FETCH 3".
        const QList<QByteArray> all = line.split(' ');
        QList<QByteArray> picked;
        for (int i = from; i < all.size() && (to < 0 || i <= to); ++i)
            picked << all[i];
        return picked.join(' ');
    }

    // "1:3,7,9:*" holds `n`; `star` is what "*" stands for.
    static bool inSet(const QByteArray& set, quint64 n, quint64 star)
    {
        for (const QByteArray& part : set.split(',')) {
            const QList<QByteArray> ends = part.split(':');
            const auto value = [star](const QByteArray& v) { return v == "*" ? star : v.toULongLong(); };
            // A part without a colon has a single end, so first() and last() are the same word and
            // "7" means 7 to 7.
            quint64 low = value(ends.first()), high = value(ends.last());
            // IMAP ranges may be written backwards: "9:*" with a star of 7 becomes 7 to 9 and so
            // still holds 7.
            if (low > high)
                std::swap(low, high);
            if (n >= low && n <= high)
                return true;
        }
        return false;
    }

    // Runs one connection on its own thread, from the TLS handshake until the client leaves, a
    // write fails or the server stops. It owns the socket and closes it at the end.
    void serve(int fd)
    {
        SSL* ssl = SSL_new(context_);
        SSL_set_fd(ssl, fd);
        // Kept per connection and handed to answer() by reference, which may switch it on for the
        // rest of the session.
        bool dripping = script_.drip == Drip::FromGreeting;
        if (SSL_accept(ssl) == 1 && put(ssl, "* OK [CAPABILITY IMAP4rev1 MOVE] ready\r\n", dripping)) {
            QByteArray in;
            char buffer[4096];
            for (bool open = true; open && !stop_;) {
                // One read may bring half a line or several lines. More is read only when no
                // complete line is left, so commands sent together are answered one by one.
                const qsizetype end = in.indexOf("\r\n");
                if (end < 0) {
                    const int n = SSL_read(ssl, buffer, sizeof buffer);
                    if (n <= 0)
                        break;
                    in.append(buffer, n);
                    continue;
                }
                const QByteArray line = in.left(end);
                in.remove(0, end + 2);
                const QByteArray tag = words(line, 0, 0);
                const QByteArray command = words(line, 1);
                {
                    // Logged before the answer goes out: a client that has its reply can rely on
                    // the command being in commands().
                    std::lock_guard lock(mutex_);
                    commands_ << command;
                }
                open = answer(ssl, tag, command, dripping);
            }
        }
        SSL_free(ssl);
        // SSL_free leaves the socket open. Removing it from the list and closing it under one lock
        // keeps the destructor from shutting down a number that the system has already given to
        // something else.
        std::lock_guard lock(mutex_);
        open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
        ::close(fd);
    }

    // Returns whether the session goes on: false after LOGOUT or a failed write, but true after a
    // BAD reply.
    bool answer(SSL* ssl, const QByteArray& tag, const QByteArray& command, bool& dripping)
    {
        const QByteArray verb = words(command, 0, 0).toUpper();
        const QByteArray ok = tag + " OK done\r\n";
        // The highest UID in the whole script, moved messages included, so it does not fall after
        // a MOVE. It stands for "*" in UID sets.
        quint64 last = 0;
        for (const Message& m : script_.messages)
            last = std::max<quint64>(last, m.uid);
        std::vector<quint64> live;
        std::set<quint64> done;
        {
            // Copies the state, so that a slow FETCH or SEARCH reply is written without holding
            // the lock.
            std::lock_guard lock(mutex_);
            live = live_;
            done = putAway_;
        }
        if (verb == "CAPABILITY")
            return put(ssl, "* CAPABILITY IMAP4rev1 MOVE\r\n" + ok, dripping);
        if (verb == "LOGIN" || verb == "NOOP" || verb == "CREATE")
            return put(ssl, ok, dripping);
        if (verb == "LOGOUT") {
            put(ssl, "* BYE\r\n" + ok, dripping);
            return false;
        }
        // Without a scripted value, UIDs 3 and 8 give a UIDNEXT of 9. The UIDVALIDITY is constant,
        // so UIDs a client remembers stay valid on its next connection.
        if (verb == "SELECT" || verb == "EXAMINE")
            return put(ssl,
                       "* " + QByteArray::number(qulonglong(live.size())) +
                           " EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n"
                           "* OK [UIDNEXT " +
                           QByteArray::number(script_.uidNext ? script_.uidNext : last + 1) + "] ok\r\n" + ok,
                       dripping);
        if (verb == "LIST") {
            // LIST "" "" asks only for the hierarchy separator. Other names are echoed back as an
            // existing folder, so a client finds whichever folder it asks for.
            const QByteArray name = words(command, 2);
            return put(ssl,
                       (name == "\"\"" ? QByteArray("* LIST (\\Noselect) \"/\" \"\"") : "* LIST () \"/\" " + name) +
                           "\r\n" + ok,
                       dripping);
        }
        if (verb != "UID")
            return put(ssl, tag + " BAD not here\r\n", dripping);
        const QByteArray what = words(command, 1, 1).toUpper();
        const QByteArray set = words(command, 2, 2);
        if (what == "SEARCH") {
            // UID SEARCH [sequence-set] UNKEYWORD $SollerinDone
            const bool numbered = !set.isEmpty() && set.toUpper() != "UNKEYWORD";
            // The set holds sequence numbers, while the reply holds UIDs: with live UIDs 5, 8 and
            // 9, the set 2:* yields 8 and 9. Messages already put away are left out.
            QByteArray reply = "* SEARCH";
            for (size_t i = 0; i < live.size(); ++i)
                if ((!numbered || inSet(set, i + 1, live.size())) && !done.count(live[i]))
                    reply += ' ' + QByteArray::number(live[i]);
            return put(ssl, reply + "\r\n" + ok, dripping);
        }
        if (what == "STORE" || what == "MOVE") {
            // The state changes before the OK is sent, so a client that has the OK finds its UIDs
            // in putAway(). The flags of a STORE are not looked at. STORE leaves the message in
            // the folder; MOVE also takes it out, which shifts the sequence numbers after it.
            std::lock_guard lock(mutex_);
            for (quint64 uid : live)
                if (inSet(set, uid, last))
                    putAway_.insert(uid);
            if (what == "MOVE")
                live_.erase(
                    std::remove_if(live_.begin(), live_.end(), [&](quint64 uid) { return inSet(set, uid, last); }),
                    live_.end());
            return put(ssl, ok, dripping);
        }
        if (what != "FETCH")
            return put(ssl, tag + " BAD not here\r\n", dripping);
        // Taken up to the end of the line, because a list of items contains spaces.
        const QByteArray items = words(command, 3).toUpper();
        for (size_t i = 0; i < live.size(); ++i) {
            const Message* m = nullptr;
            for (const Message& candidate : script_.messages)
                if (candidate.uid == live[i])
                    m = &candidate;
            if (!m || !inSet(set, m->uid, last))
                continue;
            // The number of bytes really sent: filler can lengthen the text, but nothing shortens
            // it.
            const qint64 sent = std::max<qint64>(m->sentSize, m->text.size());
            QByteArray head =
                "* " + QByteArray::number(qulonglong(i) + 1) + " FETCH (UID " + QByteArray::number(m->uid);
            if (items.contains("RFC822.SIZE"))
                head += " RFC822.SIZE " + QByteArray::number(m->claimedSize >= 0 ? m->claimedSize : sent);
            if (!items.contains("BODY")) {
                if (!put(ssl, head + ")\r\n", dripping))
                    return false;
                continue;
            }
            // The literal's length has to be the sent size, not the claimed one. With any other
            // number the client would lose its place in the stream and take message bytes for
            // protocol, or the reverse.
            if (!put(ssl, head + " BODY[] {" + QByteArray::number(sent) + "}\r\n", dripping))
                return false;
            // Switched on after the literal's header, so the client already knows the length it is
            // waiting for. It stays on for later replies of this connection.
            dripping = dripping || script_.drip == Drip::FromMessageText;
            if (!put(ssl, m->text, dripping))
                return false;
            textSent_ += m->text.size();
            const QByteArray filler = QByteArray(1022, 'x') + "\r\n";
            // Sends the filler in chunks of up to 65536 bytes, so a huge message is never held in
            // memory whole: 70000 bytes go out as 65536 and 4464.
            for (qint64 left = sent - m->text.size(); left > 0;) {
                const qint64 n = std::min<qint64>(left, 64 * filler.size());
                QByteArray chunk = filler.repeated(64).left(n);
                if (!put(ssl, chunk, dripping))
                    return false;
                textSent_ += n;
                left -= n;
            }
            if (!put(ssl, ")\r\n", dripping))
                return false;
        }
        return put(ssl, ok, dripping);
    }

    // Not changed after construction, which is why the sessions read it without the lock.
    Script script_;
    QTemporaryDir dir_;
    QString whyNot_;
    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    // Raised after a whole text or chunk has been written, so one that breaks off midway is not
    // counted. Being atomic, it can be read while a transfer runs.
    std::atomic<qint64> textSent_{0};
    std::thread acceptor_;
    // Guards open_, live_, putAway_ and commands_ once the acceptor runs; mutable so that the
    // const accessors can lock it.
    mutable std::mutex mutex_;
    // Only the acceptor adds to it, and the destructor reads it after joining the acceptor.
    // Finished threads stay here until then.
    std::vector<std::thread> sessions_;
    std::vector<int> open_;
    std::vector<quint64> live_; // UIDs still in the folder, in order
    std::set<quint64> putAway_;
    QList<QByteArray> commands_;
};

} // namespace sollerin::testing
