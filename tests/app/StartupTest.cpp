#include "store/Accounts.h"
#include "app/Application.h"
#include "app/LoginWindow.h"
#include "db/SqlCipherDb.h"
#include "mail/SmtpTestSupport.h"
#include "support/TestEnv.h"
#include "support/Waits.h"

#include "store/OutcomeLog.h"
#include "store/Schema.h"
#include "store/SendLog.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace sollerin;
using widgets::Dialogs;

namespace {

// Settings of an install in `folder`, its settings file there too; without a
// password the settings file has no password line.
context::Settings settingsIn(const QString& folder, const QString& password = {})
{
    context::Settings s;
    s.databaseFolder = folder;
    s.databasePassword = password;
    s.settingsFile = folder + QStringLiteral("/settings.ini");
    return s;
}

// Writes a settings file naming the database folder, and the password when given.
QString writeSettings(const QString& folder, const QString& password = {})
{
    const QString ini = folder + QStringLiteral("/settings.ini");
    QSettings settings(ini, QSettings::IniFormat);
    settings.setValue(QStringLiteral("database/folder"), folder);
    if (!password.isEmpty())
        settings.setValue(QStringLiteral("database/password"), password);
    return ini;
}

// Starts `sollerin ARGUMENTS` as a process of its own.
void startCommand(QProcess& process, const QStringList& arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(SOLLERIN_APP_BINARY), arguments);
}

// Runs `sollerin ARGUMENTS` to its end; its exit code, stderr in `err`.
int runCommand(const QStringList& arguments, QString* err = nullptr)
{
    QProcess process;
    startCommand(process, arguments);
    if (!process.waitForFinished(60000))
        return -1;
    if (err)
        *err = QString::fromUtf8(process.readAllStandardError());
    return process.exitCode();
}

// Admin's profile sends through the server at `port`; one template, one pending address.
void mailOneAddressThrough(test::TestDb& db, int port)
{
    test::must(db.db().exec(QStringLiteral("UPDATE user SET mailserver = '127.0.0.1', port = ?, fromemail = "
                                           "'sender@example.org' WHERE username = 'Admin'"),
                            {QString::number(port)}));
    test::must(db.db().exec(QStringLiteral("INSERT INTO template (mtemplate, fromcompany, Message, fMySubject) "
                                           "VALUES ('news', 'Shop', 'Hello', 'News')")));
    db.addContact(QStringLiteral("a@example.net"), QStringLiteral("Admin"));
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(Startup, FreshInstallOffersANewDatabaseAndAsksTheAdminPasswordTwice)
{
    QTemporaryDir dir;
    test::FakeDialogs dialogs;
    test::FixedClock clock;
    dialogs.answers = {Dialogs::Answer::Yes, Dialogs::Answer::Ok};
    dialogs.inputs = {QStringLiteral("ab"), QStringLiteral("cd"), QStringLiteral("adm'n"), QStringLiteral("adm'n")};
    app::Application program(settingsIn(dir.path(), QStringLiteral("chosen")), dialogs, clock);
    ASSERT_TRUE(program.start());
    EXPECT_EQ(dialogs.prompts.size(), 4u); // a mismatch makes it ask again
    ASSERT_NE(program.loginWindow(), nullptr);
    EXPECT_TRUE(program.loginWindow()->isVisible());
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("Brimtack.mdb"))));
    EXPECT_EQ(*program.db()->getValue(QStringLiteral("SELECT count(*) FROM Printer")), QStringLiteral("0"));
    EXPECT_EQ(store::checkPassword(*program.db(), QStringLiteral("Admin"), QStringLiteral("adm'n")),
              store::PasswordVerdict::Accepted);
    // A password line of the operator's stands: the database is made with it.
    EXPECT_TRUE(db::SqlCipherDb::open(dir.filePath(QStringLiteral("Brimtack.mdb")), QStringLiteral("chosen")));
}

