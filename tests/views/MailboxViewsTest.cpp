#include "app/MainWindow.h"
#include "support/TestEnv.h"
#include "ui_frmBrimtack.h"
#include "views/MailboxQueries.h"
#include "views/MailboxViews.h"
#include "views/ViewsSupport.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace sollerin;
using test::column;
using test::sorted;

namespace {

const QDate kToday(2026, 12, 16);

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
    db.addContact("p1@x.com", "ravi");
    db.addContact("p2@x.com", "mina", "Sales");
    db.addContact("nodate@x.com", "ravi", "General", {}, "N", QDate());
    db.addContact("s1@x.com", "ravi", "General", "SEND", "N", kToday, kToday);
    db.addContact("r1@x.com", "ravi", "General", "SEND", "Y", kToday, kToday);
    db.addContact("f1@x.com", "mina", "Sales", "SEND", "F", kToday, kToday);
    test::must(db.db().exec("INSERT INTO EntryMaster (EmailID, mdate) VALUES ('allnull@x.com', ?)", {kToday}));
}

struct Fixture : ::testing::Test {
    test::TestContext t;
    std::unique_ptr<app::MainWindow> w;
    Ui::frmBrimtack& ui() { return w->ui(); }
    void open(const char* user) { w = test::openMainWindow(t, QString::fromUtf8(user)); }
};

using MailboxGrids = Fixture;

TEST_F(MailboxGrids, LayoutsAndAnEmptyResultShowOnlyTitles)
{
    open("Admin");
    ui().cmbUser2->setCurrentText("Admin");
    w->views().reloadGrids();
    const std::pair<widgets::GridView*, QStringList> grids[] = {
        {ui().fg, L({"S.No", "InBox  (Email Not Send)", "Catagory", "User", "R", "Status"})},
        {ui().vfg, L({"S.No", "Sent Items (Email Sent)", "Catagory", "User", "R", "Status"})},
        {ui().fgRemoved, L({"S.No", "Deleted Items (Emails Removed)", "Catagory", "User", "R", "Status"})},
        {ui().fg3, L({"S.No", "Country", "City", "Catagory", "Email"})},
        {ui().fg5, L({"S.No", "User", "Email", "Sent", "Pend."})},
    };
    for (const auto& [grid, titles] : grids) {
        ASSERT_EQ(grid->cols(), titles.size()) << grid->objectName().toStdString();
        EXPECT_EQ(grid->rows(), 1) << grid->objectName().toStdString();
        for (int c = 0; c < titles.size(); ++c)
            EXPECT_EQ(grid->textMatrix(0, c), titles[c]);
    }
}

TEST_F(MailboxGrids, AdminIgnoresEveryFilterAndKeepsUndatedRows)
{
    addMixedRows(t.database);
    open("Admin");
    ui().cmbUser2->setCurrentText("Admin");
    ui().cmbCategory2->setCurrentText("Nothing");
    ui().cmbCountry2->setCurrentText("Nowhere");
    ui().fDate->setText("01/01/2030");
    ui().LDate->setText("02/01/2030");
    w->views().reloadGrids();
    EXPECT_EQ(sorted(column(ui().fg)), L({"allnull@x.com", "nodate@x.com", "p1@x.com", "p2@x.com"}));
    EXPECT_EQ(column(ui().vfg), L({"s1@x.com"}));
    EXPECT_EQ(sorted(column(ui().fgRemoved)), L({"f1@x.com", "r1@x.com"}));
    EXPECT_EQ(column(ui().fg, 0), L({"1", "2", "3", "4"}));
}

TEST_F(MailboxGrids, OrdinaryUserSeesOwnDatedRowsAfterLoad)
{
    addMixedRows(t.database);
    t.database.addUser("ravi", "pw");
    open("ravi");
    EXPECT_EQ(column(ui().fg), L({"p1@x.com"}));
    EXPECT_EQ(column(ui().vfg), L({"s1@x.com"}));
    EXPECT_EQ(column(ui().fgRemoved), L({"r1@x.com"}));
    EXPECT_EQ(column(ui().fg5), L({"ravi"}));
}

