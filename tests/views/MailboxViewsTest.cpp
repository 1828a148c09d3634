/*
 * Drives the mailbox panel through a real main window on a test database and checks what its
 * grids, summaries, filter boxes and date fields show. Tests follow one path: put contacts in the
 * database, open the window, which already loads the lists, set filter widgets found by object
 * name, trigger a load, then read the grids back as text. Rows have to be added before the window
 * opens if its first load or its start-up sweep is to see them. A separate test asks the database
 * for its query plans without a window, and the last ones pick filter entries with the mouse and
 * check the notice about ignored filters.
 */
#include "app/MainWindow.h"
#include "store/MailboxQueries.h"
#include "support/AnotherReader.h"
#include "support/Controls.h"
#include "support/TestEnv.h"
#include "support/Waits.h"
#include "views/MailboxPanel.h"
#include "views/SendLogExport.h"
#include "views/ViewsSupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace sollerin;
using test::column;
using test::sorted;

namespace {

// The day the rows below are dated and sent. DateFieldsFillInAndCheck expects the panel to fill in
// 16/12/2026 for an empty last date, so this constant has to agree with the day the panel takes as
// today.
const QDate kToday(2026, 12, 16);

// Builds the expected lists from plain literals, decoded as UTF-8. A braced list keeps its order,
// so compare it with a sorted column where the grid's own order is not part of the check.
QStringList L(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* i : items)
        out << QString::fromUtf8(i);
    return out;
}

// Rows of two users in every list; one without date, one with all four fields null.
void addMixedRows(test::TestDb& db)
{
    // Sorted by grid, the seven rows are p1, p2, nodate and allnull in the inbox, s1 among the
    // sent, and r1 (Y) and f1 (F) among the removed. Tests rely on this split, so a new row here
    // changes their expected lists.
    db.addContact(u"p1@x.com"_s, u"ravi"_s);
    db.addContact(u"p2@x.com"_s, u"mina"_s, u"Sales"_s);
    db.addContact(u"nodate@x.com"_s, u"ravi"_s, u"General"_s, {}, u"N"_s, QDate());
    db.addContact(u"s1@x.com"_s, u"ravi"_s, u"General"_s, u"SEND"_s, u"N"_s, kToday, kToday);
    db.addContact(u"r1@x.com"_s, u"ravi"_s, u"General"_s, u"SEND"_s, u"Y"_s, kToday, kToday);
    db.addContact(u"f1@x.com"_s, u"mina"_s, u"Sales"_s, u"SEND"_s, u"F"_s, kToday, kToday);
    // Written as plain SQL so that the columns not named stay NULL. The row does have a date,
    // which matters to the date filter test: it is left out there although its date is in range.
    test::must(db.db().exec(u"INSERT INTO EntryMaster (EmailID, mdate) VALUES ('allnull@x.com', ?)"_s, {kToday}));
}

// Holds the database and dialogs in the context and the window on top of them. Members are
// destroyed in reverse order, so the window goes before the context it uses; keep them declared
// this way round.
struct Fixture : ::testing::Test {
    test::TestContext t;
    std::unique_ptr<app::MainWindow> w;
    // Opening is left to the test instead of SetUp, so that it can add rows and users first and
    // choose who signs in.
    void open(const char* user) { w = test::openMainWindow(t, QString::fromUtf8(user)); }
};

using MailboxGrids = Fixture;

// With no contacts added, each of the five grids must still have its title row. Row 0 holds the
// titles, so an empty grid has rows() == 1, a count that later tests use as the sign that nothing
// was loaded.
TEST_F(MailboxGrids, LayoutsAndAnEmptyResultShowOnlyTitles)
{
    open("Admin");
    test::child<QComboBox>(*w, "cmbUser2")->setCurrentText(u"Admin"_s);
    w->mailbox().reloadGrids();
    const std::pair<widgets::GridView*, QStringList> grids[] = {
        {test::child<widgets::GridView>(*w, "fg"),
         L({"S.No", "InBox  (Email Not Send)", "Catagory", "User", "R", "Status", "First Name", "Last Name"})},
        {test::child<widgets::GridView>(*w, "vfg"),
         L({"S.No", "Sent Items (Email Sent)", "Catagory", "User", "R", "Status", "First Name", "Last Name"})},
        {test::child<widgets::GridView>(*w, "fgRemoved"),
         L({"S.No", "Deleted Items (Emails Removed)", "Catagory", "User", "R", "Status", "First Name", "Last Name"})},
        {test::child<widgets::GridView>(*w, "fg3"), L({"S.No", "Country", "City", "Catagory", "Email"})},
        {test::child<widgets::GridView>(*w, "fg5"), L({"S.No", "User", "Email", "Sent", "Pend."})},
    };
    for (const auto& [grid, titles] : grids) {
        // Fatal, because the loop below indexes the titles and the grid's columns together.
        ASSERT_EQ(grid->cols(), titles.size()) << grid->objectName().toStdString();
        EXPECT_EQ(grid->rows(), 1) << grid->objectName().toStdString();
        for (int c = 0; c < titles.size(); ++c)
            EXPECT_EQ(grid->text(0, c), titles[c]);
    }
}

