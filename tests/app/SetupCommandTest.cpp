// Setting an installation up from the command line alone, each command a
// process of its own as a server's script runs it, down to a bulk run
// through the loopback SMTP server.

#include "store/Profiles.h"
#include "compose/TemplateFile.h"
#include "db/SqlCipherDb.h"
#include "mail/SmtpTestSupport.h"
#include "store/Accounts.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace sollerin;

namespace {

// Runs the sollerin binary as a child process, one process per command, and checks exit codes,
// output and the files and database left behind; the last test calls the HTML reader directly
// instead. An Install owns a temporary folder, and what one command leaves for the next lies in
// the settings file and database there. A successful init has to come before open(), which takes
// the key from the settings file. Outcome brings back the exit code and both output streams, with
// -1 when the process did not start, ran too long or crashed.
struct Outcome {
    int exitCode = -1;
    QString out, err;
};

// An installation in a folder of its own: the settings file names the
// database folder and has no password line yet.
class Install {
public:
    // Only names the database folder; it does not create it. The QSettings object writes its file
    // when it goes out of scope, so settings.ini is on disk before the first command starts.
    Install()
    {
        QSettings ini(settingsFile(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("database/folder"), dir_.filePath(QStringLiteral("db")));
    }

    QString settingsFile() const { return dir_.filePath(QStringLiteral("settings.ini")); }
    // Has to agree with the folder written by the constructor: "db" there, plus the database's
    // fixed file name. If the two differ, the checks for a missing or present database look in the
    // wrong place.
    QString databasePath() const { return dir_.filePath(QStringLiteral("db/Brimtack.mdb")); }
    // Builds a path and creates nothing. The name must be relative, since
    // QTemporaryDir::filePath() returns an empty string for an absolute one.
    QString filePath(const QString& name) const { return dir_.filePath(name); }

    // `sollerin ARGUMENTS --settings FILE`, with `input` on its standard input.
    Outcome run(QStringList arguments, const QByteArray& input = {},
                const QProcessEnvironment& env = environment()) const
    {
        // Goes on every command line, so a child works on this test's folder and not on the
        // settings of the machine's user. The list was passed by value, so the caller's copy stays
        // as it was.
        arguments << QStringLiteral("--settings") << settingsFile();
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(SOLLERIN_APP_BINARY), arguments);
        process.write(input);
        // Ends the child's standard input once the bytes are written. Without it, a command
        // reading a password would wait for more until the timeout; with empty input it sees the
        // end at once, which the "no password at all" case needs.
        process.closeWriteChannel();
        Outcome result;
        // False when the program could not be started or is still running after a minute. The
        // Outcome then keeps -1 and empty streams, and the QProcess destructor kills a child that
        // is still running.
        if (!process.waitForFinished(60000))
            return result;
        // An exit code means nothing after a crash, so a crash becomes -1, a value that no test
        // here expects.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // The database as the commands left it, opened with the key in the settings file.
    std::unique_ptr<db::SqlCipherDb> open() const
    {
        // A fresh QSettings reads what the child processes wrote. Without a password line the key
        // is an empty string.
        const QString key = QSettings(settingsFile(), QSettings::IniFormat).value("database/password").toString();
        auto db = db::SqlCipherDb::open(databasePath(), key);
        EXPECT_TRUE(db) << db.error().message.toStdString();
        // ASSERT_ macros work only in functions that return void, so a failure is recorded by
        // EXPECT_TRUE and a null pointer handed back. Callers have to assert on it before use.
        // They declare the result after the Install, so the database closes before its folder is
        // removed.
        return db ? std::move(*db) : nullptr;
    }

    // Makes missing parent folders first, so "mail/pictures/logo.png" needs no preparation, and
    // replaces a file already there. The file is closed on return, so the next command sees all
    // its bytes. A failed assertion leaves only this function; the test itself goes on.
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(filePath(name));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The system's environment with leak detection turned off: in a build with AddressSanitizer, a
    // leak report at exit would replace the exit code the tests compare. It is static and returns
    // a copy, so a test can take variables out before passing it to run().
    static QProcessEnvironment environment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        return env;
    }

private:
    // Deletes the folder and all in it when the Install ends, so each Install starts with no
    // database and no key.
    QTemporaryDir dir_;
};

// Encodes a 4 by 4 picture in memory. It has to be a real PNG, because the template reader refuses
// a file that only has the .png name.
QByteArray pngBytes(Qt::GlobalColor colour)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Returns a marker for a file that cannot be opened, so a failed comparison tells a missing export
// from an empty one.
QString fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
}

