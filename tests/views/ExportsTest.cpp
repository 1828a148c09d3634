/*
 * Runs the main window's two exports of the inbox, to a workbook and to a text file, by clicking
 * their buttons and looking at the files and message boxes that result. A test opens the window
 * over its contacts, queues answers for the file prompts in the fake dialogs, clicks, and lets the
 * writing thread finish before it checks. Failures are real ones, such as a full disk or a link in
 * a folder's place, and the checks cover what must survive them. One test starts a real opener
 * process instead of using the fake dialogs.
 */
#include "app/MainWindow.h"
#include "import/ImportCommand.h"
#include "sheets/XlsxReader.h"
#include "store/ContactValues.h"
#include "support/Controls.h"
#include "support/TestEnv.h"
#include "views/Exports.h"
#include "views/MailboxPanel.h"
#include "widgets/Dialogs.h"

#include <QDir>
#include <QWidget>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

using namespace sollerin;

namespace {

// A missing or unreadable file gives a text of its own, so that a check for an empty file cannot
// pass when no file was written.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Holds the database, the fake dialogs and the window for one test. The window is declared after
// the context it works on, so it is destroyed first, while the database and dialogs still exist.
struct ExportFixture : ::testing::Test {
    // Workbooks go to the cache folder of the test mode, not the user's own.
    ExportFixture() { QStandardPaths::setTestModeEnabled(true); }
    test::TestContext t;
    std::unique_ptr<app::MainWindow> w;
    // Takes plain UTF-8 literals and hands them on as QStrings. A call with empty braces lands
    // here too and opens the window over an empty inbox.
    void openWith(std::initializer_list<const char*> inbox)
    {
        QStringList addresses;
        for (const char* e : inbox)
            addresses.push_back(QString::fromUtf8(e));
        openWith(addresses);
    }
    // Contacts a test wants in the first load must be stored before this call, since it opens the
    // window; anything changed later needs another reloadGrids.
    void openWith(const QStringList& inbox)
    {
        for (const QString& e : inbox)
            t.database.addContact(e, u"ravi"_s);
        w = test::openMainWindow(t, u"Admin"_s);
        // The contacts belong to ravi while the user box says Admin, and the tests still expect
        // all of them in the exports.
        test::child<QComboBox>(*w, "cmbUser2")->setCurrentText(u"Admin"_s);
        w->mailbox().reloadGrids();
        // Forgets what opening the window may have recorded, so that the tests can count boxes and
        // opened files from zero.
        t.dialogs.reset();
    }
    // The file is written off the window's thread: lets the event loop run
    // until the outcome is back.
    void waitForExports()
    {
        // A timeout is recorded as a failure but does not end the test, so the checks after it
        // still run and show how far the export came.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !w->mailbox().exports().busy(); }, 10000));
    }
};

using SpreadsheetExport = ExportFixture;
using TextExport = ExportFixture;

// The contact with the empty address leaves no blank row: the title is followed directly by the
// two real addresses, each text with a blank at its end.
TEST_F(SpreadsheetExport, TitleAndAddressesSkippingEmptyOnes)
{
    openWith({"one@x.com", "", "two@x.com"});
    test::child<QToolButton>(*w, "cmdXLS")->click();
    waitForExports();
    ASSERT_EQ(t.dialogs.opened.size(), 1u);
    EXPECT_EQ(test::workbookColumn(t.dialogs.opened[0]),
              QStringList({u"InBox  (Email Not Send) "_s, u"one@x.com "_s, u"two@x.com "_s}));
    EXPECT_TRUE(t.dialogs.shown.empty());

    test::child<QToolButton>(*w, "cmdXLS")->click(); // a second export is a new workbook
    waitForExports();
    ASSERT_EQ(t.dialogs.opened.size(), 2u);
    // A new name for each export means that a workbook still open in another program is not
    // overwritten.
    EXPECT_NE(t.dialogs.opened[0], t.dialogs.opened[1]);
    // The workbooks lie in the cache folder, which outlives the test, so they are removed by hand.
    for (const QString& p : t.dialogs.opened)
        QFile::remove(p);
}

TEST_F(SpreadsheetExport, EmptyInboxGivesOnlyTheTitleAndMissingProgramOffersToSaveIt)
{
    openWith({});
    // With no program to open the workbook, the export asks where to save it instead. The path
    // queued in files below is the answer to that prompt.
    t.dialogs.desktopCanOpen = false;
    QTemporaryDir dir;
    const QString chosen = dir.filePath(u"inbox.xlsx"_s);
    QFile old(chosen); // an earlier file of that name is replaced
    ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("old contents") > 0);
    old.close();
    t.dialogs.files.push_back(chosen);
    test::child<QToolButton>(*w, "cmdXLS")->click();
    waitForExports(); // the workbook, then its copy
    ASSERT_EQ(t.dialogs.opened.size(), 1u);
    // Reading back just the title shows both that an empty inbox still makes a valid workbook and
    // that nothing of the old contents is left.
    EXPECT_EQ(test::workbookColumn(chosen), QStringList({u"InBox  (Email Not Send) "_s}));
    EXPECT_FALSE(QFile::exists(t.dialogs.opened[0])) << "the temporary copy is gone";
    ASSERT_EQ(t.dialogs.shown.size(), 1u);
    EXPECT_EQ(t.dialogs.shown[0].title, u"Print to Excel"_s);
    EXPECT_EQ(t.dialogs.shown[0].icon, widgets::Dialogs::Icon::Information);
    EXPECT_TRUE(t.dialogs.shown[0].text.contains(chosen)) << t.dialogs.shown[0].text.toStdString();
    EXPECT_FALSE(t.dialogs.shown[0].text.contains(u"Microsoft Excel"_s));
}

