// kill -9 in the middle of the writes that touch many rows: an import saved by
// the command line, clearing the status of every sent address, and setting
// addresses aside one by one. Whatever the moment, the database opened
// afterwards is whole, each write happened entirely or not at all, and the
// stored totals agree with the rows.

#include "db/SqlCipherDb.h"
#include "db/DatabaseStart.h"
#include "import/ImportRun.h"
#include "mail/SmtpTestSupport.h"
#include "send/Outcome.h"
#include "store/Schema.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using namespace sollerin;

namespace {

constexpr int kSaveGroup = int(import::ImportRun::kSaveGroup); // rows the import saves in one transaction

QString ask(store::Db& db, const QString& sql)
{
    return db.getValue(sql).valueOr(QStringLiteral("<error>"));
}

// Opens the database as the next start would and checks what every write must leave behind.
std::unique_ptr<db::SqlCipherDb> reopenWhole(const QString& path)
{
    auto opened = db::SqlCipherDb::open(path, test::TestDb::key());
    if (!opened) {
        ADD_FAILURE() << qPrintable(opened.error().message);
        return nullptr;
    }
    store::Db& db = **opened;
    EXPECT_EQ(ask(db, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    EXPECT_EQ(ask(db, QStringLiteral("SELECT addresses FROM EntryTotals")),
              ask(db, QStringLiteral("SELECT COUNT(EmailID) FROM EntryMaster")));
    EXPECT_EQ(ask(db, QStringLiteral("SELECT sent FROM EntryTotals")),
              ask(db, QStringLiteral("SELECT COUNT(*) FROM EntryMaster WHERE status = 'SEND'")));
    return std::move(*opened);
}

void fill(test::TestDb& t, int rows, const QString& status)
{
    test::must(
        t.db().exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?)"
                                   " INSERT INTO EntryMaster (EmailID, Category, User, status, RemoveItem, "
                                   "country, city) SELECT printf('r%06d@example.net', i), 'General', 'Admin', "
                                   "?, 'N', 'India', 'Pune' FROM n"),
                    {rows, status}));
    test::must(store::recountTotals(t.db()));
}

void start(QProcess& process, const QString& program, const QStringList& args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    process.setProcessEnvironment(env);
    process.start(program, args);
    ASSERT_TRUE(process.waitForStarted(10000));
}

// Waits for the child's "ready", then kills it after `delayMs`.
void killAfterReady(QProcess& child, int delayMs)
{
    while (!child.canReadLine() && child.state() == QProcess::Running)
        child.waitForReadyRead(100);
    ASSERT_EQ(child.readLine().trimmed(), QByteArray("ready")) << child.readAllStandardError().constData();
    QThread::msleep(delayMs);
    ASSERT_EQ(child.state(), QProcess::Running) << "the write ended before the kill";
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
}

int randomBetween(int low, int high)
{
    return int(QRandomGenerator::global()->bounded(low, high));
}

// A database of `rows` addresses with the given status, written by the child
// `kind` until it is killed `within` milliseconds after it is ready; the
// database as the next start opens it.
std::unique_ptr<db::SqlCipherDb> killedWhileWriting(const char* kind, int rows, const QString& status, int within)
{
    test::TestDb t;
    fill(t, rows, status);
    t.db().close();
    QProcess child;
    start(child, QStringLiteral(SOLLERIN_KILL_CHILD), {QString::fromLatin1(kind), t.path(), test::TestDb::key()});
    killAfterReady(child, randomBetween(100, within));
    auto db = reopenWhole(t.path());
    EXPECT_TRUE(db);
    return db;
}

TEST(KillDuringWrites, ClearingEveryStatusIsAllOrNothing)
{
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(trial);
        auto db = killedWhileWriting("clear", 20000, QStringLiteral("SEND"), 1500);
        ASSERT_TRUE(db);
        const QString sent = ask(*db, QStringLiteral("SELECT COUNT(*) FROM EntryMaster WHERE status = 'SEND'"));
        EXPECT_TRUE(sent == QLatin1String("0") || sent == QLatin1String("20000")) << qPrintable(sent);
    }
}

TEST(KillDuringWrites, SettingAsideLeavesNoAddressHalfDone)
{
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(trial);
        auto db = killedWhileWriting("aside", 5000, QString(), 1000);
        ASSERT_TRUE(db);
        // Every row is either set aside whole (flag, status and date) or untouched.
        EXPECT_EQ(ask(*db, QStringLiteral("SELECT COUNT(*) FROM EntryMaster WHERE NOT ("
                                          "(RemoveItem = 'Y' AND status = 'SEND' AND sdate IS NOT NULL) OR "
                                          "(RemoveItem = 'N' AND COALESCE(status, '') = '' AND sdate IS NULL))")),
                  QStringLiteral("0"));
        // And the addresses set aside are the first ones, in order: none was skipped.
        const int aside = ask(*db, QStringLiteral("SELECT COUNT(*) FROM EntryMaster WHERE RemoveItem = 'Y'")).toInt();
        EXPECT_EQ(ask(*db, QStringLiteral("SELECT COUNT(*) FROM (SELECT RemoveItem FROM EntryMaster ORDER BY rowid "
                                          "LIMIT %1) WHERE RemoveItem = 'Y'")
                               .arg(aside)),
                  QString::number(aside));
        EXPECT_LT(aside, 5000) << "the kill came after the last address";
    }
}

