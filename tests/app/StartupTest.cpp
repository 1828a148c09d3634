#include "store/Accounts.h"
#include "app/Application.h"
#include "app/LoginWindow.h"
#include "db/SqlCipherDb.h"
#include "support/TestEnv.h"

#include <QFile>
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
    dialogs.inputs = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("adm'n"), QStringLiteral("adm'n")};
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