// With Admin as the user filter, a category and a country that match nothing and a date range in
// 2030 must not remove a row: the seven rows appear as 4 + 1 + 2 over the three grids.
TEST_F(MailboxGrids, AdminIgnoresEveryFilterAndKeepsUndatedRows)
{
    addMixedRows(t.database);
    open("Admin");
    test::child<QComboBox>(*w, "cmbUser2")->setCurrentText(u"Admin"_s);
    test::child<QComboBox>(*w, "cmbCategory2")->setCurrentText(u"Nothing"_s);
    test::child<QComboBox>(*w, "cmbCountry2")->setCurrentText(u"Nowhere"_s);
    test::child<QLineEdit>(*w, "fDate")->setText(u"01/01/2030"_s);
    test::child<QLineEdit>(*w, "LDate")->setText(u"02/01/2030"_s);
    w->mailbox().reloadGrids();
    EXPECT_EQ(sorted(column(test::child<widgets::GridView>(*w, "fg"))),
              L({"allnull@x.com", "nodate@x.com", "p1@x.com", "p2@x.com"}));
    EXPECT_EQ(column(test::child<widgets::GridView>(*w, "vfg")), L({"s1@x.com"}));
    EXPECT_EQ(sorted(column(test::child<widgets::GridView>(*w, "fgRemoved"))), L({"f1@x.com", "r1@x.com"}));
    // Column 0 is the running number, which counts from 1 below the title row.
    EXPECT_EQ(column(test::child<widgets::GridView>(*w, "fg"), 0), L({"1", "2", "3", "4"}));
}

// A load in the background shows the same rows as one on the window's thread;
// one that a later load replaced shows nothing, and still says it is done.
TEST_F(MailboxGrids, BackgroundLoadsShowTheSameRowsAndGiveWayToLaterOnes)
{
    addMixedRows(t.database);
    open("Admin");
    test::child<QComboBox>(*w, "cmbUser2")->setCurrentText(u"ravi"_s);
    auto* inbox = test::child<widgets::GridView>(*w, "fg");
    w->mailbox().reloadGrids();
    // Kept as the picture before the change, to compare with while the background load is still
    // under way. Of ravi's rows only p1 qualifies: nodate has no date, and s1 and r1 belong to the
    // other grids.
    const QStringList now = column(inbox);
    ASSERT_EQ(now, L({"p1@x.com"}));

    // Changed behind the window's back, so the grids can only learn of it by loading again. p1 now
    // belongs to the sent list.
    test::must(t.database.db().exec(u"UPDATE EntryMaster SET status = 'SEND', sdate = ? WHERE EmailID = 'p1@x.com'"_s,
                                    {kToday}));
    bool shown = false;
    w->mailbox().reloadGridsInBackground([&shown] { shown = true; });
    // No events have been processed since the call, so the old rows must still stand. Checking
    // this after the wait would prove nothing.
    EXPECT_EQ(column(inbox), now) << "the grids change only when the rows are there";
    // The wait keeps the event loop running, which lets the finished load reach the window and
    // call back.
    ASSERT_TRUE(QTest::qWaitFor([&shown] { return shown; }, 10000));
    EXPECT_EQ(column(inbox), QStringList());
    EXPECT_EQ(column(test::child<widgets::GridView>(*w, "vfg")), L({"p1@x.com", "s1@x.com"}));

    // Replaced at once by a load on the window's thread.
    test::must(t.database.db().exec(u"UPDATE EntryMaster SET status = '' WHERE EmailID = 'p1@x.com'"_s));
    // The flag is cleared first, as it is still true from the first load and the wait below would
    // end at once.
    shown = false;
    w->mailbox().reloadGridsInBackground([&shown] { shown = true; });
    // The older load may read p1 with either status, depending on when its thread gets there.
    // Whichever it reads, the rows of the direct load that follows must remain, so the inbox has
    // to end up empty.
    test::must(t.database.db().exec(u"UPDATE EntryMaster SET status = 'SEND' WHERE EmailID = 'p1@x.com'"_s));
    w->mailbox().reloadGrids();
    // The callback must come even for the replaced load, so a caller waiting for it does not hang.
    // Only after it has come is the check below meaningful, since nothing older can still arrive.
    ASSERT_TRUE(QTest::qWaitFor([&shown] { return shown; }, 10000));
    EXPECT_EQ(column(inbox), QStringList()) << "an older load was shown over a newer one";
}

