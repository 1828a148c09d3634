// Going back to a copy of the backups folder, from the command line and from
// the window: the copy of each occasion comes back with the outcomes that
// waited in the outcome log, the replaced file stays beside it, and nothing
// changes while another program holds the database or the copy is unfit.

#include "app/Application.h"
#include "app/LoginWindow.h"
#include "app/MainWindow.h"
#include "app/RestoreDialog.h"
#include "db/BackupFolder.h"
#include "db/DatabaseLock.h"
#include "db/DatabaseStart.h"
#include "store/OutcomeLog.h"
#include "support/Controls.h"
#include "support/TestEnv.h"
#include "ui_mLogin.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace sollerin;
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
    app::Settings settings;
    settings.databaseFolder = t.folder();
    settings.databasePassword = TestDb::key();
    settings.settingsFile = writeSettings(t.folder());
    app::Application window(settings, dialogs, clock);
    QSignalSpy finished(&window, &app::Application::finished);
    ASSERT_TRUE(window.start()) << dialogs.lastText().toStdString();
    window.loginWindow()->ui().mLoginuser->setCurrentText(QStringLiteral("Admin"));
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
