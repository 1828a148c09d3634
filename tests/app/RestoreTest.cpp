// Going back to a copy of the backups folder, from the command line and from
// the window: the copy of each occasion comes back with the outcomes that
// waited in the outcome log and those the replaced file logged after the copy
// was made, the replaced file stays beside it, and nothing changes while
// another program holds the database or the copy is unfit.

#include "app/Application.h"
#include "app/LoginWindow.h"
#include "app/MainWindow.h"
#include "app/RestoreDialog.h"
#include "db/BackupFolder.h"
#include "db/DatabaseLock.h"
#include "db/DatabaseStart.h"
#include "mail/SmtpTestSupport.h"
#include "send/SendCommand.h"
#include "store/OutcomeLog.h"
#include "store/SendLog.h"
#include "support/Controls.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTextStream>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace sollerin;
using sollerin::testing::TestServer;
using test::TestDb;

namespace {

QString writeSettings(const QString& folder)
{
    const QString ini = folder + QStringLiteral("/settings.ini");
    QSettings settings(ini, QSettings::IniFormat);
    settings.setValue(QStringLiteral("database/folder"), folder);
    settings.setValue(QStringLiteral("database/password"), TestDb::key());
    return ini;
}

struct CommandRun {
    int code = -1;
    QString out;
    QString err;
};

CommandRun restoreCommand(const QString& ini, const QString& copy)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(SOLLERIN_APP_BINARY),
                  {QStringLiteral("restore"), copy, QStringLiteral("--settings"), ini});
    CommandRun run;
    if (!process.waitForFinished(60000))
        return run;
    run.code = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList replacedFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("Brimtack.mdb.replaced-*")}, QDir::Files);
}

// The database as a start finds it: every start check passes.
std::unique_ptr<db::SqlCipherDb> started(const QString& path)
{
    auto db = db::openForStart(path, TestDb::key(), db::QuickCheck::Now);
    EXPECT_TRUE(db) << db.error().message.toStdString();
    return db ? std::move(*db) : nullptr;
}

QString stateOf(store::Db& db, const char* address)
{
    auto v = db.getValue(QStringLiteral("SELECT COALESCE(status, '') || '/' || COALESCE(RemoveItem, '') FROM "
                                        "EntryMaster WHERE EmailID = ?"),
                         {QString::fromLatin1(address)});
    return v ? *v : QStringLiteral("(error)");
}

// A database with three pending addresses and a copy made before `occasion`;
// then, past the copy, an address is added and a run leaves the outcomes of
// two messages in the outcome log, not yet written into the database. The copy.
QString databaseWithCopyAndPendingOutcomes(TestDb& t, const QString& occasion, bool logBeforeCopy)
{
    for (const char* a : {"a@example.net", "b@example.net", "c@example.net"})
        t.addContact(QString::fromLatin1(a), QStringLiteral("Admin"));
    auto log = store::OutcomeLog::open(t.db(), t.path()); // the log's key is in the copy too
    EXPECT_TRUE(log);
    if (!logBeforeCopy)
        test::must(t.db().exec(QStringLiteral("DELETE FROM OutcomeLogState")));
    const Result<QString> copy =
        occasion == QLatin1String("daily") ? t.db().keepDailyBackup() : t.db().keepBackup(occasion);
    EXPECT_TRUE(copy && !copy->isEmpty());
    t.addContact(QStringLiteral("late@example.net"), QStringLiteral("Admin"));
    log = store::OutcomeLog::open(t.db(), t.path());
    for (const auto& [address, delivered] : {std::pair{"a@example.net", true}, std::pair{"b@example.net", false}}) {
        store::LoggedOutcome o{0, delivered, QDate(2026, 12, 17), QString::fromLatin1(address), QStringLiteral("Shop")};
        test::must((*log)->append(o));
    }
    // The next message's end went to the server; the program ended before its answer.
    test::must((*log)->noteGoing(QStringLiteral("c@example.net"), QDate(2026, 12, 17)));
    t.db().close();
    return copy ? *copy : QString();
}

