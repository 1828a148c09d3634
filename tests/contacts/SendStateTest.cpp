/*
 * Checks how the main window writes and clears the status and RemoveItem columns of EntryMaster,
 * by the sweep at start and by clicks on the chkRemove and mStatus boxes. A test fills the
 * database, opens the window, clicks, then reads the rows back with SQL. Answers for a click must
 * be queued before it: the scripted message box answers go into the context, and answerPermission
 * posts a timer that runs while the password box is open. Rows added before the window opens go
 * through the sweep, so the order of these two steps matters.
 */
#include "app/MainWindow.h"
#include "contacts/ContactPanel.h"
#include "support/Controls.h"
#include "support/TestEnv.h"
#include "views/MailboxPanel.h"
#include "views/ViewsSupport.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace sollerin;

namespace {

const QString kBadPassword = "Sorry! Invalid Admin Password! Please Try Again!";

// Answers the next frmPermission2: types each password in turn and presses
// Ok; closes the box when it is still open afterwards.
void answerPermission(QStringList passwords)
{
    // The click that opens the box blocks until the box closes, so the typing has to come from a
    // timer that fires inside the box's own event loop. The list is captured by value because the
    // lambda runs after this function has returned.
    QTimer::singleShot(0, [passwords] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        EXPECT_EQ(dialog->objectName(), "frmPermission2");
        for (const QString& pw : passwords) {
            // An accepted password closes the box, and the passwords left over are then dropped.
            if (!dialog->isVisible())
                break;
            dialog->findChild<QLineEdit*>("txtPpw")->setText(pw);
            dialog->findChild<QPushButton*>("cmdpOk")->click();
        }
        // Without this a box still open after the last wrong password, or after an empty list,
        // would keep the test waiting for ever.
        if (dialog->isVisible())
            dialog->reject();
    });
}

