// The send log handed to the operator: the failures of a run or of a span of
// dates in CSV and in a workbook read back with the program's own reader, and
// an address's history in the row details of the mailbox grids.

#include "app/MainWindow.h"
#include "sheets/XlsxReader.h"
#include "support/Controls.h"
#include "support/TestEnv.h"
#include "views/MailboxPanel.h"
#include "views/SendLogExport.h"
#include "widgets/GridView.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace sollerin;
namespace Log = store::SendLogOutcome;

namespace {

// Fixed in UTC, as are the spans asked for below, so which rows fall on a day does not depend on
// the machine's time zone. Only the texts written out are in local time.
const QDateTime kDay1{QDate(2026, 12, 15), QTime(9, 0), QTimeZone::utc()};
const QDateTime kDay2{QDate(2026, 12, 16), QTime(9, 0), QTimeZone::utc()};

// Makes a log row from the parts that differ between tests; the user is Admin throughout. An empty
// run stands for a single send.
store::SendLogEntry entry(const QDateTime& at, const char* address, const char* outcome, int code, const QString& reply,
                          const char* run)
{
    store::SendLogEntry e;
    e.at = at;
    e.user = QStringLiteral("Admin");
    e.address = QString::fromLatin1(address);
    e.outcome = QLatin1String(outcome);
    e.code = code;
    e.reply = reply;
    e.messageId = e.address.isEmpty() ? QString() : QStringLiteral("ID.") + e.address;
    e.runId = QString::fromLatin1(run);
    return e;
}

// Starts each test with the same eight log rows and an empty directory for the exported files.
// Five rows count as failures: b, c and d in run-A, e in run-B and f without a run. Sent rows and
// the row saying the run stopped do not, and the expected counts below depend on this.
class SendLogExport : public ::testing::Test {
protected:
    test::TestDb db;
    QTemporaryDir dir;