// Each new database is encrypted with a random key of its own, written to a
// settings file only its owner can read; the old shared key opens only a
// database made before.
TEST(Startup, EachNewDatabaseGetsARandomKeyKeptInTheOwnersSettingsFile)
{
    const mode_t previous = ::umask(022);
    QStringList keys;
    for (const bool settingsFileExists : {false, true}) {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("settings.ini"));
        if (settingsFileExists) {
            {
                QSettings before(ini, QSettings::IniFormat);
                before.setValue(QStringLiteral("mail/newDomain"), QStringLiteral("new.example"));
            }
            ASSERT_TRUE(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                       QFileDevice::ReadGroup | QFileDevice::ReadOther));
        }
        test::FakeDialogs dialogs;
        test::FixedClock clock;
        dialogs.inputs = {QStringLiteral("pw"), QStringLiteral("pw")};
        app::Application program(settingsIn(dir.path()), dialogs, clock);
        ASSERT_TRUE(program.start()) << dialogs.lastText().toStdString();

        auto loaded = context::Settings::load(ini);
        ASSERT_TRUE(loaded);
        const QString key = loaded->databasePassword;
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(key).hasMatch()) << key.toStdString();
        keys << key;
        if (settingsFileExists) {
            EXPECT_EQ(loaded->domains.newDomain, QStringLiteral("new.example")) << "the other lines stay";
        }
        const QString path = dir.filePath(QStringLiteral("Brimtack.mdb"));
        EXPECT_TRUE(db::SqlCipherDb::open(path, key));
        EXPECT_FALSE(db::SqlCipherDb::open(path, QStringLiteral("qtrvk82")));
        EXPECT_EQ(test::modeOf(ini), 0600u);
        EXPECT_EQ(test::modeOf(path), 0600u);
        EXPECT_EQ(test::modeOf(path + QStringLiteral(".lock")), 0600u);
    }
    ::umask(previous);
    ASSERT_EQ(keys.size(), 2);
    EXPECT_NE(keys[0], keys[1]);

    // A database made with the old shared key, and no password line: it opens, and nothing is written.
    QTemporaryDir old;
    {
        auto made = db::SqlCipherDb::open(old.filePath(QStringLiteral("Brimtack.mdb")), QStringLiteral("qtrvk82"),
                                          db::SqlCipherDb::OpenMode::CreateIfMissing);
        ASSERT_TRUE(made);
        ASSERT_TRUE(store::initialiseNewDatabase(**made, QString()));
    }
    const QString ini = writeSettings(old.path());
    auto loaded = context::Settings::load(ini);
    ASSERT_TRUE(loaded);
    test::FakeDialogs dialogs;
    test::FixedClock clock;
    app::Application program(*loaded, dialogs, clock);
    EXPECT_TRUE(program.start()) << dialogs.lastText().toStdString();
    EXPECT_FALSE(bytesOf(ini).contains("password"));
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

// The box a start that cannot go on shows: the error's number and text as
// they come, then one line in plain words naming the file or folder and what
// to check. No question about a new database and no "Admin" password prompt
// comes before it.
struct StartFault {
    const char* what;
    QString firstLine;
    QStringList plainLineHas;
};

void expectStartFault(const StartFault& c, const context::Settings& settings)
{
    SCOPED_TRACE(c.what);
    test::FakeDialogs dialogs;
    test::FixedClock clock;
    dialogs.inputs = {QStringLiteral("pw"), QStringLiteral("pw")};
    app::Application program(settings, dialogs, clock);
    EXPECT_FALSE(program.start());
    EXPECT_EQ(program.loginWindow(), nullptr);
    EXPECT_TRUE(dialogs.prompts.empty());
    ASSERT_EQ(dialogs.shown.size(), 1u) << dialogs.lastText().toStdString();
    EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Error"));
    EXPECT_EQ(dialogs.shown[0].icon, Dialogs::Icon::Critical);
    const QStringList lines = dialogs.shown[0].text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << dialogs.shown[0].text.toStdString();
    EXPECT_EQ(lines[0], c.firstLine);
    for (const QString& part : c.plainLineHas) {
        EXPECT_TRUE(lines[1].contains(part)) << lines[1].toStdString() << "\nlacks: " << part.toStdString();
    }
}