// The order of the commands matters: the account needs the database, the address import needs the
// account, and the send needs the profile, the template and the addresses. Each step asserts exit
// code 0 before the next, so a failure shows at the command that caused it and prints its error
// output.
TEST(SetupCommands, AServerIsSetUpFromTheCommandLineAloneAndSendsThroughItsProfile)
{
    Install install;
    sollerin::testing::TestServer server;

    Outcome r = install.run({QStringLiteral("init")}, "admin-pass\n");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(install.databasePath()));
    // A key of its own, in a settings file its owner alone reads.
    EXPECT_EQ(QSettings(install.settingsFile(), QSettings::IniFormat).value("database/password").toString().size(), 64);
    // The mask 0077 covers the rights of group and others. Mode 0600 gives 0 and passes; 0640
    // would leave 0040 and fail.
    EXPECT_EQ(test::modeOf(install.settingsFile()) & 0077, 0u);

    // These values come back later: the sender must appear whole in the From header, and the limit
    // of 5 in both status rows. The password is padded with spaces on purpose, and the last check
    // uses it without them.
    r = install.run({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("ravi"), QStringLiteral("--server"),
                     QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(server.port()),
                     QStringLiteral("--security"), QStringLiteral("none"), QStringLiteral("--sender"),
                     QStringLiteral("Shop <shop@example.org>"), QStringLiteral("--limit"), QStringLiteral("5"),
                     QStringLiteral("--password-stdin")},
                    "  ravi-pass \n");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    // The picture and the attachment have to exist before the import, which refuses a template
    // whose files are missing. The page lies in mail/, so its "pictures/logo.png" means
    // mail/pictures/logo.png.
    install.write(QStringLiteral("mail/pictures/logo.png"), pngBytes(Qt::red));
    install.write(QStringLiteral("price list.txt"), "prices\n");
    // The bytes c3 a9 are the letter é in UTF-8, and the ampersand is written as an entity. Both
    // must arrive decoded in the message's plain text, as "Hello friend & café".
    install.write(QStringLiteral("mail/news.html"),
                  "<html><head><meta charset=\"utf-8\"><title>t</title></head><body>\n"
                  "<p>Hello <b>friend</b> &amp; caf\xc3\xa9</p><img src=\"pictures/logo.png\"><p>Bye</p>\n"
                  "</body></html>\n");
    r = install.run({QStringLiteral("template"), QStringLiteral("import"), QStringLiteral("news"),
                     install.filePath(QStringLiteral("mail/news.html")), QStringLiteral("--subject"),
                     QStringLiteral("News of the month"), QStringLiteral("--from-name"), QStringLiteral("Shop"),
                     QStringLiteral("--attach"), install.filePath(QStringLiteral("price list.txt"))});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    install.write(QStringLiteral("addresses.txt"), "a@example.net\nb@example.net\n");
    r = install.run({QStringLiteral("import"), install.filePath(QStringLiteral("addresses.txt")),
                     QStringLiteral("--user"), QStringLiteral("ravi"), QStringLiteral("--category"),
                     QStringLiteral("Clients"), QStringLiteral("--country"), QStringLiteral("India"),
                     QStringLiteral("--city"), QStringLiteral("Pune")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    r = install.run({QStringLiteral("contacts"), QStringLiteral("export"), install.filePath(QStringLiteral("p.txt")),
                     QStringLiteral("--user"), QStringLiteral("ravi")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The addresses were imported with bare line feeds; the export ends each line, the last one
    // too, with a carriage return and a line feed.
    EXPECT_EQ(fileText(install.filePath(QStringLiteral("p.txt"))),
              QStringLiteral("a@example.net\r\nb@example.net\r\n"));
    // No --format is given, so the .xlsx ending alone asks for a workbook where .txt gave plain
    // lines. The expected column starts with a heading cell, and its address cells end in a space
    // that the comparison does not trim.
    r = install.run({QStringLiteral("contacts"), QStringLiteral("export"), install.filePath(QStringLiteral("p.xlsx"))});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(test::workbookColumn(install.filePath(QStringLiteral("p.xlsx"))),
              (QStringList{QStringLiteral("InBox  (Email Not Send) "), QStringLiteral("a@example.net "),
                           QStringLiteral("b@example.net ")}));

    r = install.run({QStringLiteral("status")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The newlines on both sides tie the pattern to one whole row, while " +" accepts columns
    // padded to any width.
    const QRegularExpression before(QStringLiteral(R"(\nravi +2 +0 +2 +0 +5 +5\n)"));
    EXPECT_TRUE(before.match(r.out).hasMatch()) << r.out.toStdString();

    r = install.run({QStringLiteral("send"), QStringLiteral("--user"), QStringLiteral("ravi"),
                     QStringLiteral("--template"), QStringLiteral("news")});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    // One DATA for each of the two addresses: they get a message each, not one message with two
    // recipients.
    ASSERT_EQ(server.count(QStringLiteral("data")), 2) << server.events().join(u'\n').toStdString();

    const QJsonObject message = sollerin::testing::describeMessage(server.message(1));
    EXPECT_EQ(message[u"headers"_s].toObject()[u"subject"_s].toString(), QStringLiteral("News of the month"));
    EXPECT_EQ(message[u"headers"_s].toObject()[u"from"_s].toString(), QStringLiteral("Shop <shop@example.org>"));
    QStringList files;
    QString html, text, pictureId;
    // A part with a file name counts as a file and never as a body. Otherwise the attached "price
    // list.txt" could be taken for the message's plain text.
    for (const QJsonValue& value : message[u"parts"_s].toArray()) {
        const QJsonObject part = value.toObject();
        const QString type = part[u"type"_s].toString();
        const QString file = part[u"filename"_s].toString();
        if (!file.isEmpty())
            files << file;
        else if (type == QLatin1String("text/html"))
            html = part[u"text"_s].toString();
        else if (type == QLatin1String("text/plain"))
            text = part[u"text"_s].toString();
        // Stands outside the chain above, since a picture that carries a file name has already
        // taken the first branch and its Content-ID would be missed.
        if (type == QLatin1String("image/png"))
            pictureId = part[u"content_id"_s].toString();
    }
    // The picture travels inside the message, referred to by its Content-ID; the file is attached.
    EXPECT_FALSE(pictureId.isEmpty());
    EXPECT_TRUE(files.contains(QStringLiteral("price list.txt"))) << files.join(u", "_s).toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"cid:"))) << html.toStdString();
    // The template keeps its pictures as file: URLs, which mean nothing on the receiver's machine,
    // so none may be left in the sent HTML.
    EXPECT_FALSE(html.contains(QStringLiteral("file:"))) << html.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Hello friend & caf\u00e9"))) << text.toStdString();

    r = install.run({QStringLiteral("status")});
    // Compared with the row before the run, two addresses have moved: the third number falls from
    // 2 to 0, the second and fourth rise from 0 to 2, and the last falls from 5 to 3, the limit of
    // 5 less the two messages sent.
    const QRegularExpression after(QStringLiteral(R"(\nravi +2 +2 +0 +2 +5 +3\n)"));
    EXPECT_TRUE(after.match(r.out).hasMatch()) << r.out.toStdString();

    // The login passwords are the ones given, trimmed as the window trims them.
    const auto db = install.open();
    ASSERT_TRUE(db);
    EXPECT_EQ(store::checkPassword(*db, QStringLiteral("Admin"), QStringLiteral("admin-pass")),
              store::PasswordVerdict::Accepted);
    EXPECT_EQ(store::checkPassword(*db, QStringLiteral("ravi"), QStringLiteral("ravi-pass")),
              store::PasswordVerdict::Accepted);
}

// What a script needs to change later: a profile field at a time, the
// server's login and password, and a template's body taken out and put back.
TEST(SetupCommands, ProfilesAndTemplatesChangeOnlyInWhatIsGiven)
{
    Install install;
    ASSERT_EQ(install.run({QStringLiteral("init")}, "admin-pass\n").exitCode, 0);
    Outcome r = install.run({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("Ravi"),
                             QStringLiteral("--server"), QStringLiteral("smtp.example.org"),
                             QStringLiteral("--security"), QStringLiteral("ssl"), QStringLiteral("--password-stdin")},
                            "first\n");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Another spelling reaches the same account; passwords read a line each, the login's first.
    r = install.run({QStringLiteral("user"), QStringLiteral("set"), QStringLiteral("RAVI"), QStringLiteral("--login"),
                     QStringLiteral("ravi@example.org"), QStringLiteral("--limit"), QStringLiteral("200"),
                     QStringLiteral("--password-stdin"), QStringLiteral("--server-password-stdin")},
                    "second\r\nat the server\n");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Gives the port alone. The checks at the end show that the server, login, limit and passwords
    // set by the two commands before it are still there.
    r = install.run({QStringLiteral("user"), QStringLiteral("set"), QStringLiteral("ravi"), QStringLiteral("--port"),
                     QStringLiteral("2465")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    install.write(QStringLiteral("logo.png"), pngBytes(Qt::blue));
    const QString logo = QUrl::fromLocalFile(install.filePath(QStringLiteral("logo.png"))).toString();
    install.write(QStringLiteral("body.html"), "<p>One</p><img src='" + logo.toUtf8() + "'>");
    // Sets a subject and a CC that the second import leaves out, so that the end of the test can
    // show they were kept.
    ASSERT_EQ(install
                  .run({QStringLiteral("template"), QStringLiteral("import"), QStringLiteral("monthly"),
                        install.filePath(QStringLiteral("body.html")), QStringLiteral("--subject"),
                        QStringLiteral("Monthly"), QStringLiteral("--cc"), QStringLiteral("boss@example.org")})
                  .exitCode,
              0);
    // The export does not make missing folders: out/ does not exist, so this has to fail. The name
    // in capitals is accepted for the template imported as "monthly", as the next export shows.
    r = install.run({QStringLiteral("template"), QStringLiteral("export"), QStringLiteral("MONTHLY"),
                     install.filePath(QStringLiteral("out/monthly.html"))});
    EXPECT_NE(r.exitCode, 0) << "no folder out/ to write into";
    r = install.run({QStringLiteral("template"), QStringLiteral("export"), QStringLiteral("MONTHLY"),
                     install.filePath(QStringLiteral("monthly.html"))});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("CC: boss@example.org"))) << r.out.toStdString();
    // Put back with a new body only: the subject and CC stay.
    QFile exported(install.filePath(QStringLiteral("monthly.html")));
    ASSERT_TRUE(exported.open(QIODevice::ReadWrite));
    const QByteArray document = exported.readAll().replace("One", "Two");
    // After readAll() the position is at the end of the file. Shrinking to 0 empties the file and
    // brings the position back to the start, so the new text replaces the old instead of following
    // it.
    exported.resize(0);
    exported.write(document);
    // Puts the buffered bytes on disk before the next command, another process, reads the file.
    exported.close();
    ASSERT_EQ(install
                  .run({QStringLiteral("template"), QStringLiteral("import"), QStringLiteral("monthly"),
                        install.filePath(QStringLiteral("monthly.html"))})
                  .exitCode,
              0);

    const auto db = install.open();
    ASSERT_TRUE(db);
    const store::SenderProfile p = *store::loadProfile(*db, QStringLiteral("Ravi"));
    // Server and security come from "user add", login, limit and both passwords from the first
    // "user set", and the port from the second. A command that reset what it was not given would
    // show up in one of these values.
    EXPECT_EQ(p.server, QStringLiteral("smtp.example.org"));
    EXPECT_EQ(p.security, QStringLiteral("ssl"));
    EXPECT_EQ(p.port, QStringLiteral("2465"));
    EXPECT_EQ(p.username, QStringLiteral("ravi@example.org"));
    // The two passwords must not change places: the first input line became the login password
    // "second", without its carriage return, and the second line became this one.
    EXPECT_EQ(p.password, QStringLiteral("at the server"));
    EXPECT_EQ(p.sendLimit, QStringLiteral("200"));
    EXPECT_EQ(store::checkPassword(*db, QStringLiteral("Ravi"), QStringLiteral("second")),
              store::PasswordVerdict::Accepted);
    const store::TemplateRow t = *store::loadTemplateRow(*db, QStringLiteral("monthly"));
    EXPECT_EQ(t.header.subject, QStringLiteral("Monthly"));
    EXPECT_EQ(t.header.cc, QStringLiteral("boss@example.org"));
    EXPECT_EQ(t.message, QStringLiteral("Two"));
    // The picture went in between single quotes and is stored between double quotes with the same
    // URL, so it still points at the same file after being exported and imported again.
    EXPECT_TRUE(t.header.html.contains(QStringLiteral("<img src=\"") + logo + QStringLiteral("\">")))
        << t.header.html.toStdString();
}

// Every refusal leaves the installation as it was and says why; the exit
// code tells a script which kind it met.
TEST(SetupCommands, RefusalsSayWhyAndChangeNothing)
{
    struct Case {
        const char* what;
        // Whether "init" runs first. It also picks the check afterwards: no database may have
        // appeared, or the existing one must be unchanged.
        bool initialised;
        // The command's words; "PAGE" an HTML file showing a missing picture, "DATABASE" the database file.
        const char* words;
        QByteArray input;
        // In this table 4 means there is no database, 2 an unknown user or template, and 1 the
        // other refusals.
        int exitCode;
        // A piece of the text expected on standard error, not the whole message.
        const char* said;
    };
    const QString page = QStringLiteral("page.html");
    const std::vector<Case> cases = {
        {"no database to show", false, "status", {}, 4, "There is no database at"},
        {"no database to add to", false, "user add x", {}, 4, "sollerin init"},
        {"an Admin password of one letter", false, "init", "a\n", 1, "No database was made"},
        {"no password at all", false, "init", {}, 1, "No password on standard input"},
        {"a password file that is not there",
         false,
         "init --password-file /nonexistent/pw",
         {},
         1,
         "could not be read"},
        {"a password on the command line", false, "init --password=secret", {}, 1, "Unknown option"},
        {"a second database over the first", true, "init", "other-pass\n", 1, "already"},
        {"an Admin password too short", true, "user set Admin --password-stdin", "x\n", 1, "not saved"},
        {"a user that exists", true, "user add Admin", {}, 1, "already"},
        {"an unknown user to change", true, "user set nobody --limit 3", {}, 2, "There is no user \"nobody\""},
        {"nothing to change", true, "user set Admin", {}, 1, "Nothing to change"},
        {"a port out of range", true, "user add x --port 70000", {}, 1, "--port"},
        {"an unknown security", true, "user add x --security tls", {}, 1, "--security"},
        {"a limit that is no number", true, "user add x --limit 12ab", {}, 1, "--limit"},
        {"too many connections",
         true,
         "user add x --connections 21",
         {},
         1,
         "--connections takes a number from 1 to 20"},
        {"no connection", true, "user set Admin --connections 0", {}, 1, "--connections"},
        {"a sender that is no address", true, "user add x --sender shop@", {}, 1, "Please input From"},
        {"a template body showing a missing picture", true, "template import t PAGE", {}, 1, "gone.png"},
        {"an attachment that is not there", true, "template import t PAGE --attach /nonexistent/a.pdf", {}, 1, "a.pdf"},
        {"an unknown template", true, "template export t t.html", {}, 2, "There is no template \"t\""},
        {"the addresses of an unknown user", true, "contacts export c.txt --user nobody", {}, 2, "There is no user"},
        {"the database as the file to write", true, "contacts export DATABASE", {}, 1, "of the database itself"},
        {"an unknown format", true, "contacts export c.csv --format csv", {}, 1, "--format"},
        {"a mistyped command", true, "user del x", {}, 1, "Unknown command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so nothing a refused command might leave behind can reach
        // the next case.
        Install install;
        if (c.initialised) {
            ASSERT_EQ(install.run({QStringLiteral("init")}, "admin-pass\n").exitCode, 0);
        }
        install.write(page, "<p>Hi</p><img src=\"gone.png\">");
        // Splits at single spaces, so no word in the table can hold a space. Paths known only at
        // run time are put in afterwards, where a whole word equals PAGE or DATABASE.
        QStringList arguments = QString::fromLatin1(c.words).split(QLatin1Char(' '));
        for (QString& argument : arguments)
            if (argument == QLatin1String("PAGE"))
                argument = install.filePath(page);
            else if (argument == QLatin1String("DATABASE"))
                argument = install.databasePath();
        // Taken after "init", which adds the password line itself, so that only the refused
        // command can make a difference. The comparison is by bytes: even a file rewritten with
        // the same settings in another order would fail.
        const QByteArray settingsBefore = [&] {
            QFile f(install.settingsFile());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const Outcome r = install.run(arguments, c.input);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.said))) << r.err.toStdString();
        QFile settings(install.settingsFile());
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        EXPECT_EQ(settings.readAll(), settingsBefore);
        // Without a database there is nothing to query, and open() would report a failure, so the
        // case ends here.
        if (!c.initialised) {
            EXPECT_FALSE(QFile::exists(install.databasePath()));
            continue;
        }
        const auto db = install.open();
        ASSERT_TRUE(db);
        // Shows that neither "other-pass" from the second init nor the too short "x" replaced the
        // first password.
        EXPECT_EQ(store::checkPassword(*db, QStringLiteral("Admin"), QStringLiteral("admin-pass")),
                  store::PasswordVerdict::Accepted);
        // One row is Admin alone. A command such as "user add x --port 70000" has to be refused
        // before it adds its user, or this count would be 2.
        EXPECT_EQ(*db->getValue(QStringLiteral("SELECT COUNT(*) FROM user")), QStringLiteral("1"));
        EXPECT_EQ(*db->getValue(QStringLiteral("SELECT COUNT(*) FROM template")), QStringLiteral("0"));
    }
}

// The list of commands and each command's options come without a display
// and without a database.
TEST(SetupCommands, HelpListsTheCommandsWithoutADisplay)
{
    Install install;
    QProcessEnvironment env = Install::environment();
    // QT_QPA_PLATFORM goes too: a value such as "offscreen" in the test run's environment would
    // let a graphical start succeed without a display and hide that the help needed one.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    const Outcome list = install.run({QStringLiteral("--help")}, {}, env);
    EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
    // The two spaces put before the name in the check match the indent of an entry in the list, so
    // a word like "send" inside a sentence is not enough.
    for (const char* command :
         {"init", "user add NAME", "user set NAME", "template import NAME FILE.html", "template export NAME FILE.html",
          "contacts export FILE", "status", "send", "import", "bounces", "restore"})
        EXPECT_TRUE(list.out.contains(QLatin1String("  ") + QLatin1String(command))) << command;
    // The NAME that "user set" otherwise takes is left out: the help has to come before any
    // complaint about a missing argument.
    const Outcome options =
        install.run({QStringLiteral("user"), QStringLiteral("set"), QStringLiteral("--help")}, {}, env);
    EXPECT_EQ(options.exitCode, 0) << options.err.toStdString();
    EXPECT_TRUE(options.out.startsWith(QStringLiteral("Usage: sollerin user set [options] NAME")))
        << options.out.toStdString();
    for (const char* option : {"--server", "--port", "--security", "--sender", "--limit", "--login", "--connections",
                               "--password-stdin", "--server-password-stdin"})
        EXPECT_TRUE(options.out.contains(QLatin1String(option))) << option;
    EXPECT_FALSE(QFile::exists(install.databasePath()));
}

// The body of an HTML file as the editor keeps it: its pictures by the
// absolute file: URLs of their files, links to elsewhere as they were.
TEST(SetupCommands, TemplateFilesKeepTheirPicturesByTheirFiles)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("pages"));
    // Makes both "pages" and "img" below it, since the writer used in this test makes no folders.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/img")));
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // The space in the name is wanted: the cases reach this one file as "a%20b.png", as "a b.png"
    // and through "./img".
    write(folder + QStringLiteral("/img/a b.png"), pngBytes(Qt::green));
    // Has the ending of a picture and the content of a text, so the reader must look at the bytes
    // to refuse it.
    write(folder + QStringLiteral("/img/not.png"), "GIF? no, text");
    // Fully encoded, the space becomes %20, the one form in which the body is expected to name the
    // picture however the page wrote it.
    const QString absolute = QUrl::fromLocalFile(folder + QStringLiteral("/img/a b.png")).toString(QUrl::FullyEncoded);
    struct Case {
        const char* what;
        QByteArray html;
        QString body; // empty: refused
        // The plain text taken from the body; empty where the body holds only pictures, and not
        // looked at for a refused file.
        QString text;
    };
    // In the "text of a body" case the HTML keeps both spaces in "Big  news" but the text has one.
    // The ends of the heading and the paragraph and the <br> become line breaks, the entities
    // become "<" and "é", the no-break space stays as it is, and the title and style are left out.
    const std::vector<Case> cases = {
        {"a path beside the file",
         "<body><img src=\"img/a%20b.png\"></body>",
         QStringLiteral("<img src=\"") + absolute + QStringLiteral("\">"),
         {}},
        {"in single quotes, twice", "<p>x</p><img src='img/a b.png' alt=\"\"><img src='./img/a b.png'>",
         QStringLiteral("<p>x</p><img src=\"%1\" alt=\"\"><img src=\"%1\">").arg(absolute), QStringLiteral("x")},
        {"an absolute path",
         QByteArray("<img src=\"") + QFile::encodeName(folder) + "/img/a b.png\">",
         QStringLiteral("<img src=\"") + absolute + QStringLiteral("\">"),
         {}},
        {"links elsewhere stay",
         "<img src=\"https://example.org/a.png\"><img src=cid:x@y>",
         QStringLiteral("<img src=\"https://example.org/a.png\"><img src=cid:x@y>"),
         {}},
        {"text of a body",
         "<head><title>T</title><style>p{}</style></head><body><h1>Big  news</h1>\n<p>one<br>two"
         "</p><p>&lt;3 &#233;&nbsp;x</p></body>",
         QStringLiteral("<h1>Big  news</h1>\n<p>one<br>two</p><p>&lt;3 &#233;&nbsp;x</p>"),
         QStringLiteral("Big news\none\ntwo\n<3 \u00e9\u00a0x")},
        {"a picture that is not there", "<img src=\"img/gone.png\">", {}, {}},
        {"a file that is no picture", "<img src=\"img/not.png\">", {}, {}},
        {"bytes that are not UTF-8", "<p>caf\xe9</p>", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same file is overwritten for each case, and it lies beside img/, which is what the
        // relative picture paths are resolved against.
        const QString path = folder + QStringLiteral("/page.html");
        write(path, c.html);
        const Result<compose::TemplateBodyFile> read = compose::readTemplateHtml(path);
        if (c.body.isEmpty()) {
            EXPECT_FALSE(read);
            continue;
        }
        ASSERT_TRUE(read) << read.error().message.toStdString();
        EXPECT_EQ(read->html, c.body);
        EXPECT_EQ(read->text, c.text);
    }
}

} // namespace