TEST(Restore, TheCommandBringsBackEachOccasionsCopyWithTheOutcomesThatWaited)
{
    struct Case {
        const char* occasion;
        bool logBeforeCopy; // the copy already holds the outcome log's key
        bool byPath; // the copy named by its path, else by its file name
    };
    for (const Case c : {Case{"import", true, false}, Case{"clear-status", false, true}, Case{"daily", true, true}}) {
        SCOPED_TRACE(c.occasion);
        TestDb t;
        const QString copy = databaseWithCopyAndPendingOutcomes(t, QString::fromLatin1(c.occasion), c.logBeforeCopy);
        const QByteArray copyBytes = bytesOf(copy);
        const CommandRun run = restoreCommand(writeSettings(t.folder()), c.byPath ? copy : QFileInfo(copy).fileName());
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("2 outcome(s)"))) << run.out.toStdString();

        // The replaced file, complete with the outcomes, is beside it and opens.
        const QStringList aside = replacedFiles(t.folder());
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(run.out.contains(aside.front()));
        {
            auto replaced = started(QDir(t.folder()).filePath(aside.front()));
            ASSERT_TRUE(replaced);
            EXPECT_EQ(stateOf(*replaced, "late@example.net"), QStringLiteral("/N"));
            EXPECT_EQ(stateOf(*replaced, "a@example.net"), QStringLiteral("SEND/N"));
        }
        // The copy is the database: the address added after it is gone, the
        // outcomes of the messages that went out are in it, and a start finds
        // the outcome log its own.
        auto restored = started(t.path());
        ASSERT_TRUE(restored);
        EXPECT_EQ(stateOf(*restored, "late@example.net"), QString());
        EXPECT_EQ(stateOf(*restored, "a@example.net"), QStringLiteral("SEND/N"));
        EXPECT_EQ(stateOf(*restored, "b@example.net"), QStringLiteral("SEND/F"));
        EXPECT_EQ(stateOf(*restored, "c@example.net"), QStringLiteral("/N"));
        EXPECT_EQ(restored->getValue(QStringLiteral("SELECT group_concat(EmailID) FROM UncertainSend")).valueOr({}),
                  QStringLiteral("c@example.net"))
            << "a message that may have gone waits for the operator's word";
        EXPECT_EQ(QFileInfo(store::OutcomeLog::pathFor(t.path())).size(), 0);
        // A run after the restore logs on, and the next start takes its outcome in.
        {
            auto log = store::OutcomeLog::open(*restored, t.path());
            ASSERT_TRUE(log);
            store::LoggedOutcome o{0, true, QDate(2026, 12, 18), QStringLiteral("c@example.net"),
                                   QStringLiteral("Shop")};
            test::must((*log)->append(o));
        }
        restored.reset();
        restored = started(t.path());
        ASSERT_TRUE(restored);
        EXPECT_EQ(stateOf(*restored, "c@example.net"), QStringLiteral("SEND/N"));
        EXPECT_EQ(bytesOf(copy), copyBytes) << "the copy itself is left as it was";
        EXPECT_EQ(db::BackupFolder(t.path()).copies().size(), 1);
    }
}