TEST(Startup, UnopenableDatabaseShowsTheErrorBoxAndEnds)
{
    test::TestDb existing; // key "test-key"
    const QString path = existing.path();

    // A file that is no database at all.
    QTemporaryDir junkDir;
    const QString junk = junkDir.filePath(QStringLiteral("Brimtack.mdb"));
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is a text file, not a database\n");
    }
    // A folder where the database file should be.
    QTemporaryDir dirDir;
    ASSERT_TRUE(QDir().mkpath(dirDir.filePath(QStringLiteral("Brimtack.mdb"))));
    // A database folder that cannot be made: a file stands where a folder above it should.
    QTemporaryDir blockedDir;
    ASSERT_TRUE(QFile(blockedDir.filePath(QStringLiteral("disk"))).open(QIODevice::WriteOnly));
    const QString unmakeable = blockedDir.filePath(QStringLiteral("disk/sollerin"));

    const auto engineLine = [](const char* text, const QString& file) {
        return QString::fromLatin1(text).arg(QDir::toNativeSeparators(file));
    };
    const std::pair<StartFault, context::Settings> cases[] = {
        {{"wrong password",
          engineLine("26 file is encrypted or is not a database (%1)", path),
          {QDir::toNativeSeparators(path), QStringLiteral("check the database password setting"),
           QDir::toNativeSeparators(existing.folder() + QStringLiteral("/settings.ini"))}},
         settingsIn(existing.folder())},
        {{"no database at all",
          engineLine("26 file is encrypted or is not a database (%1)", junk),
          {QDir::toNativeSeparators(junk), QStringLiteral("check the database password setting")}},
         settingsIn(junkDir.path())},
        {{"a folder in the file's place",
          engineLine("14 unable to open database file (%1)", dirDir.filePath(QStringLiteral("Brimtack.mdb"))),
          {QDir::toNativeSeparators(dirDir.filePath(QStringLiteral("Brimtack.mdb"))), QStringLiteral("rights"),
           QDir::toNativeSeparators(dirDir.path())}},
         settingsIn(dirDir.path())},
        {{"a missing folder that cannot be made",
          engineLine("1 The folder %1 cannot be created.", unmakeable),
          {QDir::toNativeSeparators(unmakeable), QStringLiteral("check the database folder setting"),
           QStringLiteral("rights")}},
         settingsIn(unmakeable)},
    };
    for (const auto& [fault, settings] : cases)
        expectStartFault(fault, settings);
    EXPECT_FALSE(QFileInfo::exists(unmakeable));

    // The command line says the same two lines.
    QString err;
    EXPECT_EQ(runCommand({QStringLiteral("send"), QStringLiteral("--user"), QStringLiteral("Admin"),
                          QStringLiteral("--settings"), writeSettings(existing.folder())},
                         &err),
              4)
        << err.toStdString();
    EXPECT_TRUE(err.contains(cases[0].first.firstLine + QStringLiteral("\nSollerin cannot read the database file ")))
        << err.toStdString();
}

// A folder the program may not write in is named at once, with what to check;
// when there is no database there yet, before it asks to make one and before
// the "Admin" password is chosen.
TEST(Startup, AReadOnlyDatabaseFolderIsNamedBeforeAnyAdminPasswordPrompt)
{
    test::SmallDisk empty("64k");
    test::SmallDisk holding("1m");
    if (!empty.mounted() || !holding.mounted())
        GTEST_SKIP() << test::SmallDisk::kNotPermitted;
    {
        auto made = db::SqlCipherDb::open(holding.filePath(QStringLiteral("Brimtack.mdb")), test::TestDb::key(),
                                          db::SqlCipherDb::OpenMode::CreateIfMissing);
        ASSERT_TRUE(made);
        ASSERT_TRUE(store::initialiseNewDatabase(**made, QString()));
    }
    ASSERT_TRUE(empty.makeReadOnly());
    ASSERT_TRUE(holding.makeReadOnly());
    const QString missing = empty.filePath(QStringLiteral("sollerin"));

    const auto lockLine = [](const QString& folder) {
        return QStringLiteral("1 The lock file %1 cannot be made: the database cannot be used safely.")
            .arg(QDir::toNativeSeparators(folder + QStringLiteral("/Brimtack.mdb.lock")));
    };
    const auto folderRights = [](const QString& folder) {
        return QStringList{QDir::toNativeSeparators(folder), QStringLiteral("check the folder's rights")};
    };
    const std::pair<StartFault, context::Settings> cases[] = {
        {{"no database yet", lockLine(empty.path()), folderRights(empty.path())}, settingsIn(empty.path())},
        {{"a database there", lockLine(holding.path()), folderRights(holding.path())},
         settingsIn(holding.path(), test::TestDb::key())},
        {{"a missing folder on it",
          QStringLiteral("1 The folder %1 cannot be created.").arg(QDir::toNativeSeparators(missing)),
          {QDir::toNativeSeparators(missing), QStringLiteral("rights")}},
         settingsIn(missing)},
    };
    for (const auto& [fault, settings] : cases)
        expectStartFault(fault, settings);
}