TEST_F(MailboxGrids, DateOnlyFilterLeavesOutUndatedAndAllNullRows)
{
    addMixedRows(t.database);
    open("Admin");
    ui().cmbUser2->setCurrentText(QString()); // user filter left empty
    ui().fDate->setText("01/12/2026");
    w->views().loadDateRange();
    EXPECT_EQ(sorted(column(ui().fg)), L({"p1@x.com", "p2@x.com"}));
}

TEST_F(MailboxGrids, DateRangeComparesDatesNotTexts)
{
    // As text, "05/01/2027" sorts before "20/12/2026".
    t.database.addContact("dec@x.com", "ravi", "General", {}, "N", QDate(2026, 12, 20));
    t.database.addContact("jan@x.com", "ravi", "General", {}, "N", QDate(2027, 1, 5));
    t.database.addContact("feb@x.com", "ravi", "General", {}, "N", QDate(2027, 2, 1));
    open("Admin");
    ui().cmbUser2->setCurrentText(QString());
    ui().fDate->setText("19/12/2026");
    ui().LDate->setText("05/01/2027");
    w->views().loadDateRange();
    EXPECT_EQ(sorted(column(ui().fg)), L({"dec@x.com", "jan@x.com"}));
}

TEST_F(MailboxGrids, TriggersThatFailLoadNothing)
{
    addMixedRows(t.database);
    open("Admin");
    // The load put "Admin" into the empty user filter, so every row is listed.
    ASSERT_EQ(ui().cmbUser2->currentText(), "Admin");
    ASSERT_GT(ui().fg->rows(), 1);
    struct Case {
        const char* name;
        std::function<void(Ui::frmBrimtack&)> set;
        bool viaLoad;
        bool loads;
    };
    const Case cases[] = {
        {"load, country only", [](auto& u) { u.cmbCountry2->setCurrentText("India"); }, true, false},
        {"load, city only", [](auto& u) { u.cmbcity2->setCurrentText("Pune"); }, true, false},
        {"refresh, dates only",
         [](auto& u) {
             u.fDate->setText("01/01/2026");
             u.LDate->setText("31/12/2026");
         },
         false, false},
        {"refresh, country", [](auto& u) { u.cmbCountry2->setCurrentText("India"); }, false, true},
        {"load, dates", [](auto& u) { u.fDate->setText("01/01/2026"); }, true, true},
        {"load, category", [](auto& u) { u.cmbCategory2->setCurrentText("Sales"); }, true, true},
    };
    for (const Case& c : cases) {
        auto w2 = test::openMainWindow(t, "Admin");
        // Start from an empty user filter and an empty inbox.
        w2->ui().cmbUser2->setCurrentText(QString());
        w2->ui().fg->bind(nullptr);
        c.set(w2->ui());
        if (c.viaLoad)
            w2->views().loadDateRange();
        else
            w2->views().refreshLists();
        EXPECT_EQ(w2->ui().fg->rows() > 1, c.loads) << c.name;
    }
}

TEST_F(MailboxGrids, IdenticalRowsAppearOnce)
{
    for (int i = 0; i < 3; ++i)
        t.database.addContact("twin@x.com", "ravi", "General", {}, "N");
    open("Admin");
    ui().cmbUser2->setCurrentText("Admin");
    w->views().reloadGrids();
    // The sweep at start set them aside; three rows show as one.
    EXPECT_EQ(column(ui().fgRemoved), L({"twin@x.com"}));
    EXPECT_EQ(t.database.value("SELECT COUNT(*) FROM EntryMaster WHERE RemoveItem = 'Y'"), "3");
}