TEST(KillDuringWrites, ImportKeepsWholeGroupsInFileOrder)
{
    constexpr int kLines = kSaveGroup * 5 / 2; // two whole groups and half of one
    test::TestDb t;
    t.db().close();
    const QString list = t.folder() + QStringLiteral("/list.txt");
    {
        QFile file(list);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < kLines; ++i)
            file.write(QStringLiteral("n%1@example.org\n").arg(i, 6, 10, QLatin1Char('0')).toLatin1());
    }
    const QString ini = t.folder() + QStringLiteral("/settings.ini");
    {
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue(QStringLiteral("database/folder"), t.folder());
        settings.setValue(QStringLiteral("database/password"), test::TestDb::key());
    }
    const QStringList args{QStringLiteral("import"),     list,
                           QStringLiteral("--user"),     QStringLiteral("Admin"),
                           QStringLiteral("--category"), QStringLiteral("General"),
                           QStringLiteral("--country"),  QStringLiteral("India"),
                           QStringLiteral("--city"),     QStringLiteral("Pune"),
                           QStringLiteral("--settings"), ini};
    const QString original = t.folder() + QStringLiteral("/original.mdb");
    ASSERT_TRUE(QFile::copy(t.path(), original));

    // Once whole, to know how long an import takes here.
    QElapsedTimer whole;
    whole.start();
    {
        QProcess run;
        start(run, QStringLiteral(SOLLERIN_APP_BINARY), args);
        ASSERT_TRUE(run.waitForFinished(300000));
        ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().constData();
        auto db = reopenWhole(t.path());
        ASSERT_TRUE(db);
        ASSERT_EQ(ask(*db, QStringLiteral("SELECT COUNT(*) FROM EntryMaster")), QString::number(kLines));
    }
    const int duration = int(whole.elapsed());

    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(trial);
        QFile::remove(t.path());
        ASSERT_TRUE(QFile::copy(original, t.path()));
        QProcess run;
        start(run, QStringLiteral(SOLLERIN_APP_BINARY), args);
        QThread::msleep(randomBetween(duration * 3 / 10, duration * 9 / 10));
        ::kill(pid_t(run.processId()), SIGKILL);
        ASSERT_TRUE(run.waitForFinished(10000));
        auto db = reopenWhole(t.path());
        ASSERT_TRUE(db);
        const int saved = ask(*db, QStringLiteral("SELECT COUNT(*) FROM EntryMaster")).toInt();
        EXPECT_TRUE(saved % kSaveGroup == 0 || saved == kLines) << saved;
        // The rows kept are the file's first ones.
        if (saved > 0) {
            EXPECT_EQ(ask(*db, QStringLiteral("SELECT MAX(EmailID) FROM EntryMaster")),
                      QStringLiteral("n%1@example.org").arg(saved - 1, 6, 10, QLatin1Char('0')));
        }
    }
}

} // namespace

// `sollerin send` killed the moment the end of a message reached the server,
// before the server answers: the next start keeps that address as possibly
// sent, to be asked about, never plain pending; the addresses before it are
// sent and those after it plain pending.
TEST(KillDuringWrites, AMessageWhoseEndWentComesBackPossiblySent)
{
    for (const int killAt : {1, 3}) {
        SCOPED_TRACE(killAt);
        // From the killAt-th message on, the server answers a message's end only after a long while.
        sollerin::testing::TestServer server({QStringLiteral("--data-delay"), QStringLiteral("60"),
                                              QStringLiteral("--delay-from"), QString::number(killAt)});
        test::TestDb t;
        test::must(t.db().exec(QStringLiteral("UPDATE user SET mailserver = '127.0.0.1', port = ?, fromemail = "
                                              "'sender@example.org' WHERE username = 'Admin'"),
                               {QString::number(server.port())}));
        test::must(t.db().exec(QStringLiteral("INSERT INTO template (mtemplate, fromcompany, Message, fMySubject) "
                                              "VALUES ('news', 'Shop', 'Hello', 'News')")));
        QStringList all;
        for (int i = 1; i <= 5; ++i) {
            all << QStringLiteral("p%1@example.net").arg(i);
            t.addContact(all.last(), QStringLiteral("Admin"));
        }
        t.db().close();
        const QString ini = t.folder() + QStringLiteral("/settings.ini");
        {
            QSettings settings(ini, QSettings::IniFormat);
            settings.setValue(QStringLiteral("database/folder"), t.folder());
            settings.setValue(QStringLiteral("database/password"), test::TestDb::key());
        }
        // Killed as the killAt-th end arrives, before its reply.
        QProcess child;
        start(child, QStringLiteral(SOLLERIN_APP_BINARY),
              {QStringLiteral("send"), QStringLiteral("--user"), QStringLiteral("Admin"), QStringLiteral("--settings"),
               ini});
        QElapsedTimer waited;
        waited.start();
        while (server.count(QStringLiteral("end")) < killAt && child.state() == QProcess::Running &&
               waited.elapsed() < 30000)
            QThread::usleep(200);
        ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().constData();
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));

        auto db = db::openForStart(t.path(), test::TestDb::key(), db::QuickCheck::Now);
        ASSERT_TRUE(db) << qPrintable(db.error().message);
        const QStringList uncertain = store::uncertainAddresses(**db).valueOr({QStringLiteral("?")});
        const QString last = server.events().filter(QStringLiteral("end ")).last().section(QLatin1Char(' '), 2);
        ASSERT_TRUE(all.contains(last));
        for (const QString& a : all) {
            const QString status =
                (*db)
                    ->getValue(QStringLiteral("SELECT COALESCE(status, '') FROM EntryMaster WHERE EmailID = ?"), {a})
                    .valueOr(QStringLiteral("?"));
            if (a == last) {
                EXPECT_TRUE(uncertain.contains(a) || status == QLatin1String("SEND"))
                    << a.toStdString() << " came back plain pending";
            } else if (status.isEmpty()) {
                EXPECT_FALSE(uncertain.contains(a)) << a.toStdString();
            }
        }
        (*db)->close();
    }
}