TEST(Restore, NothingChangesWhileAnotherProgramHoldsTheDatabaseOrTheCopyIsUnfit)
{
    struct Case {
        const char* what;
        int exitCode;
        const char* said;
    };
    for (const Case c :
         {Case{"held", 5, "is in use by"}, Case{"damaged", 7, "is damaged"},
          Case{"another key", 7, "cannot be opened with the database's key"}, Case{"missing", 2, "There is no copy"}}) {
        SCOPED_TRACE(c.what);
        TestDb t;
        const QString copy = databaseWithCopyAndPendingOutcomes(t, QStringLiteral("import"), true);
        const QString what = QString::fromLatin1(c.what);
        QString named = copy;
        std::unique_ptr<db::DatabaseLock> held;
        if (what == QLatin1String("held")) {
            // This test process holds the lock; the command is another process.
            auto lock = db::DatabaseLock::take(t.path());
            ASSERT_TRUE(lock);
            held = std::move(*lock);
        } else if (what == QLatin1String("damaged")) {
            test::damageMiddle(copy);
        } else if (what == QLatin1String("another key")) {
            auto made =
                db::SqlCipherDb::open(QDir(t.folder()).filePath(QStringLiteral("foreign.mdb")),
                                      QStringLiteral("another-key"), db::SqlCipherDb::OpenMode::CreateIfMissing);
            ASSERT_TRUE(made);
            test::must((*made)->exec(QStringLiteral("CREATE TABLE x (y)")));
            named = (*made)->path();
        } else {
            named = QStringLiteral("Brimtack-20000101-000000-import.mdb");
        }
        const QByteArray before = bytesOf(t.path());
        const QByteArray logBefore = bytesOf(store::OutcomeLog::pathFor(t.path()));
        const CommandRun run = restoreCommand(writeSettings(t.folder()), named);
        EXPECT_EQ(run.code, c.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromLatin1(c.said))) << run.err.toStdString();
        EXPECT_TRUE(replacedFiles(t.folder()).isEmpty());
        EXPECT_FALSE(QFile::exists(t.path() + QStringLiteral(".restoring")));
        if (what == QLatin1String("held")) {
            EXPECT_EQ(bytesOf(t.path()), before);
            EXPECT_EQ(bytesOf(store::OutcomeLog::pathFor(t.path())), logBefore);
            held.reset();
        }
        // The database is as it was: the address added after the copy is
        // there, and the outcomes are taken in by its next start.
        auto db = started(t.path());
        ASSERT_TRUE(db);
        EXPECT_EQ(stateOf(*db, "late@example.net"), QStringLiteral("/N"));
        EXPECT_EQ(stateOf(*db, "a@example.net"), QStringLiteral("SEND/N"));
    }
}

// A bulk run of `user`'s pending addresses, as `sollerin send` runs it; its exit code.
int bulkRun(store::Db& db, test::FixedClock& clock, const char* user, QString& errText)
{
    QString outText;
    QTextStream out(&outText), err(&errText);
    // Each run a minute after the last: the send log's rows and the copies are apart in time.
    clock.current = clock.current.addSecs(60);
    send::SendCommand command(db, clock, out, err);
    QSignalSpy done(&command, &send::SendCommand::done);
    send::SendOptions options;
    options.user = QString::fromLatin1(user);
    command.start(options);
    if (done.isEmpty() && !done.wait(60000))
        return -1;
    return done.first().at(0).toInt();
}

// Every recipient the server took a message for, once per message.
QStringList received(const TestServer& server)
{
    QStringList to;
    for (int n = 1; n <= server.count(QStringLiteral("data")); ++n)
        for (const QJsonValue& v : server.envelope(n).value(QStringLiteral("to")).toArray())
            to << v.toString();
    to.sort();
    return to;
}

QStringList outcomesOf(store::Db& db, const char* address)
{
    QStringList outcomes;
    const auto log = store::sendLogOf(db, QString::fromLatin1(address));
    EXPECT_TRUE(log);
    for (const store::SendLogEntry& e : log.valueOr({}))
        outcomes << e.outcome;
    return outcomes;
}

struct RestoredAfterRuns {
    QString copy;
    CommandRun restore;
    int lastRun = -1;
    QString lastRunErr;
};