TEST_F(MailboxGrids, SummariesGroupAsTheirFiltersSay)
{
    t.database.addContact("a@x.com", "ravi", "General", {}, "N", kToday, {}, "India", "Pune");
    t.database.addContact("b@x.com", "ravi", "General", "SEND", "N", kToday, kToday, "Nepal", "Pokhara");
    t.database.addContact("c@x.com", "ravi", "", {}, "N", kToday, {}, "India", "Pune");
    t.database.addContact("d@x.com", "", "General", {}, "N", kToday, {}, "India", "Pune");
    open("Admin");
    ui().cmbUser2->setCurrentText("Admin");
    w->views().reloadGrids();
    EXPECT_EQ(column(ui().fg5), L({"ravi"})); // no row for the empty user
    EXPECT_EQ(column(ui().fg5, 2), L({"3"}));
    EXPECT_EQ(column(ui().fg5, 3), L({"1"}));
    EXPECT_EQ(column(ui().fg5, 4), L({"2"}));
    EXPECT_TRUE(column(ui().fg3, 3).contains("")); // unfiltered keeps the empty category

    ui().cmbUser2->setCurrentText("ravi");
    ui().cmbCountry2->setCurrentText("India");
    w->views().reloadGrids();
    EXPECT_EQ(column(ui().fg5, 2), L({"3"})); // every country still counted
    EXPECT_EQ(column(ui().fg3, 1), L({"India"}));
    EXPECT_EQ(column(ui().fg3, 3), L({"General"})); // the empty category left out
}

TEST_F(MailboxGrids, DateFieldsFillInAndCheck)
{
    open("Admin");
    auto& u = ui();
    u.fDate->setFocus();
    u.LDate->setFocus(); // leaving fDate at the bare mask
    EXPECT_EQ(u.fDate->text(), "14/12/2026");
    u.cmdLoad->setFocus();
    EXPECT_EQ(u.LDate->text(), "16/12/2026");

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
        t.dialogs.reset();
        const bool ok = w->views().checkDateField(c.typed, u.fDate);
        EXPECT_EQ(ok, c.ok) << c.typed;
        if (c.ok)
            EXPECT_EQ(u.fDate->text(), c.result);
        else if (*c.typed) {
            ASSERT_EQ(t.dialogs.shown.size(), 1u) << c.typed;
            EXPECT_EQ(t.dialogs.shown[0].title, "Invalid DATE Format");
            EXPECT_EQ(t.dialogs.shown[0].text, "Please Enter Valid Date (DD/MM/YYYY)");
        } else
            EXPECT_TRUE(t.dialogs.shown.empty());
    }
}

TEST_F(MailboxGrids, AnInvalidDateStopsTheLoad)
{
    addMixedRows(t.database);
    open("Admin");
    ui().cmbUser2->setCurrentText(QString());
    ui().cmbCategory2->setCurrentText("General");
    ui().fg->bind(nullptr);
    ui().fDate->setText("31/02/2026");
    w->views().loadDateRange();
    EXPECT_EQ(ui().fg->rows(), 1);
    EXPECT_EQ(t.dialogs.lastText(), "Please Enter Valid Date (DD/MM/YYYY)");
}

TEST_F(MailboxGrids, RowClicksFillRecipientAndEntryPanel)
{
    addMixedRows(t.database);
    open("Admin");
    ui().cmbUser2->setCurrentText("Admin");
    w->views().reloadGrids();
    auto& u = ui();
    const int inboxRow = u.fg->findRow("p2@x.com", 1);
    u.fg->setRow(inboxRow);
    Q_EMIT u.fg->rowClicked();
    EXPECT_EQ(u.txtTo->text(), "p2@x.com");

    struct Case {
        widgets::GridView* grid;
        const char* email;
        bool ticked;
    };
    const Case cases[] = {{u.fg, "p2@x.com", false},
                          {u.fgRemoved, "f1@x.com", true},
                          {u.fgRemoved, "r1@x.com", true},
                          {u.vfg, "s1@x.com", false}};
    for (const Case& c : cases) {
        u.chkRemove->setChecked(!c.ticked);
        c.grid->setRow(c.grid->findRow(c.email, 1));
        Q_EMIT c.grid->rowDoubleClicked();
        EXPECT_EQ(u.txtEmail->text(), c.email);
        EXPECT_EQ(u.chkRemove->isChecked(), c.ticked) << c.email;
        EXPECT_EQ(u.cmbCountry->currentText(), "India");
        EXPECT_EQ(u.cmbCity->currentText(), "Pune");
    }
    EXPECT_EQ(u.cmbUser->currentText(), "ravi");
    // Ticking the box from a row changed nothing in the database.
    EXPECT_EQ(t.database.value("SELECT RemoveItem FROM EntryMaster WHERE EmailID = 'f1@x.com'"), "F");
}