// A load in the background and an export of the send log each read on a
// connection of their own; another program reading the file afterwards
// leaves the window's connection whole.
TEST_F(MailboxGrids, AnotherProgramReadingTheFileAfterABackgroundLoadOrAnExportLeavesItWhole)
{
    addMixedRows(t.database);
    open("Admin");
    bool shown = false;
    w->mailbox().reloadGridsInBackground([&shown] { shown = true; });
    ASSERT_TRUE(QTest::qWaitFor([&shown] { return shown; }, 10000));
    // Checked once after the background load and again after the export, so a failure tells which
    // of the two disturbed the window's connection.
    EXPECT_TRUE(test::standsAnotherReader(t.database.db(), test::TestDb::key()));

    QTemporaryDir dir;
    // Only the span is set and no run, from midnight on 15/12/2026 to midnight on 17/12/2026. The
    // test needs the export to succeed, not to find any particular number of failures.
    store::SendLogSelection all;
    all.from = QDateTime(kToday.addDays(-1), QTime(0, 0));
    all.to = QDateTime(kToday.addDays(1), QTime(0, 0));
    const Result<qsizetype> exported =
        views::exportSendLogFailures(t.database.db(), all, dir.filePath(QStringLiteral("failures.csv")));
    ASSERT_TRUE(exported) << exported.error().message.toStdString();
    EXPECT_TRUE(test::standsAnotherReader(t.database.db(), test::TestDb::key()));
}

// No filter is set and no reload asked for: what is checked is what opening the window loads for a
// user who is not Admin. Mina's p2 and f1 stay out, and so does ravi's own row without a date.
TEST_F(MailboxGrids, OrdinaryUserSeesOwnDatedRowsAfterLoad)
{
    addMixedRows(t.database);
    // The account is added before the window opens for that user; the contact rows alone only
    // carry the name as text.
    t.database.addUser(u"ravi"_s, u"pw"_s);
    open("ravi");
    EXPECT_EQ(column(test::child<widgets::GridView>(*w, "fg")), L({"p1@x.com"}));
    EXPECT_EQ(column(test::child<widgets::GridView>(*w, "vfg")), L({"s1@x.com"}));
    EXPECT_EQ(column(test::child<widgets::GridView>(*w, "fgRemoved")), L({"r1@x.com"}));
    EXPECT_EQ(column(test::child<widgets::GridView>(*w, "fg5")), L({"ravi"}));
}

// A first date alone is enough to filter by. The user box has to be emptied first, because opening
// as Admin puts Admin into it, and that would switch the date filter off.
TEST_F(MailboxGrids, DateOnlyFilterLeavesOutUndatedAndAllNullRows)
{
    addMixedRows(t.database);
    open("Admin");
    test::child<QComboBox>(*w, "cmbUser2")->setCurrentText(QString()); // user filter left empty
    test::child<QLineEdit>(*w, "fDate")->setText(u"01/12/2026"_s);
    w->mailbox().loadDateRange();
    EXPECT_EQ(sorted(column(test::child<widgets::GridView>(*w, "fg"))), L({"p1@x.com", "p2@x.com"}));
}

TEST_F(MailboxGrids, DateRangeComparesDatesNotTexts)
{
    // As text, "05/01/2027" sorts before "20/12/2026".
    t.database.addContact(u"dec@x.com"_s, u"ravi"_s, u"General"_s, {}, u"N"_s, QDate(2026, 12, 20));
    t.database.addContact(u"jan@x.com"_s, u"ravi"_s, u"General"_s, {}, u"N"_s, QDate(2027, 1, 5));
    t.database.addContact(u"feb@x.com"_s, u"ravi"_s, u"General"_s, {}, u"N"_s, QDate(2027, 2, 1));
    open("Admin");
    test::child<QComboBox>(*w, "cmbUser2")->setCurrentText(QString());
    test::child<QLineEdit>(*w, "fDate")->setText(u"19/12/2026"_s);
    test::child<QLineEdit>(*w, "LDate")->setText(u"05/01/2027"_s);
    w->mailbox().loadDateRange();
    EXPECT_EQ(sorted(column(test::child<widgets::GridView>(*w, "fg"))), L({"dec@x.com", "jan@x.com"}));
}