// ravi's run mails early@, then a copy is made before an import; mina's run
// mails a@, b@ and late@ (imported after the copy) and has refused@ refused
// for good, kim's loses the reply for lost@. `spoil` may then damage the
// database; `sollerin restore` puts the copy in place, fresh@ is imported
// into it and mina's run mails.
RestoredAfterRuns restoreAfterRuns(TestDb& t, const TestServer& server,
                                   const std::function<void(const QString&)>& spoil)
{
    RestoredAfterRuns done;
    test::FixedClock clock;
    for (const char* user : {"ravi", "mina", "kim"})
        test::must(t.db().exec(QStringLiteral("INSERT INTO user (username, pw, mailserver, port, fromemail) VALUES"
                                              " (?, '', '127.0.0.1', ?, 'news@example.org')"),
                               {QString::fromLatin1(user), QString::number(server.port())}));
    test::must(t.db().exec(QStringLiteral("INSERT INTO template (mtemplate, fromcompany, Message, fMySubject)"
                                          " VALUES ('monthly', 'Shop', 'Hello', 'News')")));
    t.addContact(QStringLiteral("early@example.net"), QStringLiteral("ravi"));
    for (const char* a : {"a@example.net", "b@example.net", "refused@example.net"})
        t.addContact(QString::fromLatin1(a), QStringLiteral("mina"));
    t.addContact(QStringLiteral("lost@example.net"), QStringLiteral("kim"));
    t.addContact(QStringLiteral("kept@example.net"), QStringLiteral("zoe"));
    QString err;
    EXPECT_EQ(bulkRun(t.db(), clock, "ravi", err), send::kSendDone) << err.toStdString();
    const Result<QString> copy = t.db().keepBackup(QStringLiteral("import"));
    EXPECT_TRUE(copy && !copy->isEmpty());
    done.copy = copy.valueOr({});
    t.addContact(QStringLiteral("late@example.net"), QStringLiteral("mina"));
    EXPECT_EQ(bulkRun(t.db(), clock, "mina", err), send::kSendDone) << err.toStdString();
    EXPECT_EQ(bulkRun(t.db(), clock, "kim", err), send::kSendStopped) << err.toStdString();
    t.db().close();
    spoil(t.path());

    done.restore = restoreCommand(writeSettings(t.folder()), done.copy);
    auto restored = started(t.path());
    if (!restored)
        return done;
    test::must(restored->exec(QStringLiteral("INSERT INTO EntryMaster (EmailID, Category, User, RemoveItem, mdate,"
                                             " country, city) VALUES ('fresh@example.net', 'General', 'mina', 'N',"
                                             " ?, 'India', 'Pune')"),
                              {QDate(2026, 12, 16)}));
    done.lastRun = bulkRun(*restored, clock, "mina", done.lastRunErr);
    return done;
}

// The server of those runs refuses one address and keeps the fifth message
// (early, a, b, late, lost) without a reply.
const QStringList kServerOfTheRuns = {QStringLiteral("--rcpt-reply"),
                                      QStringLiteral("refused@example.net=550 5.1.1 No such user"),
                                      QStringLiteral("--drop-after-data"), QStringLiteral("5")};

