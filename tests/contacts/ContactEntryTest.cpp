/*
 * Drives the contact entry form through the real main window and checks what lands in the
 * EntryMaster table, the alert label, the grids and the recorded dialogs. The usual path is to
 * seed rows, call open(), fill widgets found by object name, press a button and read the table
 * back with SQL. Rows seeded before open() pass through the duplicate sweep that runs when the
 * window starts, while rows inserted later do not, so the place of an insert matters. Dialogs and
 * beeps add up in the shared test context until they are reset, and some tests call the store
 * functions directly, next to or without the window.
 */
#include "app/MainWindow.h"
#include "store/Contacts.h"
#include "support/Controls.h"
#include "support/TestEnv.h"
#include "views/MailboxPanel.h"
#include "views/ViewsSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace sollerin;

namespace {

// One text serves both an address that exists and one that is malformed, so tests that need to
// tell the two apart also look at the selected grid row or the table.
const QString kInvalid = u"Already Exist / Invalid Email ID."_s;

// The window is declared after the context, so it is destroyed first, while the database and
// dialogs it was opened with still exist.
struct ContactEntry : ::testing::Test {
    test::TestContext t;
    std::unique_ptr<app::MainWindow> w;
    // Must run before any widget is looked up, because w is null until then. With Admin chosen in
    // cmbUser2 the grids also list rows of other users. The dialogs are reset last, so that
    // messages or beeps from starting up are not counted by the test.
    void open()
    {
        w = test::openMainWindow(t, u"Admin"_s);
        test::child<QComboBox>(*w, "cmbUser2")->setCurrentText(u"Admin"_s);
        w->mailbox().reloadGrids();
        t.dialogs.reset();
    }
    // With the default this counts the rows of an address, otherwise it returns the given
    // expression.
    QString rows(const QString& email, const char* what = "COUNT(*)")
    {
        // The expression is pasted into the SQL because a column cannot be bound as a parameter,
        // so pass only fixed text there. The address is bound and may hold quotes.
        return t.database.value(QStringLiteral("SELECT %1 FROM EntryMaster WHERE EmailID = ?").arg(QLatin1String(what)),
                                {email});
    }
};

// A new address is trimmed and lowercased before it is stored, and a category is trimmed, with
// General standing in for an empty one.
TEST_F(ContactEntry, SaveOfNewAddresses)
{
    open();
    struct Case {
        const char* typed;
        const char* category;
        const char* stored;
        const char* storedCategory;
    };
    const Case cases[] = {
        {"New@X.com", "Sales", "new@x.com", "Sales"},
        {"  plain@x.com ", "", "plain@x.com", "General"},
        {"o'brien@x.com", "  Trade  ", "o'brien@x.com", "Trade"},
    };
    for (const Case& c : cases) {
        test::child<QLineEdit>(*w, "txtEmail")->setText(QString::fromUtf8(c.typed));
        test::child<QComboBox>(*w, "cmbCategory")->setCurrentText(QString::fromUtf8(c.category));
        test::child<QComboBox>(*w, "cmbUser")->setCurrentText(u"ravi"_s);
        test::child<QCheckBox>(*w, "chkRemove")->setChecked(false);
        test::child<QPushButton>(*w, "cmdSave")->click();
        EXPECT_EQ(rows(QString::fromUtf8(c.stored)), u"1"_s) << c.typed;
        EXPECT_EQ(
            t.database.value(u"SELECT EmailID || '|' || Category || '|' || User || '|' || mdate || '|' || RemoveItem"
                             " FROM EntryMaster WHERE EmailID = ?"_s,
                             {QString::fromUtf8(c.stored)}),
            u"%1|%2|ravi|2026-12-16|N"_s.arg(QString::fromUtf8(c.stored), QString::fromUtf8(c.storedCategory)));
        EXPECT_TRUE(test::child<QLineEdit>(*w, "txtEmail")->text().isEmpty());
        EXPECT_EQ(test::child<QLabel>(*w, "lblAlert")->text(), u"Entry Updated Successfully"_s);
        EXPECT_EQ(test::child<QComboBox>(*w, "cmbUser")->currentText(), u"ravi"_s); // kept for the next address
    }
}

// Text of spaces only counts as blank and gets a message box, while a malformed address gets the
// alert, a beep and an emptied box. Neither may write a row.
TEST_F(ContactEntry, SaveRefusesBlankAndInvalidText)
{
    open();
    test::child<QLineEdit>(*w, "txtEmail")->setText(u"   "_s);
    test::child<QPushButton>(*w, "cmdSave")->click();
    // Asserted rather than expected, because the next lines index the first entry.
    ASSERT_EQ(t.dialogs.shown.size(), 1u);
    EXPECT_EQ(t.dialogs.shown[0].text, u"Please Type the Email "_s);
    EXPECT_EQ(t.dialogs.shown[0].title, u"Need  Email "_s);
    test::child<QLineEdit>(*w, "txtEmail")->setText(u"not an address"_s);
    test::child<QPushButton>(*w, "cmdSave")->click();
    EXPECT_EQ(test::child<QLabel>(*w, "lblAlert")->text(), kInvalid);
    EXPECT_TRUE(test::child<QLineEdit>(*w, "txtEmail")->text().isEmpty());
    // The count covers both attempts, as nothing is reset between them, so only one of the two may
    // beep.
    EXPECT_EQ(t.dialogs.beeps, 1);
    EXPECT_EQ(t.database.value(u"SELECT COUNT(*) FROM EntryMaster"_s), u"0"_s);
}

// When the address is already stored, Save updates RemoveItem on every row of it and ignores the
// category typed in the form.
TEST_F(ContactEntry, SaveOfAnExistingAddressWritesOnlyTheRemovedFlag)
{
    // Two rows of one address that differ in letter case, owner and category, so a save that
    // reached one row only, or overwrote the other columns, would show.
    t.database.addContact(u"dup@x.com"_s, u"ravi"_s, u"Sales"_s, u"SEND"_s, u"N"_s, QDate(2026, 1, 2),
                          QDate(2026, 1, 3));
    t.database.addContact(u"DUP@x.com"_s, u"mina"_s, u"Trade"_s, u"SEND"_s, u"N"_s, QDate(2026, 1, 2),
                          QDate(2026, 1, 3));
    t.database.addContact(u"other@x.com"_s, u"ravi"_s);
    open(); // the sweep has set both rows aside
    // The order carries the proof. The sweep left Y on both rows, so the unchecked pass must write
    // N, the checked pass must write Y, and the partly checked pass must leave that Y alone.
    // Placed right after the unchecked pass, the third would have to expect N.
    for (Qt::CheckState state : {Qt::Unchecked, Qt::Checked, Qt::PartiallyChecked}) {
        test::child<QLineEdit>(*w, "txtEmail")->setText(u"Dup@X.com"_s);
        test::child<QComboBox>(*w, "cmbCategory")->setCurrentText(u"Changed"_s);
        test::child<QCheckBox>(*w, "chkRemove")->setCheckState(state);
        test::child<QPushButton>(*w, "cmdSave")->click();
        const char* expected = state == Qt::Unchecked ? "N" : "Y"; // the grey state writes nothing
        // Both rows are joined into one string, so the checked pass expects "Y,Y" and a single
        // missed row fails.
        EXPECT_EQ(t.database.value(u"SELECT group_concat(RemoveItem) FROM EntryMaster WHERE EmailID = 'dup@x.com'"_s),
                  u"%1,%1"_s.arg(QLatin1String(expected)));
        // "Changed" was typed as the category in each pass, yet category, owner, date and status
        // must read as they were seeded.
        EXPECT_EQ(t.database.value(u"SELECT group_concat(Category || User || mdate || status) FROM EntryMaster"
                                   " WHERE EmailID = 'dup@x.com'"_s),
                  u"Salesravi2026-01-02SEND,Trademina2026-01-02SEND"_s);
        EXPECT_EQ(test::child<QLabel>(*w, "lblAlert")->text(), u"Entry Updated Successfully"_s);
    }
    // Three rows in, three rows out: no pass may insert a further row, and the unrelated address
    // keeps its flag.
    EXPECT_EQ(t.database.value(u"SELECT COUNT(*) FROM EntryMaster"_s), u"3"_s);
    EXPECT_EQ(rows(u"other@x.com"_s, "RemoveItem"), u"N"_s);
}

// Search brings forward the tab whose grid matches the state of the stored row and selects the row
// there. Unsent rows belong to fg, sent ones to vfg, and rows flagged Y or F to fgRemoved, even
// though their status is SEND too.
TEST_F(ContactEntry, ExistingAddressIsPointedOutInItsGrid)
{
    t.database.addContact(u"pend@x.com"_s, u"ravi"_s);
    t.database.addContact(u"sent@x.com"_s, u"ravi"_s, u"General"_s, u"SEND"_s);
    t.database.addContact(u"gone@x.com"_s, u"ravi"_s, u"General"_s, u"SEND"_s, u"Y"_s);
    t.database.addContact(u"fail@x.com"_s, u"ravi"_s, u"General"_s, u"SEND"_s, u"F"_s);
    t.database.addContact(u"hidden@x.com"_s, u"mina"_s);
    open();
    test::child<QComboBox>(*w, "cmbUser2")->setCurrentText(u"ravi"_s); // mina's row is not in the grids
    w->mailbox().reloadGrids();
    struct Case {
        const char* typed;
        widgets::GridView* grid;
        bool found;
    };
    // The last case is stored but filtered out of the grids. The lookup goes by the table, so the
    // alert still appears and the fg tab still comes forward, but there is no row to select.
    const Case cases[] = {{"PEND@x.com", test::child<widgets::GridView>(*w, "fg"), true},
                          {"sent@x.com", test::child<widgets::GridView>(*w, "vfg"), true},
                          {"gone@x.com", test::child<widgets::GridView>(*w, "fgRemoved"), true},
                          {"fail@x.com", test::child<widgets::GridView>(*w, "fgRemoved"), true},
                          {"hidden@x.com", test::child<widgets::GridView>(*w, "fg"), false}};
    for (const Case& c : cases) {
        t.dialogs.reset();
        // Every grid goes back to row 0, otherwise a row selected by an earlier case could pass
        // for the result of this one.
        for (auto* g : {test::child<widgets::GridView>(*w, "fg"), test::child<widgets::GridView>(*w, "vfg"),
                        test::child<widgets::GridView>(*w, "fgRemoved")})
            g->setRow(0);
        test::child<QLineEdit>(*w, "txtEmail")->setText(QString::fromUtf8(c.typed));
        test::child<QPushButton>(*w, "cmdSearch")->click();
        EXPECT_EQ(test::child<QLabel>(*w, "lblAlert")->text(), kInvalid) << c.typed;
        EXPECT_EQ(t.dialogs.beeps, 1);
        EXPECT_TRUE(test::child<QLineEdit>(*w, "txtEmail")->text().isEmpty());
        // Visibility is asked relative to the window, so the answer depends on the tab in front
        // and not on whether the window itself is on screen.
        EXPECT_TRUE(c.grid->isVisibleTo(w.get())) << c.typed << ": its tab is not in front";
        if (c.found) {
            // Column 1 holds the address. It is compared without case because the first case types
            // PEND for a row stored as pend.
            EXPECT_EQ(c.grid->text(c.grid->row(), 1).compare(QString::fromUtf8(c.typed), Qt::CaseInsensitive), 0)
                << c.typed;
        } else {
            EXPECT_EQ(c.grid->row(), 0);
        }
    }
    // The last case left the alert text standing, so an empty label here shows that a search
    // without a hit clears it. The typed address stays in the box, ready to be saved.
    test::child<QLineEdit>(*w, "txtEmail")->setText(u"absent@x.com"_s);
    test::child<QPushButton>(*w, "cmdSearch")->click();
    EXPECT_TRUE(test::child<QLabel>(*w, "lblAlert")->text().isEmpty());
    EXPECT_EQ(test::child<QLineEdit>(*w, "txtEmail")->text(), u"absent@x.com"_s);
}

TEST_F(ContactEntry, TypingFollowsOneKeyBehind)
{
    t.database.addContact(u"ab@x.com"_s, u"ravi"_s);
    open();
    test::child<QLineEdit>(*w, "txtEmail")->setFocus();
    QTest::keyClicks(test::child<QLineEdit>(*w, "txtEmail"), u"ab@x.com"_s);
    EXPECT_EQ(test::child<QLineEdit>(*w, "txtEmail")->text(), u"ab@x.com"_s); // not yet seen as existing
    QTest::keyClicks(test::child<QLineEdit>(*w, "txtEmail"), u"m"_s);
    EXPECT_TRUE(test::child<QLineEdit>(*w, "txtEmail")->text().isEmpty());
    EXPECT_EQ(test::child<QLabel>(*w, "lblAlert")->text(), kInvalid);

    QTest::keyClicks(test::child<QLineEdit>(*w, "txtEmail"), u"a b!c"_s); // space and ! never reach the box
    EXPECT_EQ(test::child<QLineEdit>(*w, "txtEmail")->text(), u"abc"_s);
    // setText sends no key events, so nothing has judged this address until Return is pressed. A
    // valid new one passes the focus on to Save.
    test::child<QLineEdit>(*w, "txtEmail")->setText(u"fresh@x.com"_s);
    QTest::keyClick(test::child<QLineEdit>(*w, "txtEmail"), Qt::Key_Return);
    EXPECT_TRUE(test::child<QPushButton>(*w, "cmdSave")->hasFocus());
    test::child<QLineEdit>(*w, "txtEmail")->setFocus();
    // A refused address is emptied and the focus stays in the box, so the operator can type again
    // at once.
    test::child<QLineEdit>(*w, "txtEmail")->setText(u"bad@@x"_s);
    QTest::keyClick(test::child<QLineEdit>(*w, "txtEmail"), Qt::Key_Return);
    EXPECT_TRUE(test::child<QLineEdit>(*w, "txtEmail")->text().isEmpty());
    EXPECT_TRUE(test::child<QLineEdit>(*w, "txtEmail")->hasFocus());
}

// A key as a desktop delivers it: the key, its modifiers and the text it
// carries (a control character for Tab, Delete and Ctrl+letter on X11 and
// Windows; some platforms send the plain letter with Ctrl instead).
void press(QWidget* box, Qt::Key key, Qt::KeyboardModifiers mods, const QString& text)
{
    // The text is passed separately from the key, since keyClick would derive it from the key and
    // could not imitate the different platforms.
    QTest::sendKeyEvent(QTest::Click, box, key, text, mods);
}

// The address box filters characters, and editing keys may carry a character of their own. The
// filter must let these through as commands, whichever text comes with them, and still refuse the
// same kinds of characters when they are typed.
TEST_F(ContactEntry, EditingKeysAndShortcutsKeepTheirMeaningInTheAddressBox)
{
    open();
    auto* box = test::child<QLineEdit>(*w, "txtEmail");
    // The text each key carries on one kind of platform. The control characters are the letter's
    // place in the alphabet: 1 for A, 3 for C and 0x18, which is 24, for X.
    struct Keyboard {
        const char* what;
        QString del, selectAll, copy, cut;
    };
    const Keyboard keyboards[] = {
        {"control characters", QString(QChar(0x7f)), QString(QChar(1)), QString(QChar(3)), QString(QChar(0x18))},
        {"plain letters", QString(), u"a"_s, u"c"_s, u"x"_s},
    };
    for (const Keyboard& k : keyboards) {
        SCOPED_TRACE(k.what);
        box->clear();
        box->setFocus();
        QTest::keyClicks(box, u"xab@x.com"_s);
        QTest::keyClick(box, Qt::Key_Home);
        press(box, Qt::Key_Delete, Qt::NoModifier, k.del);
        EXPECT_EQ(box->text(), u"ab@x.com"_s);
        QTest::keyClick(box, Qt::Key_Delete, Qt::KeypadModifier);
        EXPECT_EQ(box->text(), u"b@x.com"_s);
        press(box, Qt::Key_A, Qt::ControlModifier, k.selectAll);
        EXPECT_EQ(box->selectedText(), u"b@x.com"_s);
        // Emptied first, so that the text found afterwards can only come from the copy.
        QApplication::clipboard()->clear();
        press(box, Qt::Key_C, Qt::ControlModifier, k.copy);
        EXPECT_EQ(QApplication::clipboard()->text(), u"b@x.com"_s);
        EXPECT_EQ(box->text(), u"b@x.com"_s);
        QApplication::clipboard()->setText(u"zz"_s);
        press(box, Qt::Key_X, Qt::ControlModifier, k.cut);
        EXPECT_EQ(QApplication::clipboard()->text(), u"b@x.com"_s);
        EXPECT_TRUE(box->text().isEmpty());
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(box->text(), u"b@x.com"_s);
    }
    // Characters are still judged one by one, whatever else is held down.
    box->clear();
    // Five presses and one survivor. The space, the plus sign, the accented letter and the emoji
    // are refused, the last one being two UTF-16 units long. The "@" must pass although Ctrl is
    // held, because Ctrl together with Alt is how AltGr arrives, so Ctrl alone cannot decide that
    // a key is a shortcut.
    press(box, Qt::Key_Space, Qt::ShiftModifier, u" "_s);
    press(box, Qt::Key_Plus, Qt::ShiftModifier, u"+"_s);
    press(box, Qt::Key_E, Qt::NoModifier, QString::fromUtf8("é"));
    press(box, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("😀"));
    press(box, Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier, u"@"_s); // AltGr+Q on a German keyboard
    EXPECT_EQ(box->text(), u"@"_s);
    // Refused characters are dropped without a message box.
    EXPECT_TRUE(t.dialogs.shown.empty());
}

// Tab and Shift+Tab must run the same rule as any other way out of the box: a new valid address is
// kept and the focus moves on, while a malformed or existing one is emptied, beeped at and keeps
// the focus.
TEST_F(ContactEntry, TabLeavesTheAddressBoxThroughTheLeaveRule)
{
    t.database.addContact(u"ab@x.com"_s, u"ravi"_s);
    open();
    auto* box = test::child<QLineEdit>(*w, "txtEmail");
    struct Case {
        const char* typed;
        Qt::Key key;
        bool stays; // the rule refused the text and put the focus back
        // Text that remains in the box afterwards.
        const char* left;
        const char* alert;
        int beeps;
    };
    const Case cases[] = {
        {"new@x.com", Qt::Key_Tab, false, "new@x.com", "", 0},
        {"new@x.com", Qt::Key_Backtab, false, "new@x.com", "", 0},
        {"bad@@x.com", Qt::Key_Tab, true, "", "Already Exist / Invalid Email ID.", 1},
        {"ab@x.com", Qt::Key_Tab, true, "", "Already Exist / Invalid Email ID.", 1}, // pointed out in its grid
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        t.dialogs.reset();
        box->clear();
        box->setFocus();
        QTest::keyClicks(box, QString::fromUtf8(c.typed));
        if (c.key == Qt::Key_Tab)
            press(box, Qt::Key_Tab, Qt::NoModifier, u"\t"_s); // as the desktop sends it, with its character
        else
            QTest::keyClick(box, c.key, Qt::ShiftModifier);
        EXPECT_EQ(box->hasFocus(), c.stays);
        EXPECT_EQ(box->text(), QString::fromUtf8(c.left));
        EXPECT_EQ(test::child<QLabel>(*w, "lblAlert")->text(), QString::fromUtf8(c.alert));
        EXPECT_EQ(t.dialogs.beeps, c.beeps);
    }
    // The last case was the existing address, so its row must still be the selected one.
    auto* fg = test::child<widgets::GridView>(*w, "fg");
    EXPECT_EQ(fg->text(fg->row(), 1), u"ab@x.com"_s);
}

// A click takes the focus out of the box, and the leave rule empties the text it refuses. The
// button must nevertheless act on what was typed, and the refusal may sound only once, not once
// for leaving and again for the button.
TEST_F(ContactEntry, ClickingAButtonActsOnTheAddressTypedInTheBox)
{
    t.database.addContact(u"del@x.com"_s, u"ravi"_s);
    t.database.addContact(u"alt@x.com"_s, u"ravi"_s);
    t.database.addContact(u"keep@x.com"_s, u"ravi"_s);
    open();
    auto* box = test::child<QLineEdit>(*w, "txtEmail");
    auto* fg = test::child<widgets::GridView>(*w, "fg");
    struct Case {
        const char* typed;
        const char* button; // clicked; empty: its Alt key (Alt+D) is pressed in the box
        const char* addresses; // EntryMaster afterwards
        const char* alert;
        int beeps;
    };
    const Case cases[] = {
        {"Del@x.com", "cmdDelete", "alt@x.com,keep@x.com", "", 0},
        {"alt@x.com", "", "keep@x.com", "", 0},
        {"bad@@x.com", "cmdSave", "keep@x.com", "Already Exist / Invalid Email ID.", 1},
        {"keep@x.com", "cmdSearch", "keep@x.com", "Already Exist / Invalid Email ID.", 1},
        {"fresh@x.com", "cmdSave", "fresh@x.com,keep@x.com", "Entry Updated Successfully", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        t.dialogs.reset();
        // Clears the selection of the previous case, so that the row checked after a search was
        // selected by that search.
        fg->setRow(0);
        box->setFocus();
        QTest::keyClicks(box, QString::fromUtf8(c.typed));
        if (*c.button) {
            QTest::mouseClick(test::child<QPushButton>(*w, c.button), Qt::LeftButton);
        } else {
            QTest::keyClick(box, Qt::Key_D, Qt::AltModifier); // the button clicks itself a moment later
            // Waiting runs the event loop, which the delayed click needs, and ends as soon as the
            // row is gone or after two seconds.
            EXPECT_TRUE(QTest::qWaitFor([&] { return rows(QString::fromUtf8(c.typed)) == u"0"_s; }, 2000));
        }
        // The inner query sorts the addresses, so the joined text does not depend on the order of
        // insertion.
        EXPECT_EQ(t.database.value(u"SELECT group_concat(EmailID) FROM (SELECT EmailID FROM EntryMaster ORDER BY 1)"_s),
                  QString::fromUtf8(c.addresses));
        EXPECT_EQ(test::child<QLabel>(*w, "lblAlert")->text(), QString::fromUtf8(c.alert));
        EXPECT_EQ(t.dialogs.beeps, c.beeps);
        EXPECT_TRUE(t.dialogs.shown.empty()) << t.dialogs.lastText().toStdString(); // no "Please Type the Email "
        EXPECT_TRUE(box->text().isEmpty());
        if (QLatin1String(c.button) == QLatin1String("cmdSearch")) {
            EXPECT_EQ(fg->text(fg->row(), 1), QString::fromUtf8(c.typed));
        }
    }
}

// Delete goes by address only: it takes rows of every owner and every ASCII letter case, and shows
// no question first.
TEST_F(ContactEntry, DeleteRemovesEveryRowOfTheAddressWithoutAsking)
{
    t.database.addContact(u"del@x.com"_s, u"ravi"_s);
    t.database.addContact(u"keep@x.com"_s, u"ravi"_s);
    open();
    // Inserted after open(), so the sweep at start has not seen the pair and the row keeps its
    // capitals.
    ASSERT_TRUE(t.database.db().exec(u"INSERT INTO EntryMaster (EmailID, User) VALUES ('DEL@X.COM', 'mina')"_s));
    test::child<QLineEdit>(*w, "txtEmail")->setText(u"Del@x.com"_s);
    test::child<QPushButton>(*w, "cmdDelete")->click();
    EXPECT_EQ(t.database.value(u"SELECT group_concat(EmailID) FROM EntryMaster"_s), u"keep@x.com"_s);
    EXPECT_TRUE(t.dialogs.shown.empty());
    test::child<QPushButton>(*w, "cmdDelete")->click(); // empty box: nothing deleted, panel emptied
    EXPECT_EQ(t.database.value(u"SELECT COUNT(*) FROM EntryMaster"_s), u"1"_s);
}

// Letters beyond ASCII compare with full case folding; the database column
// alone folds ASCII letters only.
TEST_F(ContactEntry, AddressesCompareInEveryLetterCaseOfEveryScript)
{
    t.database.addContact(QString::fromUtf8("jörg@exämple.de"), u"ravi"_s);
    open();
    auto* box = test::child<QLineEdit>(*w, "txtEmail");
    auto* alert = test::child<QLabel>(*w, "lblAlert");

    // Folding ASCII letters only would leave Ö and ö different, and Save would then take this for
    // a new address and add a row.
    box->setText(QString::fromUtf8("JÖRG@EXÄMPLE.DE"));
    test::child<QPushButton>(*w, "cmdSave")->click();
    EXPECT_EQ(t.database.value(u"SELECT COUNT(*) FROM EntryMaster"_s), u"1"_s) << "no second row in capitals";

    box->setText(QString::fromUtf8("Jörg@Exämple.DE"));
    test::child<QPushButton>(*w, "cmdSearch")->click();
    EXPECT_EQ(alert->text(), kInvalid);
    EXPECT_EQ(test::child<widgets::GridView>(*w, "fg")->text(test::child<widgets::GridView>(*w, "fg")->row(), 1),
              QString::fromUtf8("jörg@exämple.de"));

    // The search above alerted on purpose, so the record is emptied before checking that the
    // delete shows nothing.
    t.dialogs.reset();
    box->setText(QString::fromUtf8("JÖRG@EXÄMPLE.DE"));
    test::child<QPushButton>(*w, "cmdDelete")->click();
    EXPECT_EQ(t.database.value(u"SELECT COUNT(*) FROM EntryMaster"_s), u"0"_s);
    EXPECT_TRUE(t.dialogs.shown.empty());
    EXPECT_TRUE(alert->text().isEmpty());
}

// A few characters fold into ASCII letters alone ("ß" into "ss"): an address
// typed in ASCII letters finds a stored spelling with them, in the lookup,
// the duplicate check of Save and Delete, and an address that folds
// otherwise stays a miss.
TEST_F(ContactEntry, AnAddressTypedInAsciiFindsSpellingsThatFoldIntoIt)
{
    const struct {
        const char* stored;
        const char* typed;
        bool found;
    } cases[] = {
        {"straße@x.example", "strasse@x.example", true}, {"straße@x.example", "STRASSE@X.EXAMPLE", true},
        {"STRAẞE@x.example", "strasse@x.example", true}, {"ſtraſſe@x.example", "Strasse@x.example", true},
        {"oﬃce@x.example", "office@x.example", true},    {"oﬃce@x.example", "OFFICE@x.example", true},
        {"\u212Aarl@x.example", "karl@x.example", true}, // the Kelvin sign
        {"ſtrasse@x.example", "straße@x.example", true}, // typed in other letters too
        {"straße@x.example", "strase@x.example", false}, {"oﬃce@x.example", "offices@x.example", false},
        {"plain@x.example", "plains@x.example", false},
    };
    open();
    auto& db = t.database.db();
    for (const auto& c : cases) {
        const QString stored = QString::fromUtf8(c.stored);
        const QString typed = QString::fromUtf8(c.typed);
        SCOPED_TRACE(std::string(c.stored) + " typed as " + c.typed);
        // Each case starts from a single stored row, because a missed lookup in an earlier case
        // makes Save add another.
        ASSERT_TRUE(db.exec(u"DELETE FROM EntryMaster"_s));
        t.database.addContact(stored, u"ravi"_s);

        // The lookup reports the address as it is stored, not as it was typed, and an empty one
        // when there is no match.
        const Result<store::AddressState> state = store::addressState(db, typed);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->email, c.found ? stored : QString());
        // A failed query falls back to the opposite of the expected answer, so an error can never
        // pass as a correct result.
        EXPECT_EQ(store::addressExists(db, typed).valueOr(!c.found), c.found);

        test::child<QLineEdit>(*w, "txtEmail")->setText(typed);
        test::child<QPushButton>(*w, "cmdSave")->click();
        // A match updates the one row there is, while a miss stores the typed address as a second
        // row.
        EXPECT_EQ(t.database.value(u"SELECT COUNT(*) FROM EntryMaster"_s), c.found ? u"1"_s : u"2"_s);

        // After a match the table is empty, and joining no rows gives NULL, read here as an empty
        // string. After a miss the delete takes only the row Save just added and the stored
        // spelling remains.
        ASSERT_TRUE(store::deleteAddress(db, typed));
        EXPECT_EQ(t.database.value(u"SELECT group_concat(EmailID) FROM EntryMaster"_s), c.found ? QString() : stored);
    }
}

// No window is opened, so the only sweep is the one called here. Every row of a repeated address
// gets RemoveItem Y and status SEND, and an address that occurs once is left alone.
TEST_F(ContactEntry, TheSweepFindsDuplicatesInEveryLetterCase)
{
    struct Row {
        const char* email;
        bool doubled;
    };
    // The first three pairs are equal only after folding: by umlaut, by "ß" against "SS", and by
    // ASCII letters. The remaining rows have no partner and must not be touched.
    const Row rows[] = {
        {"ärger@x.de", true},          {"ÄRGER@X.DE", true}, {"straße@x.de", true},  {"STRASSE@x.de", true},
        {"Mixed@x.de", true},          {"mixed@X.de", true}, {"ünique@x.de", false}, {"plain@x.de", false},
        {"alleinſtehend@x.de", false}, // folds into ASCII, and no ASCII spelling is stored
    };
    for (const Row& r : rows)
        t.database.addContact(QString::fromUtf8(r.email), u"ravi"_s);
    ASSERT_TRUE(store::sweepDuplicates(t.database.db()));
    for (const Row& r : rows)
        EXPECT_EQ(
            t.database.value(u"SELECT RemoveItem || COALESCE(status, '') FROM EntryMaster WHERE EmailID = ? LIMIT 1"_s,
                             {QString::fromUtf8(r.email)}),
            QString(r.doubled ? u"YSEND"_s : u"N"_s))
            << r.email;
}

// Cancel resets the input but not the last message, which is why the label is given a text of its
// own beforehand.
TEST_F(ContactEntry, CancelEmptiesAddressAndDates)
{
    open();
    test::child<QLineEdit>(*w, "txtEmail")->setText(u"x@x.com"_s);
    test::child<QLineEdit>(*w, "fDate")->setText(u"01/01/2026"_s);
    test::child<QLineEdit>(*w, "LDate")->setText(u"02/01/2026"_s);
    test::child<QLabel>(*w, "lblAlert")->setText(u"kept"_s);
    test::child<QPushButton>(*w, "cmdCancel")->click();
    EXPECT_TRUE(test::child<QLineEdit>(*w, "txtEmail")->text().isEmpty());
    // An emptied date field still shows its two separators, so "//" is the empty value here.
    EXPECT_EQ(test::child<QLineEdit>(*w, "fDate")->text(), u"//"_s);
    EXPECT_EQ(test::child<QLabel>(*w, "lblAlert")->text(), u"kept"_s);
}

// The table is dropped under the open window, so Search, Delete and Save each run into a failing
// statement and must report it instead of carrying on silently.
TEST_F(ContactEntry, DatabaseFailuresShowTheErrorBox)
{
    open();
    ASSERT_TRUE(t.database.db().exec(u"DROP VIEW EntryMasterSum"_s));
    ASSERT_TRUE(t.database.db().exec(u"DROP TABLE EntryMaster"_s));
    // Every action fills the box again and so does not depend on what the one before it left
    // there.
    const std::function<void()> actions[] = {
        [&] {
            test::child<QLineEdit>(*w, "txtEmail")->setText(u"a@x.com"_s);
            test::child<QPushButton>(*w, "cmdSearch")->click();
        },
        [&] {
            test::child<QLineEdit>(*w, "txtEmail")->setText(u"a@x.com"_s);
            test::child<QPushButton>(*w, "cmdDelete")->click();
        },
        [&] {
            test::child<QLineEdit>(*w, "txtEmail")->setText(u"a@x.com"_s);
            test::child<QPushButton>(*w, "cmdSave")->click();
        },
    };
    for (const auto& act : actions) {
        t.dialogs.reset();
        act();
        ASSERT_FALSE(t.dialogs.shown.empty());
        EXPECT_EQ(t.dialogs.shown[0].title, u"Error"_s);
        // The box passes on the database's own message, recognised by the table name in it.
        EXPECT_TRUE(t.dialogs.shown[0].text.contains(u"EntryMaster"_s)) << t.dialogs.shown[0].text.toStdString();
        EXPECT_FALSE(t.dialogs.texts().contains(u"Entry Updated Successfully"_s));
    }
}

} // namespace