// The load and refresh actions each act only on certain filters. Load runs for a date or a
// category but not for a country or a city alone; refresh runs for a country but not for dates
// alone. The first assertions show that rows are there to be listed, so an empty grid later means
// no load took place.
TEST_F(MailboxGrids, TriggersThatFailLoadNothing)
{
    addMixedRows(t.database);
    open("Admin");
    // The load put "Admin" into the empty user filter, so every row is listed.
    ASSERT_EQ(test::child<QComboBox>(*w, "cmbUser2")->currentText(), u"Admin"_s);
    ASSERT_GT(test::child<widgets::GridView>(*w, "fg")->rows(), 1);
    // One filter setting and the action that follows it. viaLoad picks loadDateRange over
    // refreshLists, and loads says whether the inbox should have rows afterwards.
    struct Case {
        const char* name;
        // Takes the window as a plain widget, as the boxes are looked up by name inside it.
        std::function<void(QWidget&)> set;
        bool viaLoad;
        bool loads;
    };
    const Case cases[] = {
        {"load, country only", [](auto& u) { test::child<QComboBox>(u, "cmbCountry2")->setCurrentText(u"India"_s); },
         true, false},
        {"load, city only", [](auto& u) { test::child<QComboBox>(u, "cmbcity2")->setCurrentText(u"Pune"_s); }, true,
         false},
        {"refresh, dates only",
         [](auto& u) {
             test::child<QLineEdit>(u, "fDate")->setText(u"01/01/2026"_s);
             test::child<QLineEdit>(u, "LDate")->setText(u"31/12/2026"_s);
         },
         false, false},
        {"refresh, country", [](auto& u) { test::child<QComboBox>(u, "cmbCountry2")->setCurrentText(u"India"_s); },
         false, true},
        {"load, dates", [](auto& u) { test::child<QLineEdit>(u, "fDate")->setText(u"01/01/2026"_s); }, true, true},
        {"load, category", [](auto& u) { test::child<QComboBox>(u, "cmbCategory2")->setCurrentText(u"Sales"_s); }, true,
         true},
    };
    for (const Case& c : cases) {
        // A new window for each case, so the filter set by one case cannot trigger the load of the
        // next.
        auto w2 = test::openMainWindow(t, u"Admin"_s);
        // Start from an empty user filter and an empty inbox.
        test::child<QComboBox>(*w2, "cmbUser2")->setCurrentText(QString());
        // Taking the data away leaves the title row alone, so rows() above 1 can only come from
        // the action under test.
        test::child<widgets::GridView>(*w2, "fg")->bind(nullptr);
        c.set(*w2);
        if (c.viaLoad)
            w2->mailbox().loadDateRange();
        else
            w2->mailbox().refreshLists();
        EXPECT_EQ(test::child<widgets::GridView>(*w2, "fg")->rows() > 1, c.loads) << c.name;
    }
}

// Equal contacts are marked as removed, not deleted, and none of the three stays behind in the
// inbox. The grid folds them into one line while the table still holds three rows.
TEST_F(MailboxGrids, IdenticalRowsAppearOnce)
{
    for (int i = 0; i < 3; ++i)
        t.database.addContact(u"twin@x.com"_s, u"ravi"_s, u"General"_s, {}, u"N"_s);
    open("Admin");
    test::child<QComboBox>(*w, "cmbUser2")->setCurrentText(u"Admin"_s);
    w->mailbox().reloadGrids();
    // The sweep at start set them aside; three rows show as one.
    EXPECT_EQ(column(test::child<widgets::GridView>(*w, "fgRemoved")), L({"twin@x.com"}));
    // Asks the table itself, since the single line in the grid cannot tell three marked rows from
    // one.
    EXPECT_EQ(t.database.value(u"SELECT COUNT(*) FROM EntryMaster WHERE RemoveItem = 'Y'"_s), u"3"_s);
}