// One program at a time per database: a second one, window or command line,
// says who holds it and ends; a holder killed outright leaves a lock that the
// next program takes over.
TEST(Startup, ASecondProgramOnTheSameDatabaseSaysWhoHoldsItAndEnds)
{
    // A server that takes its time: a run stays in the middle of its message.
    sollerin::testing::TestServer server({QStringLiteral("--data-delay"), QStringLiteral("60")});
    test::TestDb existing;
    mailOneAddressThrough(existing, server.port());
    const QString ini = writeSettings(existing.folder(), test::TestDb::key());
    test::FakeDialogs dialogs;
    test::FixedClock clock;
    const auto runSend = [&ini](QProcess& process) {
        startCommand(process, {QStringLiteral("send"), QStringLiteral("--user"), QStringLiteral("Admin"),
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
    const auto s = context::Settings::load(ini);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->databaseFolder.trimmed().isEmpty());
    EXPECT_EQ(s->databasePassword, QString());
    EXPECT_EQ(s->databaseKey(), QStringLiteral("qtrvk82"));
    EXPECT_EQ(s->domains.oldDomain, QStringLiteral("old.example"));
    EXPECT_EQ(s->domains.newDomain, QStringLiteral("new.example"));

    // A settings file that does not exist gives the defaults.
    const auto missing = context::Settings::load(dir.filePath(QStringLiteral("none.ini")));
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->databaseFolder.isEmpty());
}

// A settings file that exists and cannot be read ends the program, window
// and command alike, naming the file; it is never taken for an empty one.
TEST(Startup, AnUnreadableSettingsFileIsNamedAndEndsTheProgram)
{
    QTemporaryDir dir;
    struct Case {
        const char* what;
        QString path;
        std::function<void(const QString&)> make;
    };
    const Case cases[] = {
        {"a folder", dir.filePath(QStringLiteral("folder.ini")), [](const QString& p) { QDir().mkpath(p); }},
        {"bytes of no settings file", dir.filePath(QStringLiteral("bytes.ini")),
         [](const QString& p) {
             QFile f(p);
             f.open(QIODevice::WriteOnly);
             f.write(QByteArray("PK\x03\x04\x14\x00\x00\x00\x08\x00[\xff\xfe\x00garbage\r\n=\x00[", 27));
         }},
    };
    for (const Case& c : cases) {
        c.make(c.path);
        const auto loaded = context::Settings::load(c.path);
        ASSERT_FALSE(loaded) << c.what;
        EXPECT_TRUE(loaded.error().message.contains(c.path)) << loaded.error().message.toStdString();

        test::FakeDialogs dialogs;
        EXPECT_FALSE(app::Application::loadSettings(c.path, dialogs)) << c.what;
        ASSERT_EQ(dialogs.shown.size(), 1u) << c.what;
        EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Error"));
        EXPECT_EQ(dialogs.shown[0].icon, Dialogs::Icon::Critical);
        EXPECT_TRUE(dialogs.shown[0].text.contains(c.path));

        QString err;
        EXPECT_EQ(runCommand({QStringLiteral("send"), QStringLiteral("--user"), QStringLiteral("Admin"),
                              QStringLiteral("--settings"), c.path},
                             &err),
                  8)
            << c.what;
        EXPECT_TRUE(err.contains(c.path)) << err.toStdString();
    }
}

TEST(Startup, ASettingsFileWithoutTheRightToReadItIsNamed)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    QTemporaryDir dir;
    const QString ini = writeSettings(dir.path());
    ASSERT_TRUE(QFile::setPermissions(ini, QFileDevice::WriteOwner));
    const auto loaded = context::Settings::load(ini);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().message.contains(ini)) << loaded.error().message.toStdString();
}

