#include "app/MainWindow.h"
#include "sheets/XlsxReader.h"
#include "support/Controls.h"
#include "support/TestEnv.h"
#include "views/Exports.h"
#include "views/MailboxPanel.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace sollerin;

namespace {

QStringList readColumn(const QString& path)
{
    sheets::XlsxReader reader;
    QStringList out;
    if (!reader.open(path))
        return {QStringLiteral("<cannot open>")};
    QString text;
    while (reader.next(text))
        out << text;
    return out;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct ExportFixture : ::testing::Test {
    test::TestContext t;
    std::unique_ptr<app::MainWindow> w;
    void openWith(std::initializer_list<const char*> inbox)
    {
        for (const char* e : inbox)
            t.database.addContact(e, "ravi");
        w = test::openMainWindow(t, "Admin");
        test::child<QComboBox>(*w, "cmbUser2")->setCurrentText("Admin");
        w->mailbox().reloadGrids();
        t.dialogs.reset();
    }
    // The file is written off the window's thread: lets the event loop run
    // until the outcome is back.
    void waitForExports()
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !w->mailbox().exports().busy(); }, 10000));
    }
};

using SpreadsheetExport = ExportFixture;
using TextExport = ExportFixture;

TEST_F(SpreadsheetExport, TitleAndAddressesSkippingEmptyOnes)
{
    openWith({"one@x.com", "", "two@x.com"});
    test::child<QToolButton>(*w, "cmdXLS")->click();
    waitForExports();
    ASSERT_EQ(t.dialogs.opened.size(), 1u);
    EXPECT_EQ(readColumn(t.dialogs.opened[0]), QStringList({"InBox  (Email Not Send) ", "one@x.com ", "two@x.com "}));
    EXPECT_TRUE(t.dialogs.shown.empty());

    test::child<QToolButton>(*w, "cmdXLS")->click(); // a second export is a new workbook
    waitForExports();
    ASSERT_EQ(t.dialogs.opened.size(), 2u);
    EXPECT_NE(t.dialogs.opened[0], t.dialogs.opened[1]);
    for (const QString& p : t.dialogs.opened)
        QFile::remove(p);
}

// A folder on a 64 KiB tmpfs, filled to the last byte.
class FullDisk {
public:
    FullDisk()
    {
        if (!dir_.isValid() || QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", dir_.path()}) != 0)
            return;
        mounted_ = true;
        QFile filler(dir_.filePath("filler"));
        if (filler.open(QIODevice::WriteOnly)) {
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) { }
        }
    }
    ~FullDisk()
    {
        if (mounted_)
            QProcess::execute("umount", {dir_.path()});
    }
    bool mounted() const { return mounted_; }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

TEST_F(SpreadsheetExport, EmptyInboxGivesOnlyTheTitleAndMissingProgramOffersToSaveIt)
{
    openWith({});
    t.dialogs.desktopCanOpen = false;
    QTemporaryDir dir;
    const QString chosen = dir.filePath("inbox.xlsx");
    QFile old(chosen); // an earlier file of that name is replaced
    ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("old contents") > 0);
    old.close();
    t.dialogs.files.push_back(chosen);
    test::child<QToolButton>(*w, "cmdXLS")->click();
    waitForExports(); // the workbook, then its copy
    ASSERT_EQ(t.dialogs.opened.size(), 1u);
    EXPECT_EQ(readColumn(chosen), QStringList({"InBox  (Email Not Send) "}));
    EXPECT_FALSE(QFile::exists(t.dialogs.opened[0])) << "the temporary copy is gone";
    ASSERT_EQ(t.dialogs.shown.size(), 1u);
    EXPECT_EQ(t.dialogs.shown[0].title, "Print to Excel");
    EXPECT_EQ(t.dialogs.shown[0].icon, widgets::Dialogs::Icon::Information);
    EXPECT_TRUE(t.dialogs.shown[0].text.contains(chosen)) << t.dialogs.shown[0].text.toStdString();
    EXPECT_FALSE(t.dialogs.shown[0].text.contains("Microsoft Excel"));
}