// The two summaries treat the filters differently. The per-user grid (fg5) ignores the country,
// while the place grid (fg3) follows it and, once filtered, drops rows without a category. Each of
// the four contacts tests one of these rules: b is the only one sent and the only one outside
// India, c has no category and d has no user.
TEST_F(MailboxGrids, SummariesGroupAsTheirFiltersSay)
{
    t.database.addContact(u"a@x.com"_s, u"ravi"_s, u"General"_s, {}, u"N"_s, kToday, {}, u"India"_s, u"Pune"_s);
    t.database.addContact(u"b@x.com"_s, u"ravi"_s, u"General"_s, u"SEND"_s, u"N"_s, kToday, kToday, u"Nepal"_s,
                          u"Pokhara"_s);
    t.database.addContact(u"c@x.com"_s, u"ravi"_s, u""_s, {}, u"N"_s, kToday, {}, u"India"_s, u"Pune"_s);
    t.database.addContact(u"d@x.com"_s, u""_s, u"General"_s, {}, u"N"_s, kToday, {}, u"India"_s, u"Pune"_s);
    open("Admin");
    test::child<QComboBox>(*w, "cmbUser2")->setCurrentText(u"Admin"_s);
    w->mailbox().reloadGrids();
    EXPECT_EQ(column(test::child<widgets::GridView>(*w, "fg5")), L({"ravi"})); // no row for the empty user
    // Columns 2, 3 and 4 are Email, Sent and Pend. For ravi that is a, b and c, so 3 in all, of
    // which b is sent and 2 are pending.
    EXPECT_EQ(column(test::child<widgets::GridView>(*w, "fg5"), 2), L({"3"}));
    EXPECT_EQ(column(test::child<widgets::GridView>(*w, "fg5"), 3), L({"1"}));
    EXPECT_EQ(column(test::child<widgets::GridView>(*w, "fg5"), 4), L({"2"}));
    EXPECT_TRUE(
        column(test::child<widgets::GridView>(*w, "fg3"), 3).contains(u""_s)); // unfiltered keeps the empty category

    test::child<QComboBox>(*w, "cmbUser2")->setCurrentText(u"ravi"_s);
    test::child<QComboBox>(*w, "cmbCountry2")->setCurrentText(u"India"_s);
    w->mailbox().reloadGrids();
    // With India chosen only a and c match, yet the count stays 3 because b in Nepal is still
    // included.
    EXPECT_EQ(column(test::child<widgets::GridView>(*w, "fg5"), 2), L({"3"})); // every country still counted
    EXPECT_EQ(column(test::child<widgets::GridView>(*w, "fg3"), 1), L({"India"}));
    EXPECT_EQ(column(test::child<widgets::GridView>(*w, "fg3"), 3), L({"General"})); // the empty category left out
}

// Leaving an empty date field fills it in, the first date two days before the last. The table then
// calls the check directly with typed texts, some still holding the mask's blanks.
TEST_F(MailboxGrids, DateFieldsFillInAndCheck)
{
    open("Admin");
    // The filling hangs on the focus leaving the field, so the focus is moved on twice: from fDate
    // to LDate, then from LDate to the button.
    test::child<QLineEdit>(*w, "fDate")->setFocus();
    test::child<QLineEdit>(*w, "LDate")->setFocus(); // leaving fDate at the bare mask
    EXPECT_EQ(test::child<QLineEdit>(*w, "fDate")->text(), u"14/12/2026"_s);
    test::child<QPushButton>(*w, "cmdLoad")->setFocus();
    EXPECT_EQ(test::child<QLineEdit>(*w, "LDate")->text(), u"16/12/2026"_s);

    // For a good date, result is the text the field must hold afterwards. A two-digit year is
    // completed, so "12/03/24__" becomes 12/03/2024; 29/02/2024 passes as a leap day and
    // 31/02/2024 does not.
    struct Case {
        const char* typed;
        bool ok;
        const char* result;
    };
    const Case cases[] = {
        {"12/03/24__", true, "12/03/2024"},
        {"29/02/2024", true, "29/02/2024"},
        {"31/02/2024", false, nullptr},
        {"1_/03/2024", false, nullptr},
        {"", false, nullptr},
    };
    for (const Case& c : cases) {
        // Forgets the dialogs of earlier cases, so that the count of one below belongs to this
        // text alone.
        t.dialogs.reset();
        const bool ok = w->mailbox().checkDateField(QString::fromUtf8(c.typed), test::child<QLineEdit>(*w, "fDate"));
        EXPECT_EQ(ok, c.ok) << c.typed;
        if (c.ok) {
            EXPECT_EQ(test::child<QLineEdit>(*w, "fDate")->text(), QString::fromUtf8(c.result));
        } else if (*c.typed) {
            ASSERT_EQ(t.dialogs.shown.size(), 1u) << c.typed;
            EXPECT_EQ(t.dialogs.shown[0].title, u"Invalid DATE Format"_s);
            EXPECT_EQ(t.dialogs.shown[0].text, u"Please Enter Valid Date (DD/MM/YYYY)"_s);
        } else {
            EXPECT_TRUE(t.dialogs.shown.empty());
        }
    }
}