TEST(Restore, AddressesMailedAfterTheCopyWasMadeAreNotMailedAgainFromIt)
{
    TestDb t;
    TestServer server(kServerOfTheRuns);
    // A send that ended before its outcome log was emptied: the database
    // took in its record, and the log still holds it.
    const auto takenInNotEmptied = [](const QString& path) {
        auto db = db::SqlCipherDb::open(path, TestDb::key());
        ASSERT_TRUE(db);
        auto log = store::OutcomeLog::open(**db, path);
        ASSERT_TRUE(log);
        store::SendLogEntry sent{QDateTime::currentDateTimeUtc(),
                                 QStringLiteral("zoe"),
                                 QStringLiteral("kept@example.net"),
                                 QStringLiteral("sent"),
                                 250,
                                 QStringLiteral("250 OK"),
                                 QStringLiteral("kept-1@example.org"),
                                 QString()};
        store::LoggedOutcome o{0, true, QDate(2026, 12, 16), sent.address, QStringLiteral("Shop"), sent};
        test::must((*log)->append(o));
        test::must(store::takeInOutcomes(**db, {o}));
    };
    const RestoredAfterRuns run = restoreAfterRuns(t, server, takenInNotEmptied);
    ASSERT_EQ(run.restore.code, 0) << run.restore.err.toStdString();
    EXPECT_TRUE(run.restore.out.contains(QStringLiteral("carried into it"))) << run.restore.out.toStdString();
    EXPECT_FALSE(run.restore.err.contains(QStringLiteral("could not be carried over")))
        << run.restore.err.toStdString();
    EXPECT_EQ(run.lastRun, send::kSendDone) << run.lastRunErr.toStdString();
    // The lost reply is still the operator's to settle: listed, not sent.
    EXPECT_TRUE(run.lastRunErr.contains(QStringLiteral("lost@example.net"))) << run.lastRunErr.toStdString();
    EXPECT_EQ(received(server), (QStringList{QStringLiteral("a@example.net"), QStringLiteral("b@example.net"),
                                             QStringLiteral("early@example.net"), QStringLiteral("fresh@example.net"),
                                             QStringLiteral("late@example.net"), QStringLiteral("lost@example.net")}));

    auto restored = started(t.path());
    ASSERT_TRUE(restored);
    EXPECT_EQ(stateOf(*restored, "a@example.net"), QStringLiteral("SEND/N"));
    EXPECT_EQ(stateOf(*restored, "refused@example.net"), QStringLiteral("SEND/F"));
    EXPECT_EQ(stateOf(*restored, "lost@example.net"), QStringLiteral("/N"));
    EXPECT_EQ(stateOf(*restored, "late@example.net"), QString());
    EXPECT_EQ(stateOf(*restored, "kept@example.net"), QStringLiteral("SEND/N"));
    EXPECT_EQ(restored->getValue(QStringLiteral("SELECT client FROM EntryMaster WHERE EmailID = 'b@example.net'"))
                  .valueOr({}),
              QStringLiteral("Shop"));
    EXPECT_EQ(restored->getValue(QStringLiteral("SELECT EmailID FROM UncertainSend")).valueOr({}),
              QStringLiteral("lost@example.net"));
    // The history is whole, each attempt in it once.
    const std::pair<const char*, QStringList> history[] = {
        {"early@example.net", {QStringLiteral("sent")}},     {"a@example.net", {QStringLiteral("sent")}},
        {"late@example.net", {QStringLiteral("sent")}},      {"refused@example.net", {QStringLiteral("refused")}},
        {"lost@example.net", {QStringLiteral("uncertain")}}, {"fresh@example.net", {QStringLiteral("sent")}},
        {"kept@example.net", {QStringLiteral("sent")}},
    };
    for (const auto& [address, outcomes] : history)
        EXPECT_EQ(outcomesOf(*restored, address), outcomes) << address;
}