// When the copy cannot be made, the workbook in the export folder is all the operator has, so it
// must stay there and the box must name its path. That holds for a cancelled prompt, shown as a
// warning, and for a failed copy, shown as an error.
TEST_F(SpreadsheetExport, WorkbookNotSavedElsewhereIsShownWhereItIs)
{
    openWith({"one@x.com"});
    // Set once before the loop: dialogs.reset() in each round keeps this setting, and every case
    // relies on it.
    t.dialogs.desktopCanOpen = false;
    test::SmallDisk full("64k");
    // Without the right to mount, only the cancelled case is run.
    if (full.mounted())
        full.leaveFree(0);
    struct Case {
        const char* what;
        QString chosen; // empty: the save prompt is cancelled
        const char* title;
        widgets::Dialogs::Icon icon;
    };
    std::vector<Case> cases{{"cancelled", QString(), "Print to Excel", widgets::Dialogs::Icon::Warning}};
    if (full.mounted())
        cases.push_back({"full disk", full.filePath(u"inbox.xlsx"_s), "Error", widgets::Dialogs::Icon::Critical});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t.dialogs.reset();
        t.dialogs.files.push_back(c.chosen);
        test::child<QToolButton>(*w, "cmdXLS")->click();
        waitForExports();
        ASSERT_EQ(t.dialogs.opened.size(), 1u);
        const QString written = t.dialogs.opened[0];
        ASSERT_EQ(t.dialogs.shown.size(), 1u);
        EXPECT_EQ(t.dialogs.shown[0].title, QString::fromUtf8(c.title));
        EXPECT_TRUE(t.dialogs.shown[0].text.contains(written)) << t.dialogs.shown[0].text.toStdString();
        EXPECT_EQ(t.dialogs.shown[0].icon, c.icon);
        // The workbook must still be complete and readable after the failed or cancelled saving,
        // not merely exist.
        EXPECT_EQ(test::workbookColumn(written), QStringList({u"InBox  (Email Not Send) "_s, u"one@x.com "_s}));
        if (!c.chosen.isEmpty()) {
            EXPECT_FALSE(QFile::exists(c.chosen)) << "no half workbook left there";
        } else {
            // What the desktop said, and that the file will not stay there.
            EXPECT_TRUE(t.dialogs.shown[0].text.contains(t.dialogs.desktopSays));
            EXPECT_TRUE(t.dialogs.shown[0].text.contains(QStringLiteral("removed when Sollerin starts again")));
        }
        QFile::remove(written);
    }
    // Skipped only at the end, so the cancelled case has been checked by then; a failure recorded
    // there still counts as a failure.
    if (!full.mounted())
        GTEST_SKIP() << "mounting a tmpfs is not permitted here: the full-disk case did not run";
}

