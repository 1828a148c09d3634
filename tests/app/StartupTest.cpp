#include "store/Accounts.h"
#include "app/Application.h"
#include "app/LoginWindow.h"
#include "db/SqlCipherDb.h"
#include "mail/SmtpTestSupport.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sollerin;
using widgets::Dialogs;

namespace {

app::Settings settingsIn(const QString& folder, const QString& password = QStringLiteral("qtrvk82"))
{
    app::Settings s;
    s.databaseFolder = folder;
    s.databasePassword = password;
    return s;
}

TEST(Startup, FreshInstallOffersANewDatabaseAndAsksTheAdminPasswordTwice)
{
    QTemporaryDir dir;
    test::FakeDialogs dialogs;
    test::FixedClock clock;
    dialogs.answers = {Dialogs::Answer::Yes, Dialogs::Answer::Ok};
    dialogs.inputs = {QStringLiteral("ab"), QStringLiteral("cd"), QStringLiteral("adm'n"), QStringLiteral("adm'n")};
    app::Application program(settingsIn(dir.path()), dialogs, clock);
    ASSERT_TRUE(program.start());
    EXPECT_EQ(dialogs.prompts.size(), 4u); // a mismatch makes it ask again
    ASSERT_NE(program.loginWindow(), nullptr);
    EXPECT_TRUE(program.loginWindow()->isVisible());
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("Brimtack.mdb"))));
    EXPECT_EQ(*program.db()->getValue(QStringLiteral("SELECT count(*) FROM Printer")), QStringLiteral("0"));
    EXPECT_EQ(store::checkPassword(*program.db(), QStringLiteral("Admin"), QStringLiteral("adm'n")),
              store::PasswordVerdict::Accepted);
}

