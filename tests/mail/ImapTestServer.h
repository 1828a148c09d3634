/*
 * The constructor does the whole setup in order: certificates, process users, ports, folders,
 * configuration, then the server process, which it polls until connections are accepted. Where it
 * gives up early, it leaves the reason in whyNot() and running() stays false, so a test looks at
 * running() before it uses a port. Messages pass through the file system by deliver() and
 * messages(), while the client under test works on the same maildir over IMAP. The destructor
 * stops the server while its folder still exists.
 */
#pragma once
// A Dovecot IMAP server on 127.0.0.1 for one test: its own configuration,
// user, maildir and certificate (from make_certs.sh, so the client is given
// the test CA), IMAPS and STARTTLS on free ports. Messages are put into the
// maildir as files.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sollerin::testing {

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
        // The script gets the temporary folder as its only argument. The configuration below takes
        // server.pem and server.key from that folder, and caFile() names ca.pem there, so this
        // step comes first.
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
        const passwd* mailUser = root ? getpwnam("dovecot") : getpwuid(geteuid());
        const passwd* loginUser = root ? getpwnam("dovenull") : mailUser;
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
        // A maildir needs all three subfolders; mkpath() also creates the mail folder above them.
        for (const char* sub : {"cur", "new", "tmp"})
            QDir(maildir()).mkpath(QLatin1String(sub));
        // One passwd-file line: the user, the password marked as stored in plain form, and empty
        // fields for the rest. Ids and home come from the static userdb in the configuration
        // instead.
        write(QStringLiteral("passwd"), (user() + QStringLiteral(":{PLAIN}") + password() + QStringLiteral("::::::\n")).toUtf8());
        const QString d = dir_.path();
        // The three-argument arg() fills %1 to %3 in one pass; each later arg() then fills the
        // lowest number left, so their order matters: uid_ for %4 and again for %5, gid_ for %6,
        // then the two ports. first_valid_uid is the mail user's own id, so that a low system id
        // is not refused. The empty chroot settings matter without root, since only root may
        // change the root folder.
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
        handOver();
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // With -F the server stays in the foreground, so process_ is the server itself and the
        // destructor can stop it.
        process_.start(QLatin1String(kDovecot), {QStringLiteral("-F"), QStringLiteral("-c"), d + QStringLiteral("/dovecot.conf")});
        // At most 100 rounds of 50 ms, about five seconds of sleep, until both listeners accept a
        // connection.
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
    // The polite stop comes first, so that the server can end its own child processes; it is
    // killed only after ten seconds. This body runs before any member is destroyed, so the files
    // are still there during shutdown.
    ~ImapTestServer()
    {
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
        // The name becomes the file name in "new", so two messages waiting there need different
        // names.
        const QString path = maildir() + QStringLiteral("/new/") + name;
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(message);
        file.close();
        // The new file belongs to the test's user until it is handed over; the server must be able
        // to move it on to "cur".
        handOver();
    }

    // The message files of a folder ("" for the inbox; levels joined by ".").
    QStringList messages(const QString& folder = {}) const
    {
        // Subfolders lie beside the inbox with a leading dot: "Lists.News" is mail/.Lists.News. A
        // folder that does not exist gives an empty list.
        const QString base = folder.isEmpty() ? maildir() : maildir() + QStringLiteral("/.") + folder;
        QStringList names;
        // A message moves from "new" to "cur" once a client has opened the folder, so both are
        // read. A name in "cur" may have gained a flag suffix.
        for (const char* sub : {"/new", "/cur"})
            names += QDir(base + QLatin1String(sub)).entryList(QDir::Files);
        return names;
    }

private:
    // Binding to port 0 lets the system choose, and getsockname() tells which port it chose. The
    // result is 0 if that fails.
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
        const QByteArray top = QFile::encodeName(maildir());
        (void)::chown(top.constData(), uid_, gid_);
        (void)::chown(QFile::encodeName(dir_.path()).constData(), uid_, gid_);
        // Hidden is needed because mail subfolders start with a dot.
        QDirIterator it(maildir(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            (void)::chown(QFile::encodeName(it.next()).constData(), uid_, gid_);
        ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
    }

    // Declared before process_, so it is destroyed after it.
    QTemporaryDir dir_;
    QProcess process_;
    QString whyNot_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    int imapPort_ = 0;
    int imapsPort_ = 0;
    bool running_ = false;
};

} // namespace sollerin::testing