// Gives the permission bits without the file type: a plain file with st_mode 0100600 yields 0600.
// When stat fails the result is 07777, which matches none of the modes expected here, so a missing
// file cannot pass. Links are followed.
mode_t modeOf(const QString& path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// The workbook waits for the desktop's program in a folder of the user's own,
// readable by the owner only, and the next start removes it.
TEST_F(SpreadsheetExport, WorkbookIsPrivateAndRemovedAtTheNextStart)
{
    openWith({"one@x.com"});
    const QString folder = views::exportFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    // Sets the folder to 0705 before the export, so the 0700 checked below proves that an existing
    // folder is tightened, not just that a new one is made private.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther)); // left open by someone
    test::child<QToolButton>(*w, "cmdXLS")->click();
    waitForExports();
    ASSERT_EQ(t.dialogs.opened.size(), 1u);
    const QString workbook = t.dialogs.opened[0];
    EXPECT_EQ(QFileInfo(workbook).absolutePath(), folder);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(workbook), 0600u);
    EXPECT_EQ(test::workbookColumn(workbook), QStringList({u"InBox  (Email Not Send) "_s, u"one@x.com "_s}));

    // Called directly in place of a new start of the program. The folder itself must go too, which
    // also frees its name for the link made below.
    views::clearExportFolder();
    EXPECT_FALSE(QFileInfo::exists(workbook));
    EXPECT_FALSE(QFileInfo::exists(folder));

    // A link in the folder's place: what it points to is left alone.
    QTemporaryDir elsewhere;
    const QString kept = elsewhere.filePath(u"kept.xlsx"_s);
    ASSERT_TRUE(QFile(kept).open(QIODevice::WriteOnly));
    // The folder's path now leads to a directory with a file in it. Clearing must not follow the
    // link and delete that file, and an export must not write through it.
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
    views::clearExportFolder();
    EXPECT_TRUE(QFileInfo::exists(kept));
    t.dialogs.reset();
    test::child<QToolButton>(*w, "cmdXLS")->click(); // refused: not a folder of the user's own
    waitForExports();
    EXPECT_TRUE(t.dialogs.opened.empty());
    ASSERT_EQ(t.dialogs.shown.size(), 1u);
    EXPECT_EQ(t.dialogs.shown[0].title, u"Error"_s);
    // The kept file is still the only one there, so the refused export left nothing behind the
    // link, not even a partial workbook.
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files), QStringList({u"kept.xlsx"_s}));
    // Removes the link itself, not the directory behind it, so that later tests can have a real
    // export folder again.
    QFile::remove(folder);
}