// The person fields: typed with a new address, shown again by a double click
// on its row, and an edit saved on every row of the address.
TEST_F(ContactEntry, PersonFieldsAreSavedShownOnTheRowAndEditedOnEveryRow)
{
    // A row of another owner without any person fields, used at the end to show an edit of an
    // existing address.
    t.database.addContact(u"shared@x.com"_s, u"mina"_s);
    open();
    test::child<QLineEdit>(*w, "txtEmail")->setText(u"new@x.com"_s);
    test::child<QComboBox>(*w, "cmbUser")->setCurrentText(u"ravi"_s);
    test::child<QLineEdit>(*w, "txtFirstName")->setText(u"Zoë"_s);
    test::child<QLineEdit>(*w, "txtLastName")->setText(u"O'Brien"_s);
    test::child<QLineEdit>(*w, "txtCompany")->setText(u"Acme"_s);
    test::child<QLineEdit>(*w, "txtPhone")->setText(u"+1 555"_s);
    // Each line is split at its colon into a name and a value and stored as JSON, so the first
    // becomes {"Customer No.":"C-17"}. The line without a colon is dropped.
    test::child<QPlainTextEdit>(*w, "txtCustomFields")->setPlainText(u"Customer No.: C-17\nno colon\n"_s);
    test::child<QPushButton>(*w, "cmdSave")->click();
    EXPECT_EQ(rows(u"new@x.com"_s, "firstname || '|' || lastname || '|' || company || '|' || mobileno || '|' || "
                                   "customfields"),
              u"Zoë|O'Brien|Acme|+1 555|{\"Customer No.\":\"C-17\"}"_s);
    EXPECT_TRUE(test::child<QLineEdit>(*w, "txtFirstName")->text().isEmpty()); // emptied for the next address

    // The inbox shows the names; a double click brings the fields back.
    w->mailbox().reloadGrids();
    auto* fg = test::child<widgets::GridView>(*w, "fg");
    // Looks the address up in column 1. A row above 0 is needed, as 0 stands for no selected row
    // in these tests.
    const int row = fg->findRow(u"new@x.com"_s, 1);
    ASSERT_GT(row, 0);
    EXPECT_EQ(fg->text(row, views::kFirstNameColumn), u"Zoë"_s);
    EXPECT_EQ(fg->text(row, views::kFirstNameColumn + 1), u"O'Brien"_s);
    fg->setRow(row);
    // The signal carries no row, so the row has to be selected first.
    Q_EMIT fg->rowDoubleClicked();
    EXPECT_EQ(test::child<QLineEdit>(*w, "txtCompany")->text(), u"Acme"_s);
    // The text is rebuilt from the stored fields, which is why the line without a colon does not
    // come back.
    EXPECT_EQ(test::child<QPlainTextEdit>(*w, "txtCustomFields")->toPlainText(), u"Customer No.: C-17"_s);

    // Saving a shown address unchanged writes no field; an edit writes every row of it.
    test::child<QPushButton>(*w, "cmdSave")->click();
    EXPECT_EQ(rows(u"new@x.com"_s, "lastname"), u"O'Brien"_s);
    const int shared = fg->findRow(u"shared@x.com"_s, 1);
    ASSERT_GT(shared, 0);
    fg->setRow(shared);
    Q_EMIT fg->rowDoubleClicked();
    // Typed with key events because setText does not emit textEdited, so the change reaches the
    // form the way an operator's edit does.
    QTest::keyClicks(test::child<QLineEdit>(*w, "txtLastName"), u"Brun"_s);
    test::child<QPushButton>(*w, "cmdSave")->click();
    // Only the edited field changes: the first name stays empty and the row still belongs to mina.
    // COALESCE keeps a NULL first name from blanking the whole text.
    EXPECT_EQ(rows(u"shared@x.com"_s, "COALESCE(firstname, '') || '|' || lastname || '|' || User"), u"|Brun|mina"_s);
}