TEST_F(MailboxGrids, PerUserRowBecomesTheUserFilter)
{
    addMixedRows(t.database);
    open("Admin");
    ui().cmbUser2->setCurrentText("Admin");
    w->views().reloadGrids();
    ui().fg5->setRow(ui().fg5->findRow("mina", 1));
    Q_EMIT ui().fg5->rowDoubleClicked();
    EXPECT_EQ(ui().cmbUser2->currentText(), "mina");
    EXPECT_EQ(column(ui().fg), L({"p2@x.com"}));
    EXPECT_TRUE(ui().uSerLogU->text().startsWith("mina  InBox:  2"));
}

// The selections and counts read indexes, never the whole table.
TEST(MailboxPlans, SelectionsAndCountsUseIndexes)
{
    test::TestDb db;
    views::GridFilter user;
    user.user = "ravi";
    user.from = QDate(2026, 1, 1);
    const std::pair<views::Statement, const char*> plans[] = {
        {views::mailboxAll(views::Mailbox::Inbox), "ix_entry_inbox"},
        {views::mailboxAll(views::Mailbox::Sent), "ix_entry_sent"},
        {views::mailboxAll(views::Mailbox::Removed), "ix_entry_removed"},
        {views::mailboxFiltered(views::Mailbox::Inbox, user), "ix_entry_inbox (User=?)"},
        {views::mailboxFiltered(views::Mailbox::Sent, user), "ix_entry_sent (User=?)"},
        {views::mailboxFiltered(views::Mailbox::Removed, user), "ix_entry_removed (User=?)"},
        {{"SELECT COUNT(status) FROM EntryMaster WHERE status = 'SEND' AND User = ? AND sdate = ?", {"ravi", kToday}},
         "COVERING INDEX ix_entry_sdate_user (sdate=? AND User=? AND status=?)"},
        {{"SELECT COUNT(*) FROM EntryMaster WHERE status = 'SEND' AND sdate = ?", {kToday}},
         "COVERING INDEX ix_entry_sdate_user (sdate=?"},
        {{"SELECT COUNT(EmailID) FROM EntryMaster WHERE User = ? AND mdate = ?", {"ravi", kToday}},
         "ix_entry_user_mdate"},
        {{"SELECT COUNT(status) FROM EntryMaster WHERE status = 'SEND' AND User = ? AND Category = ?", {"r", "c"}},
         "ix_entry_status_user"},
        {{"SELECT EmailID FROM EntryMaster WHERE EmailID = ?", {"a@x.com"}}, "ix_entry_email"},
    };
    for (const auto& [st, index] : plans) {
        auto plan = db.db().query("EXPLAIN QUERY PLAN " + st.sql, st.params);
        ASSERT_TRUE(plan) << plan.error().message.toStdString();
        QString text;
        for (int r = 0; r < (*plan)->rowCount(); ++r)
            text += (*plan)->text(r, 3) + "\n";
        EXPECT_TRUE(text.contains(QString::fromUtf8(index))) << st.sql.toStdString() << "\n" << text.toStdString();
        EXPECT_FALSE(text.contains(QRegularExpression("SCAN EntryMaster\\s*\\n"))) << text.toStdString();
    }
}

} // namespace