TEST_F(SpreadsheetExport, WorkbookNotSavedElsewhereIsShownWhereItIs)
{
    openWith({"one@x.com"});
    t.dialogs.desktopCanOpen = false;
    FullDisk full;
    struct Case {
        const char* what;
        QString chosen; // empty: the save prompt is cancelled
        const char* title;
    };
    std::vector<Case> cases{{"cancelled", QString(), "Print to Excel"}};
    if (full.mounted())
        cases.push_back({"full disk", full.filePath("inbox.xlsx"), "Error"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t.dialogs.reset();
        t.dialogs.files.push_back(c.chosen);
        test::child<QToolButton>(*w, "cmdXLS")->click();
        waitForExports();
        ASSERT_EQ(t.dialogs.opened.size(), 1u);
        const QString written = t.dialogs.opened[0];
        ASSERT_EQ(t.dialogs.shown.size(), 1u);
        EXPECT_EQ(t.dialogs.shown[0].title, QString(c.title));
        EXPECT_TRUE(t.dialogs.shown[0].text.contains(written)) << t.dialogs.shown[0].text.toStdString();
        EXPECT_EQ(readColumn(written), QStringList({"InBox  (Email Not Send) ", "one@x.com "}));
        if (!c.chosen.isEmpty()) {
            EXPECT_FALSE(QFile::exists(c.chosen)) << "no half workbook left there";
        }
        QFile::remove(written);
    }
    if (!full.mounted())
        GTEST_SKIP() << "mounting a tmpfs is not permitted here: the full-disk case did not run";
}

TEST_F(TextExport, WritesAddressesAndReplacesEarlierContents)
{
    openWith({"one@x.com", "", "Ünï@x.com"});
    QTemporaryDir dir;
    const QString path = dir.filePath("out.txt");
    for (int i = 0; i < 2; ++i) {
        t.dialogs.files.push_back(path);
        test::child<QToolButton>(*w, "cmdTXT")->click();
        waitForExports();
    }
    const QByteArray text = readFile(path);
    EXPECT_EQ(text.count("one@x.com"), 1);
    EXPECT_TRUE(text.contains(QString("Ünï@x.com").toUtf8()));
    EXPECT_EQ(text.count("\r\n"), 2);
    EXPECT_FALSE(text.contains("\r\n\r\n"));
    EXPECT_EQ(t.dialogs.lastText(), "Successfully completed");
    EXPECT_EQ(t.dialogs.shown.back().title, "Sollerin");
}

TEST_F(TextExport, ClosingTheWindowWhileWritingLeavesTheWholeFile)
{
    openWith({"one@x.com", "two@x.com"});
    QTemporaryDir dir;
    const QString path = dir.filePath("out.txt");
    t.dialogs.files.push_back(path);
    test::child<QToolButton>(*w, "cmdTXT")->click();
    w.reset(); // waits for the file still being written
    const QByteArray text = readFile(path);
    EXPECT_EQ(text.count("\r\n"), 2);
    EXPECT_TRUE(text.contains("one@x.com\r\n") && text.contains("two@x.com\r\n"));
    EXPECT_TRUE(t.dialogs.shown.empty()) << "no box over a closed window";
}

TEST_F(TextExport, EmptyInboxCancelAndBadPaths)
{
    openWith({});
    QTemporaryDir dir;
    const QString path = dir.filePath("empty.txt");
    t.dialogs.files.push_back(path);
    test::child<QToolButton>(*w, "cmdTXT")->click();
    waitForExports();
    EXPECT_EQ(readFile(path), QByteArray());
    EXPECT_EQ(t.dialogs.lastText(), "Successfully completed");

    t.dialogs.reset();
    test::child<QToolButton>(*w, "cmdTXT")->click(); // cancelled
    ASSERT_EQ(t.dialogs.shown.size(), 1u);
    EXPECT_EQ(t.dialogs.shown[0].title, "Help");
    EXPECT_EQ(t.dialogs.shown[0].text, "Please Browse For Any Item File!");

    QFile blocker(dir.filePath("afile"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    for (const QString& bad :
         {dir.filePath("no/such/folder/x.txt"), dir.filePath("afile/x.txt"), QStringLiteral("/proc/version")}) {
        t.dialogs.reset();
        t.dialogs.files.push_back(bad);
        test::child<QToolButton>(*w, "cmdTXT")->click();
        waitForExports();
        ASSERT_EQ(t.dialogs.shown.size(), 1u) << bad.toStdString();
        EXPECT_EQ(t.dialogs.shown[0].title, "Error") << bad.toStdString();
        EXPECT_EQ(t.dialogs.shown[0].icon, widgets::Dialogs::Icon::Critical);
        EXPECT_FALSE(t.dialogs.shown[0].text.isEmpty());
    }
}

} // namespace
