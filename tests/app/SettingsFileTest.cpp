// Where the database lives without a folder set, and the settings file
// taken only when no other account can read the key in it or change it.

#include "app/Application.h"
#include "app/LoginWindow.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace sollerin;

namespace {

constexpr uid_t kOtherUid = 65534; // "nobody"

QString writeIni(const QString& path, const QString& password = {}, const QString& folder = {})
{
    {
        QSettings ini(path, QSettings::IniFormat);
        ini.setValue(QStringLiteral("mail/newDomain"), QStringLiteral("example.org"));
        if (!folder.isEmpty())
            ini.setValue(QStringLiteral("database/folder"), folder);
        if (!password.isEmpty())
            ini.setValue(QStringLiteral("database/password"), password);
    }
    return path;
}

struct CommandRun {
    int code = -1;
    QString err;
};

// `program COMMAND...`, with its own home so the user's data folder is a fresh one.
CommandRun run(const QString& program, const QStringList& arguments, const QString& home = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    if (!home.isEmpty()) {
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    }
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    CommandRun r;
    if (process.waitForFinished(60000))
        r = {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
    return r;
}

unsigned modeOf(const QString& path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0;
}

// Without database/folder the database is in the user's data folder, not
// beside the program; a database an earlier installation left beside the
// program is still used there.
TEST(SettingsFile, TheDatabaseLivesInTheUsersDataFolderUnlessOneIsFoundBesideTheProgram)
{
    QTemporaryDir dir;
    const auto loaded = context::Settings::load(writeIni(dir.filePath(QStringLiteral("s.ini"))));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->databaseFolder, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    EXPECT_EQ(loaded->dataFolder, loaded->databaseFolder);
    EXPECT_FALSE(loaded->databaseInProgramFolder);

    // The program itself in a folder of its own (a second name of the binary,
    // on the file system of the build), as an installation is.
    QTemporaryDir install(QFileInfo(QStringLiteral(SOLLERIN_APP_BINARY)).absolutePath() +
                          QStringLiteral("/installXXXXXX"));
    ASSERT_TRUE(install.isValid());
    const QString program = install.filePath(QStringLiteral("sollerin"));
    if (::link(SOLLERIN_APP_BINARY, QFile::encodeName(program).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(SOLLERIN_APP_BINARY), program));
    }
    QTemporaryDir home;
    const QString ini = writeIni(home.filePath(QStringLiteral("s.ini")));
    const QStringList bounces{QStringLiteral("bounces"), QStringLiteral("--user"), QStringLiteral("Admin"),
                              QStringLiteral("--settings"), ini};
    const CommandRun fresh = run(program, bounces, home.path());
    EXPECT_EQ(fresh.code, 4) << fresh.err.toStdString();
    const QString dataFolder = home.path() + QStringLiteral("/.local/share/Sollerin/Sollerin");
    EXPECT_TRUE(fresh.err.contains(dataFolder + QStringLiteral("/Brimtack.mdb"))) << fresh.err.toStdString();

    {
        test::TestDb existing;
        existing.db().close();
        ASSERT_TRUE(QFile::copy(existing.path(), install.filePath(QStringLiteral("Brimtack.mdb"))));
    }
    QSettings(ini, QSettings::IniFormat).setValue(QStringLiteral("database/password"), test::TestDb::key());
    // The database beside the program opens: no bounce mailbox is set in it.
    const CommandRun kept = run(program, bounces, home.path());
    EXPECT_EQ(kept.code, 2) << kept.err.toStdString();
    EXPECT_TRUE(kept.err.contains(QStringLiteral("No bounce mailbox"))) << kept.err.toStdString();
    EXPECT_FALSE(QFile::exists(dataFolder));
}

// The window says once where a database beside the program is.
TEST(SettingsFile, TheWindowSaysOnceThatTheDatabaseIsInTheProgramsFolder)
{
    test::TestDb existing;
    context::Settings settings;
    settings.databaseFolder = existing.folder();
    settings.databasePassword = test::TestDb::key();
    settings.settingsFile = existing.folder() + QStringLiteral("/settings.ini");
    settings.databaseInProgramFolder = true;
    test::FakeDialogs dialogs;
    test::FixedClock clock;
    for (int start = 0; start < 2; ++start) {
        app::Application window(settings, dialogs, clock);
        ASSERT_TRUE(window.start()) << dialogs.lastText().toStdString();
        window.loginWindow()->setUserName(QStringLiteral("Admin"));
        Q_EMIT window.loginWindow()->loginAccepted();
        ASSERT_NE(window.mainWindow(), nullptr);
    }
    ASSERT_EQ(dialogs.shown.size(), 1u) << dialogs.texts().join(u'\n').toStdString();
    EXPECT_TRUE(dialogs.shown[0].text.contains(QDir::toNativeSeparators(existing.path())));
    EXPECT_TRUE(dialogs.shown[0].text.contains(QStringLiteral("database/folder")));
}

// A settings file another account could change, or one of another account,
// is refused by the window ("Error") and the commands (exit 8), naming it and
// what to run; the file is left as it is.
TEST(SettingsFile, AFileOrFolderOthersCanChangeIsRefused)
{
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        bool needsRoot; // making a file of another account
        std::function<QString(const QString& dir)> make; // the settings path
        const char* said;
    };
    const Case cases[] = {
        {"file writable by all", false,
         [](const QString& dir) -> QString {
             const QString ini = writeIni(dir + QStringLiteral("/s.ini"));
             ::chmod(QFile::encodeName(ini).constData(), 0666);
             return ini;
         },
         "chmod go-w"},
        {"file writable by the group", false,
         [](const QString& dir) -> QString {
             const QString ini = writeIni(dir + QStringLiteral("/s.ini"));
             ::chmod(QFile::encodeName(ini).constData(), 0620);
             return ini;
         },
         "chmod go-w"},
        {"folder writable by all", false,
         [](const QString& dir) -> QString {
             QDir(dir).mkdir(QStringLiteral("open"));
             ::chmod(QFile::encodeName(dir + QStringLiteral("/open")).constData(), 0777);
             return writeIni(dir + QStringLiteral("/open/s.ini"));
         },
         "chmod go-w"},
        {"link to another account's file", false,
         [root](const QString& dir) -> QString {
             QString target = QStringLiteral("/etc/passwd");
             if (root) {
                 target = writeIni(dir + QStringLiteral("/theirs.ini"));
                 ::chown(QFile::encodeName(target).constData(), kOtherUid, kOtherUid);
             }
             QFile::link(target, dir + QStringLiteral("/s.ini"));
             return dir + QStringLiteral("/s.ini");
         },
         "belongs to another account"},
        {"file of another account", true,
         [](const QString& dir) -> QString {
             const QString ini = writeIni(dir + QStringLiteral("/s.ini"));
             ::chown(QFile::encodeName(ini).constData(), kOtherUid, kOtherUid);
             return ini;
         },
         "belongs to another account"},
        {"folder of another account", true,
         [](const QString& dir) -> QString {
             QDir(dir).mkdir(QStringLiteral("theirs"));
             const QString ini = writeIni(dir + QStringLiteral("/theirs/s.ini"));
             ::chown(QFile::encodeName(dir + QStringLiteral("/theirs")).constData(), kOtherUid, kOtherUid);
             return ini;
         },
         "belongs to another account"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root)
            continue; // no other account's file can be made without root
        QTemporaryDir dir;
        const QString ini = c.make(dir.path());
        const QByteArray before = QFileInfo(ini).isSymLink() ? QByteArray() : [&] {
            QFile f(ini);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();

        const auto loaded = context::Settings::load(ini);
        ASSERT_FALSE(loaded);
        EXPECT_TRUE(loaded.error().message.contains(QString::fromLatin1(c.said)))
            << loaded.error().message.toStdString();
        EXPECT_TRUE(loaded.error().message.contains(ini)) << loaded.error().message.toStdString();

        test::FakeDialogs dialogs;
        EXPECT_FALSE(app::Application::loadSettings(ini, dialogs));
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Error"));

        const CommandRun command =
            run(QStringLiteral(SOLLERIN_APP_BINARY), {QStringLiteral("send"), QStringLiteral("--user"),
                                                      QStringLiteral("Admin"), QStringLiteral("--settings"), ini});
        EXPECT_EQ(command.code, 8) << command.err.toStdString();
        EXPECT_TRUE(command.err.contains(ini)) << command.err.toStdString();
        if (!before.isEmpty()) {
            QFile f(ini);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), before);
        }
    }

    // A folder like /tmp, where nobody may rename or remove another's file, is fine.
    QTemporaryDir dir;
    const QString sticky = dir.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkdir(sticky));
    ::chmod(QFile::encodeName(sticky).constData(), 01777);
    EXPECT_TRUE(context::Settings::load(writeIni(sticky + QStringLiteral("/s.ini"))));
}