// Covers both ways into a field, by mouse and by Tab, as each can place the cursor differently.
// Eight digits typed must fill all places of the mask; with the cursor starting further right,
// some would be lost.
TEST_F(MailboxGrids, TypingIntoAnEmptyDateFieldStartsAtItsFirstPlace)
{
    open("Admin");
    for (const char* name : {"fDate", "LDate"}) {
        for (const bool byClick : {true, false}) {
            auto* field = test::child<QLineEdit>(*w, name);
            field->clear();
            // Moves the focus away first, so that the click or Tab really enters the field, also
            // on the second pass when it already had the focus.
            test::child<QComboBox>(*w, "cmbUser2")->setFocus();
            if (byClick) // at the right end, where the cursor would land past the mask's last place
                QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() - 4, field->height() / 2));
            else
                field->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(field->hasFocus()) << name;
            QTest::keyClicks(field, u"01122026"_s);
            EXPECT_EQ(field->displayText(), u"01/12/2026"_s) << name << (byClick ? " clicked" : " tabbed");
        }
    }
}

// The category alone would be enough to start a load, as TriggersThatFailLoadNothing shows, so an
// inbox still at its title row means the bad date stopped it.
TEST_F(MailboxGrids, AnInvalidDateStopsTheLoad)
{
    addMixedRows(t.database);
    open("Admin");
    test::child<QComboBox>(*w, "cmbUser2")->setCurrentText(QString());
    test::child<QComboBox>(*w, "cmbCategory2")->setCurrentText(u"General"_s);
    test::child<widgets::GridView>(*w, "fg")->bind(nullptr);
    test::child<QLineEdit>(*w, "fDate")->setText(u"31/02/2026"_s);
    w->mailbox().loadDateRange();
    EXPECT_EQ(test::child<widgets::GridView>(*w, "fg")->rows(), 1);
    EXPECT_EQ(t.dialogs.lastText(), u"Please Enter Valid Date (DD/MM/YYYY)"_s);
}

// A single click only fills the recipient; a double click fills the entry panel from the row. The
// signals are emitted by hand after setRow, because the handlers take the current row and receive
// no argument.
TEST_F(MailboxGrids, RowClicksFillRecipientAndEntryPanel)
{
    addMixedRows(t.database);
    open("Admin");
    test::child<QComboBox>(*w, "cmbUser2")->setCurrentText(u"Admin"_s);
    w->mailbox().reloadGrids();
    const int inboxRow = test::child<widgets::GridView>(*w, "fg")->findRow(u"p2@x.com"_s, 1);
    test::child<widgets::GridView>(*w, "fg")->setRow(inboxRow);
    Q_EMIT test::child<widgets::GridView>(*w, "fg")->rowClicked();
    EXPECT_EQ(test::child<QLineEdit>(*w, "txtTo")->text(), u"p2@x.com"_s);

    struct Case {
        widgets::GridView* grid;
        const char* email;
        bool ticked;
    };
    // Both marks of a removed row, F for f1 and Y for r1, must tick the box. The sent row comes
    // last, so the user check after the loop is about s1.
    const Case cases[] = {{test::child<widgets::GridView>(*w, "fg"), "p2@x.com", false},
                          {test::child<widgets::GridView>(*w, "fgRemoved"), "f1@x.com", true},
                          {test::child<widgets::GridView>(*w, "fgRemoved"), "r1@x.com", true},
                          {test::child<widgets::GridView>(*w, "vfg"), "s1@x.com", false}};
    for (const Case& c : cases) {
        // Set to the opposite of what is expected, so the right state can only have come from the
        // double click and not from the case before.
        test::child<QCheckBox>(*w, "chkRemove")->setChecked(!c.ticked);
        c.grid->setRow(c.grid->findRow(QString::fromUtf8(c.email), 1));
        Q_EMIT c.grid->rowDoubleClicked();
        EXPECT_EQ(test::child<QLineEdit>(*w, "txtEmail")->text(), QString::fromUtf8(c.email));
        EXPECT_EQ(test::child<QCheckBox>(*w, "chkRemove")->isChecked(), c.ticked) << c.email;
        EXPECT_EQ(test::child<QComboBox>(*w, "cmbCountry")->currentText(), u"India"_s);
        EXPECT_EQ(test::child<QComboBox>(*w, "cmbCity")->currentText(), u"Pune"_s);
    }
    EXPECT_EQ(test::child<QComboBox>(*w, "cmbUser")->currentText(), u"ravi"_s);
    // Ticking the box from a row changed nothing in the database.
    EXPECT_EQ(t.database.value(u"SELECT RemoveItem FROM EntryMaster WHERE EmailID = 'f1@x.com'"_s), u"F"_s);
}