    void SetUp() override
    {
        const store::SendLogEntry rows[] = {
            entry(kDay1, "a@x.com", Log::Sent, 250, QStringLiteral("OK"), "run-A"),
            entry(kDay1.addSecs(1), "b@x.com", Log::Refused, 550, QStringLiteral("5.1.1 No, such \"user\""), "run-A"),
            entry(kDay1.addSecs(2), "c@x.com", Log::Deferred, 450, QStringLiteral("Greylisted"), "run-A"),
            // A reply from outside that a spreadsheet would run as a formula.
            entry(kDay1.addSecs(3), "d@x.com", Log::Failed, 421, QStringLiteral("=HYPERLINK(\"http://x\")"), "run-A"),
            entry(kDay1.addSecs(4), "", Log::Run, 0, QStringLiteral("Run stopped"), "run-A"),
            entry(kDay1.addSecs(5), "e@x.com", Log::Refused, 554, QStringLiteral("Spam"), "run-B"),
            entry(kDay2, "f@x.com", Log::Uncertain, 0, QStringLiteral("No answer"), ""),
            entry(kDay2.addSecs(1), "g@x.com", Log::Sent, 250, QStringLiteral("OK"), ""),
        };
        for (const store::SendLogEntry& e : rows)
            test::must(store::appendSendLog(db.db(), e));
    }
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
};

// The form in which exports and history print a time. Expected texts go through it so that they
// hold in any time zone.
QString local(const QDateTime& at)
{
    return at.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

// Splits at CRLF, so a file written with bare line feeds would come back as one line. Dropping
// empty parts removes the one after the final line end. A file that cannot be opened gives a
// marker text, which shows up in the failed comparison.
QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<missing>")};
    return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// Returns the texts the reader yields, title first, then the addresses. The marker keeps a
// workbook that cannot be opened apart from one without rows.
QStringList readColumnA(const QString& path)
{
    sheets::XlsxReader reader;
    if (!reader.open(path))
        return {QStringLiteral("<cannot open>")};
    QStringList out;
    for (QString text; reader.next(text);)
        out << text;
    return out;
}

// The same selection is exported twice and only the file name's ending differs, which decides
// between CSV and a workbook.
TEST_F(SendLogExport, FailuresOfARunInCsvAndWorkbook)
{
    store::SendLogSelection run;
    run.runId = QStringLiteral("run-A");
    const Result<qsizetype> csv = views::exportSendLogFailures(db.db(), run, path("run.csv"));
    ASSERT_TRUE(csv) << csv.error().message.toStdString();
    // The result counts failures without the title line, hence 3 here and 4 lines in the file.
    EXPECT_EQ(*csv, 3);
    const QStringList lines = readLines(path("run.csv"));
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Address,Time,User,Outcome,Code,Reply,Message-ID,Run"));
    // The reply holds a comma and quotes, so the field is put in quotes and the inner ones are
    // doubled.
    EXPECT_EQ(lines[1], QStringLiteral("b@x.com,%1,Admin,refused,550,\"5.1.1 No, such \"\"user\"\"\",ID.b@x.com,run-A")
                            .arg(local(kDay1.addSecs(1))));
    EXPECT_TRUE(
        lines[2].startsWith(QStringLiteral("c@x.com,%1,Admin,deferred,450,Greylisted,").arg(local(kDay1.addSecs(2)))));
    // An apostrophe goes in front of the equals sign, so a spreadsheet takes the reply as text and
    // does not evaluate it.
    EXPECT_TRUE(lines[3].contains(QStringLiteral(",failed,421,\"'=HYPERLINK(\"\"http://x\"\")\",")))
        << lines[3].toStdString();

    const Result<qsizetype> xlsx = views::exportSendLogFailures(db.db(), run, path("run.xlsx"));
    ASSERT_TRUE(xlsx) << xlsx.error().message.toStdString();
    EXPECT_EQ(readColumnA(path("run.xlsx")), QStringList({QStringLiteral("Address"), QStringLiteral("b@x.com"),
                                                          QStringLiteral("c@x.com"), QStringLiteral("d@x.com")}));
}

// Without a run ID the dates alone select, so e from run-B and f from a single send appear beside
// the failures of run-A. A day without failures still gives a workbook, with only the title in it.
TEST_F(SendLogExport, FailuresOfADateSpanTakeEveryRunAndSingleSend)
{
    struct Case {
        QDate from, to;
        QStringList addresses;
    };
    const Case cases[] = {
        {kDay2.date(), kDay2.date(), {QStringLiteral("f@x.com")}},
        {kDay1.date(),
         kDay2.date(),
         {QStringLiteral("b@x.com"), QStringLiteral("c@x.com"), QStringLiteral("d@x.com"), QStringLiteral("e@x.com"),
          QStringLiteral("f@x.com")}},
        {kDay2.date().addDays(1), kDay2.date().addDays(1), {}},
    };
    for (const Case& c : cases) {
        store::SendLogSelection span;
        span.from = QDateTime(c.from, QTime(0, 0), QTimeZone::utc());
        // The span ends at midnight after the last day, so a case for 16/12/2026 alone still takes
        // in f, logged at 09:00.
        span.to = QDateTime(c.to.addDays(1), QTime(0, 0), QTimeZone::utc());
        ASSERT_TRUE(views::exportSendLogFailures(db.db(), span, path("span.xlsx")));
        EXPECT_EQ(readColumnA(path("span.xlsx")), QStringList{QStringLiteral("Address")} + c.addresses)
            << c.from.toString().toStdString();
    }
}

// The target directory does not exist. Both formats must report that with a message, and neither
// may create the directory.
TEST_F(SendLogExport, AFileThatCannotBeWrittenIsAnErrorAndLeavesNothing)
{
    store::SendLogSelection run;
    run.runId = QStringLiteral("run-A");
    for (const char* name : {"missing/run.csv", "missing/run.xlsx"}) {
        const Result<qsizetype> written = views::exportSendLogFailures(db.db(), run, path(name));
        EXPECT_FALSE(written) << name;
        EXPECT_FALSE(written.error().message.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(path("missing")));
}

TEST(SendLogHistory, KeepsTheLastLinesAndCountsTheEarlierOnes)
{
    std::vector<store::SendLogEntry> rows;
    rows.reserve(12);
    for (int i = 0; i < 12; ++i)
        rows.push_back(entry(kDay1.addSecs(i), "a@x.com", Log::Deferred, 450, QStringLiteral("Later\r\nnow"), "r"));
    // Twelve attempts with a limit of 10 give 11 lines: one that counts the 2 left out, then rows
    // 2 to 11. The line break inside the reply has to become a space, or splitting at line feeds
    // would give more.
    const QStringList lines = views::sendLogHistoryText(rows, 10).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[0], QStringLiteral("2 earlier attempts"));
    EXPECT_EQ(lines[1], local(kDay1.addSecs(2)) + QStringLiteral(" deferred 450: Later now"));
    EXPECT_TRUE(views::sendLogHistoryText({}).isEmpty());
}

// A double-clicked row of a mailbox grid shows its address's history in the entry panel.
TEST(SendLogHistory, ShownForTheDoubleClickedRow)
{
    test::TestContext t;
    t.database.addContact(QStringLiteral("f1@x.com"), QStringLiteral("Admin"), QStringLiteral("General"),
                          QStringLiteral("SEND"), QStringLiteral("F"));
    t.database.addContact(QStringLiteral("p1@x.com"), QStringLiteral("Admin"));
    // Only f1 gets a log entry; p1 stays without one to test the empty case.
    test::must(store::appendSendLog(
        t.database.db(), entry(kDay1, "f1@x.com", Log::Refused, 550, QStringLiteral("5.1.1 No such user"), "r")));
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    w->mailbox().reloadGrids();
    auto* history = test::child<QLabel>(*w, "lblHistory");
    struct Case {
        const char* grid;
        const char* email;
        const char* shown; // ends the history; empty: no history
    };
    // The order matters: f1 fills the label first, so p1 proves that a row without history clears
    // and hides it again.
    for (const Case& c :
         {Case{"fgRemoved", "f1@x.com", " refused 550: 5.1.1 No such user"}, Case{"fg", "p1@x.com", ""}}) {
        auto* grid = test::child<widgets::GridView>(*w, c.grid);
        grid->setRow(grid->findRow(QLatin1String(c.email), 1));
        Q_EMIT grid->rowDoubleClicked();
        if (*c.shown) {
            // Only the end is compared, as the line begins with a time.
            EXPECT_TRUE(history->text().endsWith(QLatin1String(c.shown))) << history->text().toStdString();
        } else {
            EXPECT_TRUE(history->text().isEmpty()) << history->text().toStdString();
        }
        EXPECT_EQ(history->isVisibleTo(w.get()), *c.shown != 0) << c.email;
    }
}

} // namespace