// A start that may not read or write where it must says so in the system's
// words, naming the file or folder; it never takes the refusal for a full
// disk, whose number the engine shares with the system's "Permission denied".
TEST(Startup, AFileOrFolderWithoutRightsIsNamedNotTakenForAFullDisk)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes every file";
    struct Case {
        const char* what;
        QFileDevice::Permissions logRights;
        bool folderReadOnly;
        const char* says; // in the window's box and on the command line's error output
        int exitCode;
    };
    const Case cases[] = {
        {"a read-only outcome log", QFileDevice::ReadOwner, false, "Permission denied", 4},
        {"an outcome log it may not read", QFileDevice::WriteOwner, false, "Permission denied", 4},
        {"a read-only database folder", QFileDevice::ReadOwner, true, "cannot be made", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TestDb existing;
        existing.addContact(QStringLiteral("held@example.net"), QStringLiteral("Admin"));
        const QString log = store::OutcomeLog::pathFor(existing.path());
        {
            auto opened = store::OutcomeLog::open(existing.db(), existing.path());
            ASSERT_TRUE(opened);
            store::LoggedOutcome held{0, true, QDate(2026, 12, 16), QStringLiteral("held@example.net"),
                                      QStringLiteral("Sender")};
            ASSERT_TRUE((*opened)->append(held));
        }
        existing.db().close();
        const QString ini = writeSettings(existing.folder(), test::TestDb::key());
        ASSERT_TRUE(QFile::setPermissions(log, c.logRights));
        if (c.folderReadOnly) {
            ASSERT_TRUE(QFile::setPermissions(existing.folder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }

        QStringList said;
        {
            test::FakeDialogs dialogs;
            test::FixedClock clock;
            app::Application window(settingsIn(existing.folder(), test::TestDb::key()), dialogs, clock);
            QSignalSpy failed(&window, &app::Application::failed);
            if (window.start()) {
                EXPECT_TRUE(failed.count() == 1 || failed.wait(60000));
            }
            EXPECT_EQ(window.mainWindow(), nullptr);
            ASSERT_EQ(dialogs.shown.size(), 1u);
            EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Error"));
            said << dialogs.shown[0].text;
        }
        QString err;
        EXPECT_EQ(runCommand({QStringLiteral("send"), QStringLiteral("--user"), QStringLiteral("Admin"),
                              QStringLiteral("--settings"), ini},
                             &err),
                  c.exitCode);
        said << err;
        for (const QString& text : said) {
            EXPECT_TRUE(text.contains(QLatin1String(c.says))) << text.toStdString();
            EXPECT_TRUE(text.contains(QDir::toNativeSeparators(c.folderReadOnly ? existing.folder() : log)))
                << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("is full"))) << text.toStdString();
        }
        ASSERT_TRUE(QFile::setPermissions(existing.folder(),
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
}

// A database overwritten in the middle is refused before anything is written
// into it, by the window and by both commands; no copy of it is made.
TEST(Startup, ADamagedDatabaseIsRefusedBeforeAnyWrite)
{
    QTemporaryDir files;
    const QString list = files.filePath(QStringLiteral("list.txt"));
    {
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("new@x.com\n");
    }
    test::TestDb existing;
    test::must(existing.db().begin());
    for (int i = 0; i < 3000; ++i)
        existing.addContact(QStringLiteral("p%1@x.com").arg(i), QStringLiteral("Admin"));
    test::must(existing.db().commit());
    existing.db().close();
    test::damageMiddle(existing.path());
    const QByteArray damaged = bytesOf(existing.path());
    const QString ini = writeSettings(existing.folder(), test::TestDb::key());

    // The window checks the file while its login window is up; a login before
    // the check has ended waits for it.
    for (const bool earlyLogin : {false, true}) {
        test::FakeDialogs dialogs;
        test::FixedClock clock;
        app::Application window(settingsIn(existing.folder(), test::TestDb::key()), dialogs, clock);
        QSignalSpy failed(&window, &app::Application::failed);
        ASSERT_TRUE(window.start());
        if (earlyLogin)
            Q_EMIT window.loginWindow()->loginAccepted();
        ASSERT_TRUE(failed.count() == 1 || failed.wait(60000)) << earlyLogin;
        EXPECT_EQ(window.mainWindow(), nullptr);
        EXPECT_FALSE(window.loginWindow()->isVisible());
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Error"));
        EXPECT_TRUE(dialogs.shown[0].text.contains(QStringLiteral("is damaged"))) << dialogs.lastText().toStdString();
        EXPECT_TRUE(dialogs.shown[0].text.contains(existing.path()));
        // The check's own report comes later, and shows nothing more.
        EXPECT_TRUE(test::threadsEnded(QStringLiteral("db-check")));
        EXPECT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(failed.count(), 1);
    }

    const QStringList commands[] = {
        {QStringLiteral("send"), QStringLiteral("--user"), QStringLiteral("Admin"), QStringLiteral("--settings"), ini},
        {QStringLiteral("import"), list, QStringLiteral("--user"), QStringLiteral("Admin"), QStringLiteral("--country"),
         QStringLiteral("India"), QStringLiteral("--settings"), ini},
    };
    for (const QStringList& command : commands) {
        QString err;
        EXPECT_EQ(runCommand(command, &err), 7) << command.first().toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("is damaged"))) << err.toStdString();
        EXPECT_TRUE(err.contains(existing.path())) << err.toStdString();
    }
    EXPECT_EQ(bytesOf(existing.path()), damaged);
    EXPECT_TRUE(test::backupsOf(existing.path()).isEmpty()) << "a damaged file pushes no good copy out";
}

// An empty database file is named; a new database takes its place only when
// the operator says so, and the empty file is kept beside it.
TEST(Startup, AnEmptyDatabaseFileIsNamedAndReplacedOnlyWhenAsked)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Brimtack.mdb"));
    ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly));
    const QString ini = writeSettings(dir.path());

    QString err;
    EXPECT_EQ(runCommand({QStringLiteral("send"), QStringLiteral("--user"), QStringLiteral("Admin"),
                          QStringLiteral("--settings"), ini},
                         &err),
              7);
    EXPECT_TRUE(err.contains(QStringLiteral("empty"))) << err.toStdString();
    EXPECT_TRUE(err.contains(path)) << err.toStdString();

    test::FakeDialogs dialogs;
    test::FixedClock clock;
    {
        dialogs.answers = {Dialogs::Answer::No};
        app::Application declined(settingsIn(dir.path()), dialogs, clock);
        EXPECT_FALSE(declined.start());
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].buttons, Dialogs::Buttons::YesNo);
        EXPECT_TRUE(dialogs.shown[0].text.contains(QStringLiteral("empty"))) << dialogs.lastText().toStdString();
        EXPECT_TRUE(dialogs.shown[0].text.contains(path));
    }
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("Brimtack.mdb.*")}, QDir::Files).isEmpty());

    dialogs.reset();
    dialogs.inputs = {QStringLiteral("pw"), QStringLiteral("pw")};
    app::Application replaced(settingsIn(dir.path()), dialogs, clock);
    ASSERT_TRUE(replaced.start()) << dialogs.lastText().toStdString();
    EXPECT_EQ(store::checkPassword(*replaced.db(), QStringLiteral("Admin"), QStringLiteral("pw")),
              store::PasswordVerdict::Accepted);
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("Brimtack.mdb.damaged-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(QFileInfo(dir.filePath(aside.front())).size(), 0);
}