// A double click in the per-user grid puts the name in the user box and loads by it without a
// further step.
TEST_F(MailboxGrids, PerUserRowBecomesTheUserFilter)
{
    addMixedRows(t.database);
    open("Admin");
    test::child<QComboBox>(*w, "cmbUser2")->setCurrentText(u"Admin"_s);
    w->mailbox().reloadGrids();
    test::child<widgets::GridView>(*w, "fg5")->setRow(test::child<widgets::GridView>(*w, "fg5")->findRow(u"mina"_s, 1));
    Q_EMIT test::child<widgets::GridView>(*w, "fg5")->rowDoubleClicked();
    EXPECT_EQ(test::child<QComboBox>(*w, "cmbUser2")->currentText(), u"mina"_s);
    EXPECT_EQ(column(test::child<widgets::GridView>(*w, "fg")), L({"p2@x.com"}));
    // The label says 2 where the inbox grid lists one row: it also counts f1, which mina has among
    // the removed.
    EXPECT_TRUE(test::child<QLabel>(*w, "uSerLogU")->text().startsWith(u"mina  InBox:  2"_s));
}

// The selections and counts read indexes, never the whole table.
TEST(MailboxPlans, SelectionsAndCountsUseIndexes)
{
    test::TestDb db;
    store::GridFilter user;
    user.user = u"ravi"_s;
    user.from = QDate(2026, 1, 1);
    // Each statement with a piece of text its plan must contain. "(User=?)" demands a search by
    // user, whereas the unfiltered lists name just the index. COVERING means the index alone
    // answers, without reading table rows. One text stops inside its bracket so that further terms
    // after sdate are accepted.
    const std::pair<store::Statement, const char*> plans[] = {
        {store::mailboxAll(store::Mailbox::Inbox), "ix_entry_inbox_names"},
        {store::mailboxAll(store::Mailbox::Sent), "ix_entry_sent_names"},
        {store::mailboxAll(store::Mailbox::Removed), "ix_entry_removed_names"},
        {store::mailboxFiltered(store::Mailbox::Inbox, user), "ix_entry_inbox_names (User=?)"},
        {store::mailboxFiltered(store::Mailbox::Sent, user), "ix_entry_sent_names (User=?)"},
        {store::mailboxFiltered(store::Mailbox::Removed, user), "ix_entry_removed_names (User=?)"},
        {{u"SELECT COUNT(status) FROM EntryMaster WHERE status = 'SEND' AND User = ? AND sdate = ?"_s,
          {u"ravi"_s, kToday}},
         "COVERING INDEX ix_entry_sdate_user (sdate=? AND User=? AND status=?)"},
        {{u"SELECT COUNT(*) FROM EntryMaster WHERE status = 'SEND' AND sdate = ?"_s, {kToday}},
         "COVERING INDEX ix_entry_sdate_user (sdate=?"},
        {{u"SELECT COUNT(EmailID) FROM EntryMaster WHERE User = ? AND mdate = ?"_s, {u"ravi"_s, kToday}},
         "ix_entry_user_mdate"},
        {{u"SELECT COUNT(status) FROM EntryMaster WHERE status = 'SEND' AND User = ? AND Category = ?"_s,
          {u"r"_s, u"c"_s}},
         "COVERING INDEX ix_entry_summary (User=?)"},
        {{u"SELECT COUNT(status) FROM EntryMaster WHERE status = 'SEND' AND User = ?"_s, {u"r"_s}},
         "COVERING INDEX ix_entry_summary (User=?)"},
        {{u"SELECT EmailID FROM EntryMaster WHERE EmailID = ?"_s, {u"a@x.com"_s}}, "ix_entry_email"},
    };
    for (const auto& [st, index] : plans) {
        auto plan = db.db().query(u"EXPLAIN QUERY PLAN "_s + st.sql, st.params);
        ASSERT_TRUE(plan) << plan.error().message.toStdString();
        QString text;
        // A plan can have several steps; column 3 of each holds its description. The line break
        // added after every step is what the pattern below needs to recognise the end of one.
        for (int r = 0; r < (*plan)->rowCount(); ++r)
            text += (*plan)->text(r, 3) + u"\n"_s;
        EXPECT_TRUE(text.contains(QString::fromUtf8(index))) << st.sql.toStdString() << "\n" << text.toStdString();
        // Forbids only a scan that names no index. "SCAN EntryMaster USING INDEX ..." is allowed,
        // since an unfiltered list has to walk its whole index.
        EXPECT_FALSE(text.contains(QRegularExpression(u"SCAN EntryMaster\\s*\\n"_s))) << text.toStdString();
    }
}

} // namespace

