/*
 * Checks that a database held open in this process withstands another program reading it. Who
 * holds the engine's lock is asked by a forked child, which answers through a pipe; outside reads
 * go through a sqlcipher shell fed on its standard input. The full check runs in a fixed order:
 * lock, shell read, log files, a write through the open connection, a second shell read, log files
 * and lock again. The first step that fails ends it with a message of its own.
 */
#include "support/AnotherReader.h"

#include "core/ErrnoText.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sollerin::test {

namespace {

// The engine's lock bytes: a reader holds a part of this range, a writer all of it.
constexpr off_t kEngineLockStart = 0x40000000;
// Together the two give the bytes 0x40000000 up to and including 0x400001FF.
constexpr off_t kEngineLockBytes = 512;

} // namespace

::testing::AssertionResult holdsEngineLock(const QString& databasePath)
{
    // Encoded before the fork: the child of a process with threads must keep to plain system
    // calls, since allocating memory there could hang.
    const QByteArray name = QFile::encodeName(databasePath);
    int answer[2];
    if (::pipe2(answer, O_CLOEXEC) != 0)
        return ::testing::AssertionFailure() << "no pipe: " << core::errnoText(errno).toStdString();
    const pid_t child = ::fork();
    if (child < 0)
        return ::testing::AssertionFailure() << "no child process: " << core::errnoText(errno).toStdString();
    if (child == 0) {
        // Another process: opening and closing its descriptor drops nothing of ours.
        struct flock probe { };
        // F_GETLK reports a lock only if it conflicts with the one described here. A write lock
        // conflicts with read and write locks alike, so either kind shows up. A process's own
        // locks never conflict with its requests, which is why a child has to ask.
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = kEngineLockStart;
        probe.l_len = kEngineLockBytes;
        const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
        // -2 means the question could not be put, 0 that nobody holds a lock; otherwise this is
        // the process id the system reports.
        pid_t holder = -2;
        if (fd >= 0 && ::fcntl(fd, F_GETLK, &probe) == 0)
            holder = probe.l_type == F_UNLCK ? 0 : probe.l_pid;
        (void)!::write(answer[1], &holder, sizeof holder);
        ::_exit(0);
    }
    ::close(answer[1]);
    pid_t holder = -2;
    // The parent's write end is closed by now, so a child that died without answering gives end of
    // file here instead of an endless wait.
    const bool told = ::read(answer[0], &holder, sizeof holder) == sizeof holder;
    ::close(answer[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!told || holder == -2)
        return ::testing::AssertionFailure() << "the child could not ask about " << name.constData();
    if (holder == 0)
        return ::testing::AssertionFailure() << "no process holds a lock on " << name.constData()
                                             << ": another program would take itself for the last user";
    if (holder != ::getpid())
        return ::testing::AssertionFailure() << "process " << holder << ", not this one, holds the lock";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult runShell(const QString& databasePath, const QString& key, int pageSize,
                                    const QString& statements, QString* printed)
{
    QProcess shell;
    shell.start(QStringLiteral("sqlcipher"), {QStringLiteral("-batch"), databasePath});
    if (!shell.waitForStarted())
        return ::testing::AssertionFailure() << "the sqlcipher shell is needed";
    shell.write(QStringLiteral("PRAGMA key = '%1';\nPRAGMA cipher_page_size = %2;\n%3\n")
                    .arg(key)
                    .arg(pageSize)
                    .arg(statements)
                    .toUtf8());
    // End of input is what lets the shell finish; without it the wait below would run its full 60
    // seconds.
    shell.closeWriteChannel();
    if (!shell.waitForFinished(60000) || shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0)
        return ::testing::AssertionFailure()
               << "the sqlcipher shell failed: " << shell.readAllStandardError().toStdString();
    // Anything on standard error counts as a failure, even after exit code 0.
    const QByteArray errors = shell.readAllStandardError();
    if (!errors.isEmpty())
        return ::testing::AssertionFailure() << "the sqlcipher shell said: " << errors.toStdString();
    // Only the outer white space goes; line breaks between results stay for the caller to compare.
    if (printed)
        *printed = QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult standsAnotherReader(db::SqlCipherDb& db, const QString& key)
{
    const QString path = db.path();
    if (auto held = holdsEngineLock(path); !held)
        return held;
    QString read;
    if (auto ran = runShell(path, key, db.pageSize(), QStringLiteral("SELECT count(*) > 0 FROM sqlite_master;"), &read);
        !ran)
        return ran;
    if (read != QLatin1String("1"))
        return ::testing::AssertionFailure() << "the shell read: " << read.toStdString();
    // The shell's last connection to close removes the logs only when it finds no other user.
    for (const char* log : {"-wal", "-shm"})
        if (!QFileInfo::exists(path + QLatin1String(log)))
            return ::testing::AssertionFailure() << "the shell removed " << log << " under an open connection";
    // The table stays in the database: a second call on the same file adds a second row, and the
    // shell must then count 2.
    if (Status s = db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS reader_probe (n)")); !s)
        return ::testing::AssertionFailure() << "after the shell: " << s.error().message.toStdString();
    if (Status s = db.exec(QStringLiteral("INSERT INTO reader_probe VALUES (1)")); !s)
        return ::testing::AssertionFailure() << "after the shell: " << s.error().message.toStdString();
    // With one row this is "ok", a line break and "1". If the count fails, only the "ok" line
    // remains, which does not match a shell that prints both results.
    const QString expected =
        QStringLiteral("ok\n") + db.getValue(QStringLiteral("SELECT count(*) FROM reader_probe")).valueOr({});
    if (auto ran = runShell(path, key, db.pageSize(),
                            QStringLiteral("PRAGMA integrity_check;\nSELECT count(*) FROM reader_probe;"), &read);
        !ran)
        return ran;
    if (read != expected)
        return ::testing::AssertionFailure() << "after the write the shell found: " << read.toStdString();
    for (const char* log : {"-wal", "-shm"})
        if (!QFileInfo::exists(path + QLatin1String(log)))
            return ::testing::AssertionFailure() << "the shell removed " << log << " after the write";
    // Asked again because closing another descriptor of the file in this process would have
    // dropped the lock meanwhile.
    return holdsEngineLock(path);
}

} // namespace sollerin::test