// The "Admin" password lets its holder clear every send state: an empty or
// one-character one is refused and asked for again.
TEST(Startup, NewDatabaseRefusesAnAdminPasswordShorterThanTwoCharacters)
{
    const QString tooShort = QStringLiteral("The \"Admin\" password must have at least 2 characters.");
    struct Case {
        const char* what;
        std::deque<std::optional<QString>> inputs;
        bool created;
        std::size_t refusals;
    };
    const Case cases[] = {
        {"empty, one letter, one accented letter, one emoji, then a good one",
         {QString(), QStringLiteral("x"), QStringLiteral("e\u0301"), QStringLiteral("\U0001F600"), QStringLiteral("ok"),
          QStringLiteral("ok")},
         true,
         4},
        {"cancelled after a refusal", {QStringLiteral("x"), std::nullopt}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        test::FakeDialogs dialogs;
        test::FixedClock clock;
        dialogs.answers = {Dialogs::Answer::Yes};
        dialogs.inputs = c.inputs;
        app::Application program(settingsIn(dir.path()), dialogs, clock);
        EXPECT_EQ(program.start(), c.created);
        EXPECT_EQ(dialogs.prompts.size(), c.inputs.size());
        EXPECT_EQ(dialogs.texts().count(tooShort), qsizetype(c.refusals));
        EXPECT_EQ(QFile::exists(dir.filePath(QStringLiteral("Brimtack.mdb"))), c.created);
        if (c.created) {
            EXPECT_TRUE(store::adminPasswordCheck(*program.db(), QStringLiteral("ok")));
            EXPECT_FALSE(store::adminPasswordCheck(*program.db(), QString()));
        }
    }
}

TEST(Startup, DecliningTheNewDatabaseEndsWithoutLogin)
{
    QTemporaryDir dir;
    test::FakeDialogs dialogs;
    test::FixedClock clock;
    dialogs.answers = {Dialogs::Answer::No};
    app::Application program(settingsIn(dir.path()), dialogs, clock);
    EXPECT_FALSE(program.start());
    EXPECT_EQ(program.loginWindow(), nullptr);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Brimtack.mdb"))));
}

TEST(Startup, UnopenableDatabaseShowsTheErrorBoxAndEnds)
{
    test::TestDb existing; // key "test-key"
    struct Case {
        const char* what;
        std::function<void()> prepare;
    };
    test::FakeDialogs dialogs;
    test::FixedClock clock;
    // Wrong password.
    app::Application wrongKey(settingsIn(existing.folder(), QStringLiteral("qtrvk82")), dialogs, clock);
    EXPECT_FALSE(wrongKey.start());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Error"));
    EXPECT_EQ(dialogs.shown[0].icon, Dialogs::Icon::Information);
    EXPECT_TRUE(dialogs.shown[0].text.startsWith(QStringLiteral("26 "))) << dialogs.shown[0].text.toStdString();
    EXPECT_EQ(wrongKey.loginWindow(), nullptr);

    // A file that is no database at all.
    QTemporaryDir dir;
    QFile junk(dir.filePath(QStringLiteral("Brimtack.mdb")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is a text file, not a database\n");
    junk.close();
    dialogs.reset();
    app::Application notDb(settingsIn(dir.path()), dialogs, clock);
    EXPECT_FALSE(notDb.start());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Error"));
}

// One program at a time per database: a second one, window or command line,
// says who holds it and ends; a holder killed outright leaves a lock that the
// next program takes over.
TEST(Startup, ASecondProgramOnTheSameDatabaseSaysWhoHoldsItAndEnds)
{
    // A server that takes its time: a run stays in the middle of its message.
    sollerin::testing::TestServer server({QStringLiteral("--data-delay"), QStringLiteral("60")});
    test::TestDb existing;
    test::must(existing.db().exec(QStringLiteral("UPDATE user SET mailserver = '127.0.0.1', port = ?, fromemail = "
                                                 "'sender@example.org' WHERE username = 'Admin'"),
                                  {QString::number(server.port())}));
    test::must(existing.db().exec(QStringLiteral("INSERT INTO template (mtemplate, fromcompany, Message, fMySubject) "
                                                 "VALUES ('news', 'Shop', 'Hello', 'News')")));
    existing.addContact(QStringLiteral("a@example.net"), QStringLiteral("Admin"));
    const QString ini = existing.folder() + QStringLiteral("/settings.ini");
    {
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue(QStringLiteral("database/folder"), existing.folder());
        settings.setValue(QStringLiteral("database/password"), test::TestDb::key());
    }
    test::FakeDialogs dialogs;
    test::FixedClock clock;
    const auto runSend = [&ini](QProcess& process) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(SOLLERIN_APP_BINARY),
                      {QStringLiteral("send"), QStringLiteral("--user"), QStringLiteral("Admin"),
                       QStringLiteral("--settings"), ini});
    };
    const auto inUse = [](const test::FakeDialogs& shown) {
        return shown.shown.size() == 1 && shown.shown[0].text.contains(QStringLiteral("is in use by"));
    };

    {
        // The window holds the database: the command line is turned away, and so is a second window.
        app::Application window(settingsIn(existing.folder(), test::TestDb::key()), dialogs, clock);
        ASSERT_TRUE(window.start());
        QProcess send;
        runSend(send);
        ASSERT_TRUE(send.waitForFinished(60000));
        EXPECT_EQ(send.exitCode(), 5);
        EXPECT_TRUE(QString::fromUtf8(send.readAllStandardError()).contains(QStringLiteral("is in use by")));
        EXPECT_EQ(server.count(QStringLiteral("connect")), 0);

        test::FakeDialogs second;
        app::Application other(settingsIn(existing.folder(), test::TestDb::key()), second, clock);
        EXPECT_FALSE(other.start());
        EXPECT_TRUE(inUse(second));
        EXPECT_EQ(other.loginWindow(), nullptr);
    }

    // A command-line run holds it while its message waits for the server.
    QProcess holder;
    runSend(holder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.count(QStringLiteral("mail")) > 0; }, 30000));
    {
        test::FakeDialogs blockedDialogs;
        app::Application blocked(settingsIn(existing.folder(), test::TestDb::key()), blockedDialogs, clock);
        EXPECT_FALSE(blocked.start());
        EXPECT_TRUE(inUse(blockedDialogs));
    }
    // Killed outright, it leaves its lock file behind; the next program takes it over.
    holder.kill();
    holder.waitForFinished(10000);
    ASSERT_TRUE(QFile::exists(existing.path() + QStringLiteral(".lock")));
    test::FakeDialogs afterDialogs;
    app::Application after(settingsIn(existing.folder(), test::TestDb::key()), afterDialogs, clock);
    EXPECT_TRUE(after.start()) << (afterDialogs.shown.empty() ? std::string()
                                                              : afterDialogs.shown[0].text.toStdString());
}

TEST(Startup, SettingsFileNamedOnTheCommandLineWithDefaultsForNonsense)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("s.ini"));
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("database/folder"), QStringLiteral("   "));
        s.setValue(QStringLiteral("mail/oldDomain"), QStringLiteral(" old.example "));
        s.setValue(QStringLiteral("mail/newDomain"), QStringLiteral("new.example"));
    }
    EXPECT_EQ(
        app::Application::settingsFileFromArguments({QStringLiteral("sollerin"), QStringLiteral("--settings"), ini}),
        ini);
    EXPECT_EQ(
        app::Application::settingsFileFromArguments({QStringLiteral("sollerin"), QStringLiteral("--settings=") + ini}),
        ini);
    const app::Settings s = app::Settings::load(ini);
    EXPECT_FALSE(s.databaseFolder.trimmed().isEmpty());
    EXPECT_EQ(s.databasePassword, QStringLiteral("qtrvk82"));
    EXPECT_EQ(s.domains.oldDomain, QStringLiteral("old.example"));
    EXPECT_EQ(s.domains.newDomain, QStringLiteral("new.example"));
}

} // namespace