// The first start of a day keeps a copy; a start that cannot keep one says so
// and goes on.
// The send log keeps its rows for the days the settings say (180 unless
// set), and loses older ones at start, off the window's thread.
TEST(Startup, TheSendLogLosesItsOldRowsAtStart)
{
    struct Case {
        int keepDays; // 0: not set
        int left;
    };
    for (const Case c : {Case{0, 2}, Case{30, 1}}) {
        test::TestDb existing;
        test::FakeDialogs dialogs;
        test::FixedClock clock;
        for (int daysAgo : {200, 100, 1}) {
            store::SendLogEntry e;
            e.at = clock.now().addDays(-daysAgo);
            e.address = QStringLiteral("a@example.net");
            e.outcome = QLatin1String(store::SendLogOutcome::Sent);
            test::must(store::appendSendLog(existing.db(), e));
        }
        context::Settings settings = settingsIn(existing.folder(), test::TestDb::key());
        if (c.keepDays)
            settings.sendLogKeepDays = c.keepDays;
        app::Application window(settings, dialogs, clock);
        QSignalSpy pruned(&window, &app::Application::sendLogPruned);
        ASSERT_TRUE(window.start()) << dialogs.lastText().toStdString();
        window.loginWindow()->setUserName(QStringLiteral("Admin"));
        Q_EMIT window.loginWindow()->loginAccepted();
        ASSERT_TRUE(pruned.wait(30000) || !pruned.isEmpty());
        EXPECT_EQ(pruned.first().at(0).toLongLong(), 3 - c.left) << c.keepDays;
        EXPECT_EQ(existing.value(QStringLiteral("SELECT COUNT(*) FROM SendLog")), QString::number(c.left));
    }
}