TEST_F(TextExport, WritesAddressesAndReplacesEarlierContents)
{
    openWith({"one@x.com", "", "Ünï@x.com"});
    QTemporaryDir dir;
    const QString path = dir.filePath(u"out.txt"_s);
    // Exports twice to the same path, queuing one answer for each prompt. Had the second run
    // appended, the address would be counted twice below.
    for (int i = 0; i < 2; ++i) {
        t.dialogs.files.push_back(path);
        test::child<QToolButton>(*w, "cmdTXT")->click();
        waitForExports();
    }
    const QByteArray text = readFile(path);
    EXPECT_EQ(text.count("one@x.com"), 1);
    EXPECT_TRUE(text.contains(u"Ünï@x.com"_s.toUtf8()));
    // Two line ends for two addresses: the last line is closed as well, and the contact without an
    // address adds no empty line.
    EXPECT_EQ(text.count("\r\n"), 2);
    EXPECT_FALSE(text.contains("\r\n\r\n"));
    EXPECT_EQ(t.dialogs.lastText(), u"Successfully completed"_s);
    EXPECT_EQ(t.dialogs.shown.back().title, u"Sollerin"_s);
    EXPECT_EQ(modeOf(path), 0600u) << "an address list, for its owner only";

    // A file the operator had opened to the group stays so.
    const QString shared = dir.filePath(u"shared.txt"_s);
    // The temporary QFile closes at the end of the statement and leaves an empty file, whose mode
    // is then set to 0640. The export must fill it without falling back to the 0600 that a new
    // file gets.
    ASSERT_TRUE(QFile(shared).open(QIODevice::WriteOnly));
    ASSERT_TRUE(
        QFile::setPermissions(shared, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    t.dialogs.files.push_back(shared);
    test::child<QToolButton>(*w, "cmdTXT")->click();
    waitForExports();
    EXPECT_EQ(readFile(shared), readFile(path));
    EXPECT_EQ(modeOf(shared), 0640u);
}

// The window is destroyed right after the click, without waitForExports, so its destructor has to
// wait for the writing thread. If it did not, the file read next could be missing or cut short.
TEST_F(TextExport, ClosingTheWindowWhileWritingLeavesTheWholeFile)
{
    openWith({"one@x.com", "two@x.com"});
    QTemporaryDir dir;
    const QString path = dir.filePath(u"out.txt"_s);
    t.dialogs.files.push_back(path);
    test::child<QToolButton>(*w, "cmdTXT")->click();
    w.reset(); // waits for the file still being written
    const QByteArray text = readFile(path);
    EXPECT_EQ(text.count("\r\n"), 2);
    EXPECT_TRUE(text.contains("one@x.com\r\n") && text.contains("two@x.com\r\n"));
    EXPECT_TRUE(t.dialogs.shown.empty()) << "no box over a closed window";
}

// A list too big for the room left on the disk: the file exported before
// stays as it was, no part of the new one is left, and the operator sees the
// "Error" box, not success.
TEST_F(TextExport, FullDiskKeepsTheEarlierFileAndSaysError)
{
    test::SmallDisk disk("64k");
    if (!disk.mounted())
        GTEST_SKIP() << test::SmallDisk::kNotPermitted;
    const QString path = disk.filePath(QStringLiteral("out.txt"));
    const QByteArray earlier = "earlier@x.com\r\nsecond@x.com\r\n";
    {
        // The block closes the file, which flushes its 29 bytes to the disk before leaveFree
        // measures and fills the rest.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        ASSERT_EQ(old.write(earlier), earlier.size());
    }
    disk.leaveFree(4096);
    QStringList inbox;
    // With their line ends the 200 addresses come to 9090 bytes (10 of 44, 90 of 45 and 100 of
    // 46), more than twice the 4096 left free.
    for (int i = 0; i < 200; ++i)
        inbox << QStringLiteral("a-rather-long-address-number-%1@example.com").arg(i);
    openWith(inbox);
    t.dialogs.files.push_back(path);
    test::child<QToolButton>(*w, "cmdTXT")->click();
    waitForExports();

    ASSERT_EQ(t.dialogs.shown.size(), 1u) << t.dialogs.lastText().toStdString();
    EXPECT_EQ(t.dialogs.shown[0].title, u"Error"_s);
    EXPECT_EQ(t.dialogs.shown[0].icon, widgets::Dialogs::Icon::Critical);
    EXPECT_NE(t.dialogs.shown[0].text, u"Successfully completed"_s);
    EXPECT_EQ(readFile(path), earlier);
    // The filler is the one leaveFree made. The list includes hidden files, so a temporary file
    // left by the failed export would show up here.
    EXPECT_EQ(disk.files(), QStringList({u"filler"_s, u"out.txt"_s}));
}

// An extension is added only when the typed name has none: list becomes list.txt, and trailing.
// becomes trailing.txt without a second dot, while kept.csv stays although it is not the filter's
// extension.
TEST_F(TextExport, ANameTypedWithoutExtensionGetsTheFiltersOne)
{
    openWith({"one@x.com"});
    t.dialogs.desktopCanOpen = false; // the workbook is offered to be saved too
    QTemporaryDir dir;
    struct Case {
        const char* button;
        const char* typed;
        const char* written;
    };
    const Case cases[] = {
        {"cmdTXT", "list", "list.txt"},    {"cmdTXT", "trailing.", "trailing.txt"}, {"cmdTXT", "kept.csv", "kept.csv"},
        {"cmdXLS", "inbox", "inbox.xlsx"}, {"cmdXLS", "book.xlsx", "book.xlsx"},
    };
    for (const Case& c : cases) {
        t.dialogs.reset();
        t.dialogs.files.push_back(dir.filePath(QString::fromUtf8(c.typed)));
        test::child<QToolButton>(*w, c.button)->click();
        waitForExports();
        EXPECT_TRUE(QFile::exists(dir.filePath(QString::fromUtf8(c.written)))) << c.typed;
        // Where a name was completed, no file may exist under the name as typed. Where it was
        // kept, both names are the same file, so the check would contradict the one above.
        if (QString::fromUtf8(c.typed) != QString::fromUtf8(c.written)) {
            EXPECT_FALSE(QFile::exists(dir.filePath(QString::fromUtf8(c.typed)))) << c.typed;
        }
    }
}

TEST_F(TextExport, EmptyInboxCancelAndBadPaths)
{
    openWith({});
    QTemporaryDir dir;
    const QString path = dir.filePath(u"empty.txt"_s);
    t.dialogs.files.push_back(path);
    test::child<QToolButton>(*w, "cmdTXT")->click();
    waitForExports();
    // An empty inbox is a success with a file of zero bytes. A file never written would read as
    // <missing> and fail here.
    EXPECT_EQ(readFile(path), QByteArray());
    EXPECT_EQ(t.dialogs.lastText(), u"Successfully completed"_s);

    // The reset leaves no answer queued for the next prompt, which the fake dialogs treat as a
    // cancelled one.
    t.dialogs.reset();
    test::child<QToolButton>(*w, "cmdTXT")->click(); // cancelled
    ASSERT_EQ(t.dialogs.shown.size(), 1u);
    EXPECT_EQ(t.dialogs.shown[0].title, u"Help"_s);
    EXPECT_EQ(t.dialogs.shown[0].text, u"Please Browse For Any Item File!"_s);

    QFile blocker(dir.filePath(u"afile"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Three ways a path can fail: its folders do not exist, its parent is a plain file, or it lies
    // under /proc, where no new file can be made. Each must end in exactly one error box.
    for (const QString& bad :
         {dir.filePath(u"no/such/folder/x.txt"_s), dir.filePath(u"afile/x.txt"_s), QStringLiteral("/proc/version")}) {
        t.dialogs.reset();
        t.dialogs.files.push_back(bad);
        test::child<QToolButton>(*w, "cmdTXT")->click();
        waitForExports();
        ASSERT_EQ(t.dialogs.shown.size(), 1u) << bad.toStdString();
        EXPECT_EQ(t.dialogs.shown[0].title, u"Error"_s) << bad.toStdString();
        EXPECT_EQ(t.dialogs.shown[0].icon, widgets::Dialogs::Icon::Critical);
        EXPECT_FALSE(t.dialogs.shown[0].text.isEmpty());
    }
}

// The desktop's real opener, here a program of the test's own on PATH: how it
// ends decides whether the export hears that nothing opened the workbook.
TEST(DesktopOpener, AFailedOpeningIsToldWithWhatTheOpenerSaid)
{
    struct Case {
        const char* what;
        const char* script; // none: there is no opener
        bool fails;
        const char* said;
    };
    // Covers an opener that reports an error and exits with 3, one that succeeds, one that dies by
    // a signal, and none at all. The scripts use only commands built into the shell, because PATH
    // leads to nothing but the test's folder while they run.
    const Case cases[] = {
        {"no program for the file", "echo 'xdg-open: no program registered for \"$1\"' >&2\nexit 3", true,
         "no program registered"},
        {"a program took it", ": > \"$1.opened\"\nexit 0", false, ""},
        {"killed", "kill -9 $$", true, "xdg-open ended with the code"},
        {"no opener at all", nullptr, true, "xdg-open could not be started"},
    };
    // Kept so that it can be put back after each call; the next case and later tests need the real
    // one.
    const QByteArray path = qgetenv("PATH");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir bin;
        if (c.script) {
            QFile opener(bin.filePath(QStringLiteral("xdg-open")));
            ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
            opener.write(QByteArray("#!/bin/sh\n") + c.script + '\n');
            // Closed before it is run: Linux refuses to execute a file that is still open for
            // writing.
            opener.close();
            ASSERT_TRUE(opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        // Only the test's folder is searched, so an xdg-open installed on the machine cannot
        // answer instead, and the case without a script really finds no opener.
        qputenv("PATH", QFile::encodeName(bin.path()));
        const QString workbook = bin.filePath(QStringLiteral("book.xlsx"));
        QWidget window;
        widgets::QtDialogs dialogs;
        // Tells a callback that never came from one that came with an empty text. The callback
        // writes to it by reference, so it has to outlive the wait below.
        std::optional<QString> why;
        dialogs.openWithDesktop(&window, workbook, [&why](const QString& said) { why = said; });
        qputenv("PATH", path);
        if (c.fails) {
            ASSERT_TRUE(QTest::qWaitFor([&why] { return why.has_value(); }, 10000));
            EXPECT_TRUE(why->contains(QLatin1String(c.said))) << why->toStdString();
        } else {
            // A success is not reported through the callback, so the script leaves a mark beside
            // the workbook's name instead: book.xlsx.opened. The workbook itself is never made, as
            // only its path is passed on.
            ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(workbook + QStringLiteral(".opened")); }, 10000));
            QTest::qWait(200); // the opener's end is read
            // The text after the check is evaluated only when the check fails, so an empty why is
            // never read.
            EXPECT_FALSE(why.has_value()) << why->toStdString();
        }
    }
}

} // namespace

// Contacts with person fields: both exports carry a column for each, and the
// text file reads back through the import with every field in place.
TEST_F(TextExport, PersonFieldsGoIntoBothExportsAndTheTextFileImportsBack)
{
    // Both are stored before the window opens: one contact without person fields, and one set
    // aside that must not appear in the export.
    t.database.addContact(u"plain@x.com"_s, u"ravi"_s);
    t.database.addContact(u"set.aside@x.com"_s, u"ravi"_s, u"General"_s, {}, u"Y"_s);
    openWith({u"anna@x.com"_s});
    // The tab inside the company name is deliberate, since tabs separate the columns of the text
    // file. The fields are stored after the window was loaded, hence the reload that follows.
    ASSERT_TRUE(store::setPersonFields(
        t.database.db(), u"anna@x.com"_s,
        {u"Anna"_s, u"Berg"_s, u"Firma\tGmbH"_s, u"+49 30"_s, {{u"Customer No."_s, u"C-17"_s}}}));
    w->mailbox().reloadGrids();
    QTemporaryDir dir;
    const QString path = dir.filePath(u"out.txt"_s);
    t.dialogs.files.push_back(path);
    test::child<QToolButton>(*w, "cmdTXT")->click();
    waitForExports();
    // Dropping empty parts removes the one after the last line end, which leaves the heading and
    // two contacts. The heading comes with the person fields; the lists of bare addresses in the
    // tests above have none.
    const QStringList lines = QString::fromUtf8(readFile(path)).split(u"\r\n"_s, Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << lines.join(u'|').toStdString(); // the set-aside row stays out
    EXPECT_EQ(lines[0], u"E-mail\tFirst Name\tLast Name\tCompany\tPhone\tCustomer No."_s);
    // The tab in the company name has become a blank; written as it was, it would have moved the
    // phone into the next column.
    EXPECT_TRUE(lines.contains(u"anna@x.com\tAnna\tBerg\tFirma GmbH\t+49 30\tC-17"_s))
        << lines.join(u'|').toStdString();
    // A contact without person fields still gets its five tabs, one before each further column, so
    // every line has six.
    EXPECT_TRUE(lines.contains(u"plain@x.com\t\t\t\t\t"_s));

    test::child<QToolButton>(*w, "cmdXLS")->click();
    waitForExports();
    ASSERT_EQ(t.dialogs.opened.size(), 1u);
    sheets::XlsxReader workbook;
    ASSERT_TRUE(workbook.open(t.dialogs.opened[0]));
    QStringList cells;
    ASSERT_TRUE(workbook.nextRow(cells));
    // In the workbook the title takes the place of the address heading, and the field names follow
    // in the same row.
    EXPECT_EQ(cells, QStringList({u"InBox  (Email Not Send)"_s, u"First Name"_s, u"Last Name"_s, u"Company"_s,
                                  u"Phone"_s, u"Customer No."_s}));
    QFile::remove(t.dialogs.opened[0]);

    // A second database that has none of these contacts, so whatever is found in it after the
    // import came from the text file.
    test::TestDb other;
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    ASSERT_EQ(import::runImportCommand(other.db(), {path, u"mina"_s, {}, u"India"_s}, outStream, errStream),
              import::kImportDone)
        << err.toStdString();
    auto values = store::loadContactValues(other.db(), u"anna@x.com"_s, {});
    // Two levels must hold a value before the double dereference below is allowed: the result of
    // loading and the contact values inside it.
    ASSERT_TRUE(values && *values) << out.toStdString();
    // All fields return as exported, the additional Customer No. among them under its own name.
    // The company comes back with the blank, not with the tab it was first stored with.
    EXPECT_EQ(
        store::personOf(**values),
        (store::PersonFields{u"Anna"_s, u"Berg"_s, u"Firma GmbH"_s, u"+49 30"_s, {{u"Customer No."_s, u"C-17"_s}}}));
}