// A replaced file that cannot be read still gives way to the copy, and the
// command says what that costs: the addresses mailed since the copy was made
// are pending in it again, and the next run mails them once more.
TEST(Restore, AReplacedFileThatCannotBeReadGivesWayAndTheCommandSaysWhatIsLost)
{
    struct Case {
        const char* what;
        std::function<void(const QString&)> spoil;
    };
    const Case cases[] = {
        {"damaged", [](const QString& path) { test::damageMiddle(path); }},
        {"emptied", [](const QString& path) { QFile::resize(path, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDb t;
        TestServer server(kServerOfTheRuns);
        const RestoredAfterRuns run = restoreAfterRuns(t, server, c.spoil);
        ASSERT_EQ(run.restore.code, 0) << run.restore.err.toStdString();
        EXPECT_TRUE(run.restore.err.contains(QStringLiteral("could not be carried over")))
            << run.restore.err.toStdString();
        EXPECT_EQ(run.lastRun, send::kSendDone) << run.lastRunErr.toStdString();
        EXPECT_EQ(received(server).count(QStringLiteral("a@example.net")), 2);
        EXPECT_EQ(received(server).count(QStringLiteral("early@example.net")), 1);
        auto restored = started(t.path());
        ASSERT_TRUE(restored);
        EXPECT_EQ(stateOf(*restored, "a@example.net"), QStringLiteral("SEND/N"));
    }
}

// The window lists the copies with their moment, occasion and addresses;
// the chosen one is put in place after the window has closed, and the
// program ends saying so.
TEST(Restore, TheWindowListsTheCopiesAndEndsOnceTheChosenOneIsInPlace)
{
    TestDb t;
    const QString copy = databaseWithCopyAndPendingOutcomes(t, QStringLiteral("clear-status"), true);
    {
        auto db = db::SqlCipherDb::open(t.path(), TestDb::key());
        ASSERT_TRUE(db);
        test::must((*db)->exec(
            QStringLiteral("DELETE FROM EntryMaster WHERE EmailID IN ('c@example.net', 'late@example.net')")));
        ASSERT_TRUE((*db)->keepBackup(QStringLiteral("import")));
    }
    test::FakeDialogs dialogs;
    test::FixedClock clock;
    context::Settings settings;
    settings.databaseFolder = t.folder();
    settings.databasePassword = TestDb::key();
    settings.settingsFile = writeSettings(t.folder());
    app::Application window(settings, dialogs, clock);
    QSignalSpy finished(&window, &app::Application::finished);
    ASSERT_TRUE(window.start()) << dialogs.lastText().toStdString();
    window.loginWindow()->setUserName(QStringLiteral("Admin"));
    Q_EMIT window.loginWindow()->loginAccepted();
    ASSERT_NE(window.mainWindow(), nullptr);
    dialogs.reset();
    // The start took in the outcomes that waited; a run leaves one more, for
    // an address the window's database has no more and the copy still has.
    {
        auto db = db::SqlCipherDb::open(t.path(), TestDb::key());
        ASSERT_TRUE(db);
        auto log = store::OutcomeLog::open(**db, t.path());
        ASSERT_TRUE(log);
        store::LoggedOutcome o{0, false, QDate(2026, 12, 18), QStringLiteral("c@example.net"), QStringLiteral("Shop")};
        test::must((*log)->append(o));
    }

    auto* action = test::child<QAction>(*window.mainWindow(), "actRestoreBackup");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("Restore a backup…"));
    EXPECT_NE(test::child<QWidget>(*window.mainWindow(), "cmdRestoreBackup"), nullptr);
    action->trigger();
    app::RestoreDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            dialog = window.mainWindow()->findChild<app::RestoreDialog*>(QStringLiteral("dlgRestoreBackup"));
            return dialog != nullptr;
        },
        30000));
    auto* list = test::child<QTreeWidget>(*dialog, "lstBackups");
    ASSERT_NE(list, nullptr);
    // Newest first. (A copy was made today already: the start made no daily one.)
    QStringList occasions, counts;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        occasions << list->topLevelItem(i)->text(1);
        counts << list->topLevelItem(i)->text(2);
        EXPECT_FALSE(list->topLevelItem(i)->text(0).isEmpty());
    }
    EXPECT_EQ(occasions,
              (QStringList{QStringLiteral("before an import"), QStringLiteral("before clearing send states")}));
    EXPECT_EQ(counts, (QStringList{QStringLiteral("2"), QStringLiteral("3")}));
    list->setCurrentItem(list->topLevelItem(1));
    ASSERT_EQ(dialog->chosen()->file, copy);
    dialog->accept();

    ASSERT_TRUE(finished.wait(60000) || !finished.isEmpty());
    ASSERT_EQ(dialogs.shown.size(), 2u) << dialogs.texts().join(u'\n').toStdString();
    EXPECT_EQ(dialogs.shown[0].buttons, widgets::Dialogs::Buttons::YesNo);
    EXPECT_TRUE(dialogs.shown[1].text.contains(QStringLiteral("is the database now")))
        << dialogs.shown[1].text.toStdString();
    EXPECT_TRUE(dialogs.shown[1].text.contains(QStringLiteral("Start Sollerin again")));
    EXPECT_EQ(replacedFiles(t.folder()).size(), 1);
    auto restored = started(t.path());
    ASSERT_TRUE(restored);
    EXPECT_EQ(stateOf(*restored, "c@example.net"), QStringLiteral("SEND/F"));
    auto replaced = started(QDir(t.folder()).filePath(replacedFiles(t.folder()).value(0)));
    ASSERT_TRUE(replaced);
    EXPECT_EQ(stateOf(*replaced, "late@example.net"), QString());
    EXPECT_EQ(stateOf(*replaced, "a@example.net"), QStringLiteral("SEND/N"));
}

} // namespace