// A file others can read is narrowed to its owner when it holds the
// database's key, and said so once; without a key it keeps its rights.
TEST(SettingsFile, AKeyOthersCanReadIsNarrowedToItsOwner)
{
    QTemporaryDir dir;
    const QString withKey = writeIni(dir.filePath(QStringLiteral("key.ini")), QStringLiteral("secret-key"));
    const QString without = writeIni(dir.filePath(QStringLiteral("plain.ini")));
    for (const QString& ini : {withKey, without})
        ::chmod(QFile::encodeName(ini).constData(), 0644);

    test::FakeDialogs dialogs;
    ASSERT_TRUE(app::Application::loadSettings(withKey, dialogs));
    EXPECT_EQ(modeOf(withKey), 0600u);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(dialogs.shown[0].text.contains(withKey));
    EXPECT_TRUE(dialogs.shown[0].text.contains(QStringLiteral("0600")));
    ASSERT_TRUE(app::Application::loadSettings(withKey, dialogs));
    EXPECT_EQ(dialogs.shown.size(), 1u) << "said once";

    const auto plain = context::Settings::load(without);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->notice.isEmpty());
    EXPECT_EQ(modeOf(without), 0644u);

    // The commands say it on stderr, and go on.
    ::chmod(QFile::encodeName(withKey).constData(), 0644);
    const CommandRun command =
        run(QStringLiteral(SOLLERIN_APP_BINARY), {QStringLiteral("send"), QStringLiteral("--user"),
                                                  QStringLiteral("Admin"), QStringLiteral("--settings"), withKey});
    EXPECT_NE(command.code, 8) << command.err.toStdString();
    EXPECT_TRUE(command.err.contains(QStringLiteral("narrowed it to 0600"))) << command.err.toStdString();
    EXPECT_EQ(modeOf(withKey), 0600u);

    // A key kept for a new database, under a umask that lets the group write,
    // lies in a folder and file the next start trusts.
    const mode_t umask = ::umask(002);
    context::Settings fresh;
    fresh.settingsFile = dir.filePath(QStringLiteral("new/Sollerin.ini"));
    const Status stored = fresh.storeDatabasePassword(QStringLiteral("new-key"));
    ::umask(umask);
    ASSERT_TRUE(stored) << stored.error().message.toStdString();
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("new"))), 0700u);
    const auto next = context::Settings::load(fresh.settingsFile);
    ASSERT_TRUE(next) << next.error().message.toStdString();
    EXPECT_EQ(next->databasePassword, QStringLiteral("new-key"));
}

} // namespace