// `sollerin send` removes the send log's old rows too, after its run.
TEST(Startup, TheSendCommandRemovesTheSendLogsOldRowsAfterItsRun)
{
    test::TestDb existing;
    const QDateTime now = QDateTime::currentDateTime(); // the command's own clock
    for (int daysAgo : {200, 100, 1}) {
        store::SendLogEntry e;
        e.at = now.addDays(-daysAgo);
        e.address = QStringLiteral("a@example.net");
        e.outcome = QLatin1String(store::SendLogOutcome::Sent);
        test::must(store::appendSendLog(existing.db(), e));
    }
    // A template and no pending address: the run ends at once, having visited them all.
    test::must(existing.db().exec(
        QStringLiteral("INSERT INTO template (mtemplate, fromcompany, Message) VALUES ('monthly', 'Shop', 'Hello')")));
    const QString ini = writeSettings(existing.folder(), test::TestDb::key());
    QSettings(ini, QSettings::IniFormat).setValue(QStringLiteral("sendlog/keepDays"), 30);

    QString err;
    EXPECT_EQ(runCommand({QStringLiteral("send"), QStringLiteral("--user"), QStringLiteral("Admin"),
                          QStringLiteral("--settings"), ini},
                         &err),
              0)
        << err.toStdString();
    // Of the address's rows, yesterday's is kept; the run adds its summary row beside it.
    EXPECT_EQ(existing.value(QStringLiteral("SELECT COUNT(*) FROM SendLog WHERE EmailID = 'a@example.net'")),
              QStringLiteral("1"));
}

TEST(Startup, TheFirstStartOfADayKeepsACopy)
{
    test::TestDb existing;
    const QString path = existing.path();
    test::FakeDialogs dialogs;
    test::FixedClock clock;
    for (int start = 0; start < 2; ++start) {
        app::Application window(settingsIn(existing.folder(), test::TestDb::key()), dialogs, clock);
        ASSERT_TRUE(window.start()) << dialogs.lastText().toStdString();
        // Logged in at once: the main window opens when the check has passed.
        window.loginWindow()->setUserName(QStringLiteral("Admin"));
        Q_EMIT window.loginWindow()->loginAccepted();
        EXPECT_NE(window.mainWindow(), nullptr);
    }
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.lastText().toStdString();
    const QStringList copies = test::backupsOf(path);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(copies.front().endsWith(QStringLiteral("-daily.mdb")));

    test::TestDb blocked;
    test::blockBackups(blocked.path());
    app::Application window(settingsIn(blocked.folder(), test::TestDb::key()), dialogs, clock);
    EXPECT_TRUE(window.start());
    EXPECT_TRUE(QTest::qWaitFor([&dialogs] { return !dialogs.shown.empty(); }, 60000));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(dialogs.shown[0].text.contains(QStringLiteral("No copy of the database could be kept")))
        << dialogs.lastText().toStdString();
    EXPECT_NE(window.loginWindow(), nullptr);
}

} // namespace

