/*
 * Exercises how an address becomes marked as sent or removed and how that is undone: by the sweep
 * at window start, by the chkRemove box and by the mStatus box that clears the send status. A
 * clearing passes through four steps: the modal password box, a question naming the scope, a copy
 * of the database, and then the update. The password box blocks the click that opens it, so
 * answerPermission() has to be called before release(). Answers to ordinary dialogs are scripted
 * in the test context in the order they will be asked.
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

using namespace Qt::StringLiterals;

using namespace sollerin;

namespace {

const QString kBadPassword = u"Sorry! Invalid Admin Password! Please Try Again!"_s;

// Answers the next frmPermission2: types each password in turn and presses
// Ok; closes the box when it is still open afterwards.
void answerPermission(const QStringList& passwords)
{
    // The zero timer fires once the password box runs its own event loop, which is why it is
    // queued before the click. The list is captured by value because the caller's temporary may be
    // gone by then.
    QTimer::singleShot(0, [passwords] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        EXPECT_EQ(dialog->objectName(), u"frmPermission2"_s);
        for (const QString& pw : passwords) {
            // The right password closes the box, so any that follow are not typed.
            if (!dialog->isVisible())
                break;
            dialog->findChild<QLineEdit*>(u"txtPpw"_s)->setText(pw);
            dialog->findChild<QPushButton*>(u"cmdpOk"_s)->click();
        }
        // A box left open would keep the click that opened it from ever returning, and the test
        // would hang.
        if (dialog->isVisible())
            dialog->reject();
    });
}

void release(QWidget* box)
{
    // A check box reacts only on its indicator and label, and the middle of a wide one can lie
    // outside both. Six pixels from the left edge hits the indicator.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// As members are destroyed in reverse order, the window goes before the context it uses.
struct SendState : ::testing::Test {
    test::TestContext t;
    std::unique_ptr<app::MainWindow> w;
    QString statuses()
    {
        return t.database.value(u"SELECT group_concat(COALESCE(status, 'null'), ',') FROM"
                                " (SELECT status FROM EntryMaster ORDER BY EmailID)"_s);
    }
};

TEST_F(SendState, SweepAtStartSetsAsideEveryRowOfRepeatedAddresses)
{
    t.database.addContact(u"twice@x.com"_s, u"ravi"_s);
    t.database.addContact(u"TWICE@x.com"_s, u"mina"_s, u"Sales"_s);
    t.database.addContact(u"once@x.com"_s, u"ravi"_s);
    // Opening the window runs the sweep, so the rows have to be in place before this line.
    w = test::openMainWindow(t, u"Admin"_s);
    EXPECT_EQ(
        t.database.value(u"SELECT group_concat(RemoveItem || status) FROM EntryMaster WHERE EmailID = 'twice@x.com'"_s),
        u"YSEND,YSEND"_s);
    EXPECT_EQ(
        t.database.value(u"SELECT RemoveItem || COALESCE(status, '') FROM EntryMaster WHERE EmailID = 'once@x.com'"_s),
        u"N"_s);
}

TEST_F(SendState, RemoveBoxSetsAsideAndRestoresOnEveryRow)
{
    t.database.addContact(u"a@x.com"_s, u"ravi"_s, u"General"_s, u"SEND"_s, u"N"_s, QDate(2026, 1, 1),
                          QDate(2026, 1, 1));
    t.database.addContact(u"b@x.com"_s, u"mina"_s);
    w = test::openMainWindow(t, u"Admin"_s);
    // Added after the window opened, otherwise the sweep would already have set both rows aside
    // and ticking the box would change nothing visible.
    ASSERT_TRUE(
        t.database.db().exec(u"INSERT INTO EntryMaster (EmailID, User, RemoveItem) VALUES ('A@X.COM', 'mina', 'N')"_s));

    test::child<QLineEdit>(*w, "txtEmail")->setText(u"a@x.com"_s);
    release(test::child<QCheckBox>(*w, "chkRemove"));
    ASSERT_TRUE(test::child<QCheckBox>(*w, "chkRemove")->isChecked());
    // Ticking sets the flag, the status and the send date on both rows, including the one that had
    // no status or date at all.
    EXPECT_EQ(t.database.value(u"SELECT group_concat(RemoveItem || status || sdate) FROM EntryMaster"
                               " WHERE EmailID = 'a@x.com'"_s),
              u"YSEND2026-12-16,YSEND2026-12-16"_s);
    EXPECT_EQ(test::child<QLabel>(*w, "lblAlert")->text(), u" Completed Successfully..."_s);
    EXPECT_TRUE(test::child<QLabel>(*w, "uSerLog")->text().contains(u"Sent Items:  2"_s));

    release(test::child<QCheckBox>(*w, "chkRemove"));
    ASSERT_FALSE(test::child<QCheckBox>(*w, "chkRemove")->isChecked());
    // The brackets make the empty status visible. It is an empty string and not NULL, as NULL
    // would make the joined text NULL and drop the row from the result.
    EXPECT_EQ(t.database.value(u"SELECT group_concat(RemoveItem || '[' || status || ']') FROM EntryMaster"
                               " WHERE EmailID = 'a@x.com'"_s),
              u"N[],N[]"_s);

    test::child<QLineEdit>(*w, "txtEmail")->clear(); // an empty box changes nothing but still counts
    // Emptied so that any text found after the click must come from a new count.
    test::child<QLabel>(*w, "uSerLog")->clear();
    release(test::child<QCheckBox>(*w, "chkRemove"));
    EXPECT_FALSE(test::child<QLabel>(*w, "uSerLog")->text().isEmpty());
    EXPECT_EQ(t.database.value(u"SELECT RemoveItem FROM EntryMaster WHERE EmailID = 'b@x.com'"_s), u"N"_s);
}

// The first filled field in the order email, category, user, city, country decides which question
// is asked. Admin as the user stands for all emails.
TEST_F(SendState, ClearSendStatusScopes)
{
    struct Case {
        const char *email, *category, *user, *city, *country;
        const char* question;
        const char* after; // status of a, b, c, d
    };
    // Statuses start as SEND,X,SEND,SEND. Clearing all emails gives ",X,,": it empties SEND and
    // leaves the X of b. The city scope empties b and c whatever their status, giving
    // "SEND,,,SEND", and it ignores the country, since both rows are in Nepal while India is
    // chosen.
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
        // A fresh database and window for each case, because a clearing changes the rows the next
        // one would start from.
        test::TestContext ctx;
        auto& db = ctx.database;
        db.addContact(u"a@x.com"_s, u"ravi"_s, u"Sales"_s, u"SEND"_s, u"N"_s, QDate(2026, 1, 1), {}, u"India"_s,
                      u"Pune"_s);
        db.addContact(u"b@x.com"_s, u"mina"_s, u"Sales"_s, u"X"_s, u"N"_s, QDate(2026, 1, 1), {}, u"Nepal"_s,
                      u"Pokhara"_s);
        db.addContact(u"c@x.com"_s, u"mina"_s, u"General"_s, u"SEND"_s, u"Y"_s, QDate(2026, 1, 1), {}, u"Nepal"_s,
                      u"Pokhara"_s);
        db.addContact(u"d@x.com"_s, u"ravi"_s, u"General"_s, u"SEND"_s, u"N"_s, QDate(2026, 1, 1), {}, u"India"_s,
                      u"Mumbai"_s);
        auto win = test::openMainWindow(ctx, u"Admin"_s);
        test::child<QLineEdit>(*win, "txtEmail")->setText(QString::fromUtf8(c.email));
        test::child<QComboBox>(*win, "cmbCategory")->setCurrentText(QString::fromUtf8(c.category));
        test::child<QComboBox>(*win, "cmbUser")->setCurrentText(QString::fromUtf8(c.user));
        test::child<QComboBox>(*win, "cmbCity")->setCurrentText(QString::fromUtf8(c.city));
        test::child<QComboBox>(*win, "cmbCountry")->setCurrentText(QString::fromUtf8(c.country));
        ctx.dialogs.reset();
        // One scripted answer for the first round only. It cancels the question, so the statuses
        // must stand unchanged. The second round has none left and goes through.
        ctx.dialogs.answers = {widgets::Dialogs::Answer::Cancel};
        answerPermission({u"secret"_s});
        release(test::child<QCheckBox>(*win, "mStatus"));
        ASSERT_EQ(ctx.dialogs.shown.size(), 1u) << c.question;
        EXPECT_EQ(ctx.dialogs.shown[0].text, QString::fromUtf8(c.question));
        EXPECT_EQ(ctx.dialogs.shown[0].buttons, widgets::Dialogs::Buttons::OkCancel);
        EXPECT_EQ(db.value(u"SELECT group_concat(status) FROM (SELECT status FROM EntryMaster ORDER BY EmailID)"_s),
                  u"SEND,X,SEND,SEND"_s);

        test::child<QLineEdit>(*win, "txtEmail")->setText(QString::fromUtf8(c.email));
        answerPermission({u"secret"_s});
        release(test::child<QCheckBox>(*win, "mStatus"));
        // A cleared status is an empty string, which group_concat keeps as an empty place between
        // commas. It would skip a NULL, and the positions of a to d would shift.
        EXPECT_EQ(db.value(u"SELECT group_concat(status) FROM (SELECT status FROM EntryMaster ORDER BY EmailID)"_s),
                  QString::fromUtf8(c.after))
            << c.question;
        // Clearing the status does not bring back a removed address: c keeps its flag.
        EXPECT_EQ(db.value(u"SELECT RemoveItem FROM EntryMaster WHERE EmailID = 'c@x.com'"_s), u"Y"_s);
        // The box works like a button and springs back once the action is done.
        EXPECT_FALSE(test::child<QCheckBox>(*win, "mStatus")->isChecked());
    }
}

// A clearing keeps a copy of the database as it stood; when no copy can be
// kept the operator decides whether to clear without one.
TEST_F(SendState, ClearingKeepsACopyFirstAndWithoutOneAsks)
{
    t.database.addContact(u"a@x.com"_s, u"ravi"_s, u"Sales"_s, u"SEND"_s);
    w = test::openMainWindow(t, u"Admin"_s);
    test::child<QLineEdit>(*w, "txtEmail")->setText(u"a@x.com"_s);
    answerPermission({u"secret"_s});
    release(test::child<QCheckBox>(*w, "mStatus"));
    EXPECT_EQ(t.database.value(u"SELECT status FROM EntryMaster"_s), u""_s);
    const QStringList copies = test::backupsOf(t.database.path());
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(copies.front().endsWith(u"-clear-status.mdb"_s));
    // The copy opens with the same key as the database and still holds SEND, which shows that it
    // was made before the update.
    auto before = db::SqlCipherDb::open(copies.front(), test::TestDb::key());
    ASSERT_TRUE(before);
    EXPECT_EQ(*(*before)->getValue(u"SELECT status FROM EntryMaster"_s), u"SEND"_s);

    test::TestContext blocked;
    test::blockBackups(blocked.database.path());
    blocked.database.addContact(u"a@x.com"_s, u"ravi"_s, u"Sales"_s, u"SEND"_s);
    auto win = test::openMainWindow(blocked, u"Admin"_s);
    // No comes first because it leaves the row at SEND, which the Yes round then clears.
    for (const auto goOn : {widgets::Dialogs::Answer::No, widgets::Dialogs::Answer::Yes}) {
        blocked.dialogs.reset();
        // Ok answers the scope question, and the second answer goes to the box saying that no copy
        // could be kept.
        blocked.dialogs.answers = {widgets::Dialogs::Answer::Ok, goOn};
        test::child<QLineEdit>(*win, "txtEmail")->setText(u"a@x.com"_s);
        answerPermission({u"secret"_s});
        release(test::child<QCheckBox>(*win, "mStatus"));
        ASSERT_EQ(blocked.dialogs.shown.size(), 2u);
        EXPECT_EQ(blocked.dialogs.shown[1].title, u"Error"_s);
        EXPECT_EQ(blocked.dialogs.shown[1].buttons, widgets::Dialogs::Buttons::YesNo);
        EXPECT_TRUE(blocked.dialogs.shown[1].text.contains(u"No copy of the database could be kept"_s));
        EXPECT_EQ(blocked.database.value(u"SELECT status FROM EntryMaster"_s),
                  goOn == widgets::Dialogs::Answer::Yes ? u""_s : u"SEND"_s);
    }
}

TEST_F(SendState, ClearingNeedsTheAdminPassword)
{
    t.database.addContact(u"a@x.com"_s, u"ravi"_s, u"Sales"_s, u"SEND"_s);
    w = test::openMainWindow(t, u"Admin"_s);
    // Closing the box untouched, one wrong password, and a second try that differs from the right
    // one only in letter case.
    const QStringList attempts[] = {{}, {u"wrong"_s}, {u"wrong"_s, u"SECRET"_s}};
    for (const QStringList& typed : attempts) {
        t.dialogs.reset();
        test::child<QLineEdit>(*w, "txtEmail")->setText(u"a@x.com"_s);
        answerPermission(typed);
        release(test::child<QCheckBox>(*w, "mStatus"));
        // One message for each wrong password and one more when the box closes without a right
        // one, so the three attempts give 1, 2 and 3. The scope question is absent, as it comes
        // only after the password is accepted.
        EXPECT_EQ(t.dialogs.texts(), QStringList(typed.size() + 1, kBadPassword));
        EXPECT_EQ(t.database.value(u"SELECT status FROM EntryMaster"_s), u"SEND"_s);
        EXPECT_FALSE(test::child<QCheckBox>(*w, "mStatus")->isChecked());
        EXPECT_TRUE(w->contacts().permissionSlot().isEmpty());
    }
    // A wrong try, then the right one: the box stays open and then clears.
    t.dialogs.reset();
    answerPermission({u"wrong"_s, u"secret"_s});
    test::child<QLineEdit>(*w, "txtEmail")->setText(u"a@x.com"_s);
    release(test::child<QCheckBox>(*w, "mStatus"));
    // Only the first message is compared, because the accepted password is followed by the scope
    // question in the same list.
    EXPECT_EQ(t.dialogs.shown.front().text, kBadPassword);
    EXPECT_EQ(t.database.value(u"SELECT status FROM EntryMaster"_s), u""_s);
}

} // namespace