// Clicks near the left edge, where the check mark is drawn. The default, the middle of the widget,
// can lie to the right of a short label, and a click there does not toggle a check box.
void release(QWidget* box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

struct SendState : ::testing::Test {
    // Declared before the window so that it is destroyed after it; the window works on this
    // database until its end.
    test::TestContext t;
    std::unique_ptr<app::MainWindow> w;
    QString statuses()
    {
        return t.database.value("SELECT group_concat(COALESCE(status, 'null'), ',') FROM"
                                " (SELECT status FROM EntryMaster ORDER BY EmailID)");
    }
};

// Addresses are compared without regard to case, and no row of a repeated address is kept as the
// good one: both the ravi and the mina row are set aside.
TEST_F(SendState, SweepAtStartSetsAsideEveryRowOfRepeatedAddresses)
{
    t.database.addContact("twice@x.com", "ravi");
    t.database.addContact("TWICE@x.com", "mina", "Sales");
    t.database.addContact("once@x.com", "ravi");
    w = test::openMainWindow(t, "Admin");
    // In SQL a null status makes the whole joined value null, and group_concat skips nulls. Two
    // entries in the result therefore show that both rows got a status.
    EXPECT_EQ(
        t.database.value("SELECT group_concat(RemoveItem || status) FROM EntryMaster WHERE EmailID = 'twice@x.com'"),
        "YSEND,YSEND");
    EXPECT_EQ(
        t.database.value("SELECT RemoveItem || COALESCE(status, '') FROM EntryMaster WHERE EmailID = 'once@x.com'"),
        "N");
}

TEST_F(SendState, RemoveBoxSetsAsideAndRestoresOnEveryRow)
{
    t.database.addContact("a@x.com", "ravi", "General", "SEND", "N", QDate(2026, 1, 1), QDate(2026, 1, 1));
    t.database.addContact("b@x.com", "mina");
    w = test::openMainWindow(t, "Admin");
    // This second row goes in after the window is open, because the sweep at start would already
    // have set aside both rows of the address.
    ASSERT_TRUE(
        t.database.db().exec("INSERT INTO EntryMaster (EmailID, User, RemoveItem) VALUES ('A@X.COM', 'mina', 'N')"));

    test::child<QLineEdit>(*w, "txtEmail")->setText("a@x.com");
    release(test::child<QCheckBox>(*w, "chkRemove"));
    ASSERT_TRUE(test::child<QCheckBox>(*w, "chkRemove")->isChecked());
    // The inserted row was given neither status nor date, so the click must have written both
    // there, not just on the row that already had SEND.
    EXPECT_EQ(t.database.value("SELECT group_concat(RemoveItem || status || sdate) FROM EntryMaster"
                               " WHERE EmailID = 'a@x.com'"),
              "YSEND2026-12-16,YSEND2026-12-16");
    EXPECT_EQ(test::child<QLabel>(*w, "lblAlert")->text(), " Completed Successfully...");
    EXPECT_TRUE(test::child<QLabel>(*w, "uSerLog")->text().contains("Sent Items:  2"));

    release(test::child<QCheckBox>(*w, "chkRemove"));
    ASSERT_FALSE(test::child<QCheckBox>(*w, "chkRemove")->isChecked());
    // The brackets tell an empty status from a null one: a null would drop the row from the list,
    // so "N[]" twice means that both hold an empty string.
    EXPECT_EQ(t.database.value("SELECT group_concat(RemoveItem || '[' || status || ']') FROM EntryMaster"
                               " WHERE EmailID = 'a@x.com'"),
              "N[],N[]");

    test::child<QLineEdit>(*w, "txtEmail")->clear(); // an empty box changes nothing but still counts
    // Emptied so that any text found after the click must have been written by it.
    test::child<QLabel>(*w, "uSerLog")->clear();
    release(test::child<QCheckBox>(*w, "chkRemove"));
    EXPECT_FALSE(test::child<QLabel>(*w, "uSerLog")->text().isEmpty());
    EXPECT_EQ(t.database.value("SELECT RemoveItem FROM EntryMaster WHERE EmailID = 'b@x.com'"), "N");
}

TEST_F(SendState, ClearSendStatusScopes)
{
    struct Case {
        const char *email, *category, *user, *city, *country;
        const char* question;
        const char* after; // status of a, b, c, d
    };
    // The expected results show which filter wins when several are filled: email before category,
    // category before user, user before city, city before country. User Admin counts as all users,
    // so Pune is ignored there. In the Pokhara row the country India matches neither b nor c, yet
    // both are cleared, so the city alone decides. That row also clears b's X; in the others X
    // stays and SEND is what goes.
    const Case cases[] = {
        {"a@x.com", "Trade", "", "", "", "ARE YOU SURE, YOU WANT TO CLEAR THE STATUS FOR THIS EMAILS ?",
         ",X,SEND,SEND"},
        {"", "Sales", "ravi", "", "", "ARE YOU SURE, YOU WANT TO CLEAR THE STATUS FOR ALL EMAILS IN THIS CATAGORY?",
         ",X,SEND,SEND"},
        {"", "", "Admin", "Pune", "", "ARE YOU SURE, YOU WANT TO CLEAR THE STATUS FOR ALL EMAILS?", ",X,,"},
        {"", "", "ravi", "Pokhara", "", "ARE YOU SURE, YOU WANT TO CLEAR THE STATUS FOR ALL EMAILS OF THIS USER ?",
         ",X,SEND,"},
        {"", "", "", "Pokhara", "India", "ARE YOU SURE, YOU WANT TO CLEAR THE STATUS FOR ALL EMAILS OF THIS CITY ?",
         "SEND,,,SEND"},
        {"", "", "", "", "", "ARE YOU SURE, YOU WANT TO CLEAR THE STATUS FOR ALL EMAILS ?", ",X,,"},
        {"", "", "", "", "India", "ARE YOU SURE, YOU WANT TO CLEAR THE STATUS FOR ALL EMAILS OF THIS COUNTRY ?",
         ",X,SEND,"},
    };
    for (const Case& c : cases) {
        // A new database for each case, since the clearing at the end of a pass changes the rows.
        test::TestContext ctx;
        auto& db = ctx.database;
        db.addContact("a@x.com", "ravi", "Sales", "SEND", "N", QDate(2026, 1, 1), {}, "India", "Pune");
        db.addContact("b@x.com", "mina", "Sales", "X", "N", QDate(2026, 1, 1), {}, "Nepal", "Pokhara");
        db.addContact("c@x.com", "mina", "General", "SEND", "Y", QDate(2026, 1, 1), {}, "Nepal", "Pokhara");
        db.addContact("d@x.com", "ravi", "General", "SEND", "N", QDate(2026, 1, 1), {}, "India", "Mumbai");
        auto win = test::openMainWindow(ctx, "Admin");
        test::child<QLineEdit>(*win, "txtEmail")->setText(c.email);
        test::child<QComboBox>(*win, "cmbCategory")->setCurrentText(c.category);
        test::child<QComboBox>(*win, "cmbUser")->setCurrentText(c.user);
        test::child<QComboBox>(*win, "cmbCity")->setCurrentText(c.city);
        test::child<QComboBox>(*win, "cmbCountry")->setCurrentText(c.country);
        ctx.dialogs.reset();
        // The first pass gives the right password but cancels the question, which must leave all
        // four rows as they were. The password box is a dialog of its own and is not recorded in
        // shown, hence the count of one.
        ctx.dialogs.answers = {widgets::Dialogs::Answer::Cancel};
        answerPermission({"secret"});
        release(test::child<QCheckBox>(*win, "mStatus"));
        ASSERT_EQ(ctx.dialogs.shown.size(), 1u) << c.question;
        EXPECT_EQ(ctx.dialogs.shown[0].text, c.question);
        EXPECT_EQ(ctx.dialogs.shown[0].buttons, widgets::Dialogs::Buttons::OkCancel);
        EXPECT_EQ(db.value("SELECT group_concat(status) FROM (SELECT status FROM EntryMaster ORDER BY EmailID)"),
                  "SEND,X,SEND,SEND");

        // The second pass queues no answer, and the question then lets the clearing go ahead.
        test::child<QLineEdit>(*win, "txtEmail")->setText(c.email);
        answerPermission({"secret"});
        release(test::child<QCheckBox>(*win, "mStatus"));
        // Cleared rows hold an empty string, which group_concat keeps: ",X,," is a, c and d
        // cleared and b still X.
        EXPECT_EQ(db.value("SELECT group_concat(status) FROM (SELECT status FROM EntryMaster ORDER BY EmailID)"),
                  c.after)
            << c.question;
        EXPECT_EQ(db.value("SELECT RemoveItem FROM EntryMaster WHERE EmailID = 'c@x.com'"), "Y");
        EXPECT_FALSE(test::child<QCheckBox>(*win, "mStatus")->isChecked());
    }
}

// A clearing keeps a copy of the database as it stood; when no copy can be
// kept the operator decides whether to clear without one.
TEST_F(SendState, ClearingKeepsACopyFirstAndWithoutOneAsks)
{
    t.database.addContact("a@x.com", "ravi", "Sales", "SEND");
    w = test::openMainWindow(t, "Admin");
    test::child<QLineEdit>(*w, "txtEmail")->setText("a@x.com");
    answerPermission({"secret"});
    release(test::child<QCheckBox>(*w, "mStatus"));
    EXPECT_EQ(t.database.value("SELECT status FROM EntryMaster"), "");
    const QStringList copies = test::backupsOf(t.database.path());
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(copies.front().endsWith("-clear-status.mdb"));
    // Opening the copy and finding SEND in it proves that it was taken before the status was
    // cleared.
    auto before = db::SqlCipherDb::open(copies.front(), test::TestDb::key());
    ASSERT_TRUE(before);
    EXPECT_EQ(*(*before)->getValue("SELECT status FROM EntryMaster"), "SEND");

    test::TestContext blocked;
    test::blockBackups(blocked.database.path());
    blocked.database.addContact("a@x.com", "ravi", "Sales", "SEND");
    auto win = test::openMainWindow(blocked, "Admin");
    // No comes first because it leaves SEND in place; after Yes there would be nothing left to
    // clear.
    for (const auto goOn : {widgets::Dialogs::Answer::No, widgets::Dialogs::Answer::Yes}) {
        blocked.dialogs.reset();
        // The first answer is for the question about clearing, the second for the error that no
        // copy could be made.
        blocked.dialogs.answers = {widgets::Dialogs::Answer::Ok, goOn};
        test::child<QLineEdit>(*win, "txtEmail")->setText("a@x.com");
        answerPermission({"secret"});
        release(test::child<QCheckBox>(*win, "mStatus"));
        ASSERT_EQ(blocked.dialogs.shown.size(), 2u);
        EXPECT_EQ(blocked.dialogs.shown[1].title, "Error");
        EXPECT_EQ(blocked.dialogs.shown[1].buttons, widgets::Dialogs::Buttons::YesNo);
        EXPECT_TRUE(blocked.dialogs.shown[1].text.contains("No copy of the database could be kept"));
        EXPECT_EQ(blocked.database.value("SELECT status FROM EntryMaster"),
                  goOn == widgets::Dialogs::Answer::Yes ? "" : "SEND");
    }
}

TEST_F(SendState, ClearingNeedsTheAdminPassword)
{
    t.database.addContact("a@x.com", "ravi", "Sales", "SEND");
    w = test::openMainWindow(t, "Admin");
    const QStringList attempts[] = {{}, {"wrong"}, {"wrong", "SECRET"}};
    for (const QStringList& typed : attempts) {
        t.dialogs.reset();
        test::child<QLineEdit>(*w, "txtEmail")->setText("a@x.com");
        answerPermission(typed);
        release(test::child<QCheckBox>(*w, "mStatus"));
        // Closing the box without the right password brings the message once more, on top of one
        // for each wrong try: {} gives 1, {"wrong"} gives 2, {"wrong", "SECRET"} gives 3. The last
        // also shows that letter case counts in the password.
        EXPECT_EQ(t.dialogs.texts(), QStringList(typed.size() + 1, kBadPassword));
        EXPECT_EQ(t.database.value("SELECT status FROM EntryMaster"), "SEND");
        EXPECT_FALSE(test::child<QCheckBox>(*w, "mStatus")->isChecked());
        EXPECT_TRUE(w->contacts().permissionSlot().isEmpty());
    }
    // A wrong try, then the right one: the box stays open and then clears.
    t.dialogs.reset();
    answerPermission({"wrong", "secret"});
    test::child<QLineEdit>(*w, "txtEmail")->setText("a@x.com");
    release(test::child<QCheckBox>(*w, "mStatus"));
    EXPECT_EQ(t.dialogs.shown.front().text, kBadPassword);
    EXPECT_EQ(t.database.value("SELECT status FROM EntryMaster"), "");
}

} // namespace