// The lock names the database file itself: a folder whose database is a link
// to a held one (symbolic or hard), and a link to the held folder, are turned
// away as the folder itself is, the command line with its exit code, whichever
// of the two programs came first.
TEST(Startup, AFolderLinkedToAHeldDatabaseIsTurnedAway)
{
    sollerin::testing::TestServer server({QStringLiteral("--data-delay"), QStringLiteral("60")});
    test::TestDb existing;
    mailOneAddressThrough(existing, server.port());

    QTemporaryDir links;
    const QString symbolic = links.filePath(QStringLiteral("symbolic"));
    const QString hard = links.filePath(QStringLiteral("hard"));
    const QString folderLink = links.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(symbolic) && QDir().mkpath(hard));
    ASSERT_TRUE(QFile::link(existing.path(), symbolic + QStringLiteral("/Brimtack.mdb")));
    ASSERT_EQ(::link(QFile::encodeName(existing.path()).constData(),
                     QFile::encodeName(hard + QStringLiteral("/Brimtack.mdb")).constData()),
              0);
    ASSERT_TRUE(QFile::link(existing.folder(), folderLink));
    // The settings files lie beside the folders: one in the linked folder would be the held folder's own.
    const auto settingsFileFor = [&links](const QString& folder) {
        const QString ini = links.filePath(QFileInfo(folder).fileName() + QStringLiteral(".ini"));
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue(QStringLiteral("database/folder"), folder);
        settings.setValue(QStringLiteral("database/password"), test::TestDb::key());
        return ini;
    };
    const QString linked[] = {symbolic, hard, folderLink};
    test::FakeDialogs dialogs;
    test::FixedClock clock;
    const auto turnedAway = [&clock](const QString& folder) {
        test::FakeDialogs shown;
        app::Application program(settingsIn(folder, test::TestDb::key()), shown, clock);
        EXPECT_FALSE(program.start()) << folder.toStdString();
        ASSERT_EQ(shown.shown.size(), 1u) << folder.toStdString();
        EXPECT_TRUE(shown.shown[0].text.contains(QStringLiteral("is in use by"))) << shown.shown[0].text.toStdString();
    };

    {
        app::Application window(settingsIn(existing.folder(), test::TestDb::key()), dialogs, clock);
        ASSERT_TRUE(window.start());
        for (const QString& folder : linked) {
            QString err;
            EXPECT_EQ(runCommand({QStringLiteral("send"), QStringLiteral("--user"), QStringLiteral("Admin"),
                                  QStringLiteral("--settings"), settingsFileFor(folder)},
                                 &err),
                      5)
                << folder.toStdString();
            EXPECT_TRUE(err.contains(QStringLiteral("is in use by"))) << err.toStdString();
            turnedAway(folder);
        }
        EXPECT_EQ(server.count(QStringLiteral("connect")), 0);
    }

    // A command-line run through the hard link holds it while its message waits for the server.
    QProcess holder;
    startCommand(holder, {QStringLiteral("send"), QStringLiteral("--user"), QStringLiteral("Admin"),
                          QStringLiteral("--settings"), settingsFileFor(hard)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.count(QStringLiteral("mail")) > 0; }, 30000));
    for (const QString& folder : {existing.folder(), symbolic, folderLink})
        turnedAway(folder);
    // Killed outright, it leaves its lock file behind; the next program through the same link takes it over.
    holder.kill();
    holder.waitForFinished(10000);
    ASSERT_TRUE(QFile::exists(hard + QStringLiteral("/Brimtack.mdb.lock")));
    test::FakeDialogs afterDialogs;
    app::Application after(settingsIn(hard, test::TestDb::key()), afterDialogs, clock);
    EXPECT_TRUE(after.start()) << (afterDialogs.shown.empty() ? std::string()
                                                              : afterDialogs.shown[0].text.toStdString());
}