// Opens the box's list with a click on its arrow and picks the entry with the
// mouse, as the operator does: the list reloads as the box takes the focus.
static void pickWithMouse(QComboBox* box, const QString& entry)
{
    // Four pixels from the right edge is on the arrow. A click in the text part of an editable box
    // would only place the cursor.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 4, box->height() / 2));
    QElapsedTimer opened;
    opened.start();
    QAbstractItemView* list = box->view();
    // The list ignores a release this soon after it opened (it would be the opening click's).
    ASSERT_TRUE(test::eventually([&] {
        return list->isVisible() && opened.elapsed() > QApplication::doubleClickInterval() + 100;
    })) << "the list did not open";
    // Looked up after opening, because the reload on focus can change the rows and their numbers.
    const int row = box->findText(entry);
    // A fatal check in a helper ends only the helper, not the test. The caller goes on and its own
    // comparison of the box's text fails as well.
    ASSERT_GE(row, 0) << entry.toStdString() << " is not offered";
    // The rectangle is in the viewport's coordinates, which is why the click goes to the viewport
    // and not to the list.
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_TRUE(test::eventually([list] { return !list->isVisible(); })) << "the list stayed open";
}

using MailboxFilters = Fixture;

TEST_F(MailboxFilters, AnEntryPickedWithTheMouseIsTheBoxsText)
{
    addMixedRows(t.database);
    t.database.addUser(QStringLiteral("mina"), QStringLiteral("pw"));
    open("Admin");
    // Unlike the other tests here this one shows the window: the lists must really open and take
    // mouse clicks at positions on the screen.
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    const std::pair<const char*, const char*> picks[] = {
        {"cmbCategory2", "Sales"}, {"cmbUser2", "mina"}, {"cmbCountry2", "India"}, {"cmbcity2", "Pune"}};
    for (const auto& [name, entry] : picks) {
        auto* box = test::child<QComboBox>(*w, name);
        pickWithMouse(box, QString::fromUtf8(entry));
        EXPECT_EQ(box->currentText(), QString::fromUtf8(entry)) << name;
    }
    // The picks are the filter the lists load by.
    const store::MailboxFilter f = w->mailbox().filter();
    EXPECT_EQ(f.category + u'|' + f.user + u'|' + f.country + u'|' + f.city, QStringLiteral("Sales|mina|India|Pune"));
}

// One setting of the filter boxes. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct IgnoredCase {
    const char* name;
    const char* user;
    const char* category;
    const char* from; // the first date of the range, "" for none
    bool told; // the label says the other filters are ignored
};

// Fixture is already a test class, so only the parameter interface is added; TestWithParam would
// bring in a second test base.
class IgnoredFilters : public Fixture, public ::testing::WithParamInterface<IgnoredCase> { };

TEST_P(IgnoredFilters, AreSaidToBeIgnoredWhileTheUserIsAdmin)
{
    const IgnoredCase& c = GetParam();
    // Admin is signed in for all cases; the user in the case is just the text of the filter box.
    open("Admin");
    auto* category = test::child<QComboBox>(*w, "cmbCategory2");
    test::child<QComboBox>(*w, "cmbUser2")->setCurrentText(QString::fromUtf8(c.user));
    category->setCurrentText(QString::fromUtf8(c.category));
    test::child<QLineEdit>(*w, "fDate")->setText(QString::fromUtf8(c.from));
    // Compared exactly, capital included: "admin" counts as an ordinary name and filters as usual.
    const bool admin = std::string_view(c.user) == "Admin";
    auto* label = test::child<QLabel>(*w, "lblFiltersIgnored");
    // The window is never shown here, so isVisible() would be false for all cases. isVisibleTo
    // asks whether the label would appear if the panel did.
    EXPECT_EQ(label->isVisibleTo(&w->mailbox()), c.told);
    EXPECT_EQ(label->text(), QStringLiteral("Ignored while the user is Admin: empty the user box to filter"));
    for (const char* box : {"cmbCategory2", "cmbCountry2", "cmbcity2"}) {
        // The hints on the boxes follow the user alone, while the label also needs a filter to
        // ignore. In admin_nothing_else the hints are there and the label is not.
        EXPECT_EQ(test::child<QComboBox>(*w, box)->toolTip().isEmpty(), !admin) << box;
        EXPECT_EQ(test::child<QComboBox>(*w, box)->lineEdit()->placeholderText().isEmpty(), !admin) << box;
    }
    // What was typed stays, to filter by once the user box is emptied.
    EXPECT_EQ(category->currentText(), QString::fromUtf8(c.category));
}

INSTANTIATE_TEST_SUITE_P(Cases, IgnoredFilters,
                         ::testing::Values(IgnoredCase{"admin_category", "Admin", "Sales", "", true},
                                           IgnoredCase{"admin_dates_only", "Admin", "", "01/12/2026", true},
                                           IgnoredCase{"admin_nothing_else", "Admin", "", "", false},
                                           IgnoredCase{"user_category", "mina", "Sales", "", false},
                                           IgnoredCase{"lower_case_admin", "admin", "Sales", "", false},
                                           IgnoredCase{"empty_user", "", "Sales", "", false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });
