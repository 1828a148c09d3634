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

using namespace sollerin;

namespace {

const QString kInvalid = "Already Exist / Invalid Email ID.";

struct ContactEntry : ::testing::Test {
    test::TestContext t;
    std::unique_ptr<app::MainWindow> w;
    void open()
    {
        w = test::openMainWindow(t, "Admin");
        test::child<QComboBox>(*w, "cmbUser2")->setCurrentText("Admin");
        w->mailbox().reloadGrids();
        t.dialogs.reset();
    }
    QString rows(const QString& email, const char* what = "COUNT(*)")
    {
        return t.database.value(QStringLiteral("SELECT %1 FROM EntryMaster WHERE EmailID = ?").arg(what), {email});
    }
};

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
        test::child<QLineEdit>(*w, "txtEmail")->setText(c.typed);
        test::child<QComboBox>(*w, "cmbCategory")->setCurrentText(c.category);
        test::child<QComboBox>(*w, "cmbUser")->setCurrentText("ravi");
        test::child<QCheckBox>(*w, "chkRemove")->setChecked(false);
        test::child<QPushButton>(*w, "cmdSave")->click();
        EXPECT_EQ(rows(c.stored), "1") << c.typed;
        EXPECT_EQ(
            t.database.value("SELECT EmailID || '|' || Category || '|' || User || '|' || mdate || '|' || RemoveItem"
                             " FROM EntryMaster WHERE EmailID = ?",
                             {QString(c.stored)}),
            QString("%1|%2|ravi|2026-12-16|N").arg(c.stored, c.storedCategory));
        EXPECT_TRUE(test::child<QLineEdit>(*w, "txtEmail")->text().isEmpty());
        EXPECT_EQ(test::child<QLabel>(*w, "lblAlert")->text(), "Entry Updated Successfully");
        EXPECT_EQ(test::child<QComboBox>(*w, "cmbUser")->currentText(), "ravi"); // kept for the next address
    }
}

TEST_F(ContactEntry, SaveRefusesBlankAndInvalidText)
{
    open();
    test::child<QLineEdit>(*w, "txtEmail")->setText("   ");
    test::child<QPushButton>(*w, "cmdSave")->click();
    ASSERT_EQ(t.dialogs.shown.size(), 1u);
    EXPECT_EQ(t.dialogs.shown[0].text, "Please Type the Email ");
    EXPECT_EQ(t.dialogs.shown[0].title, "Need  Email ");
    test::child<QLineEdit>(*w, "txtEmail")->setText("not an address");
    test::child<QPushButton>(*w, "cmdSave")->click();
    EXPECT_EQ(test::child<QLabel>(*w, "lblAlert")->text(), kInvalid);
    EXPECT_TRUE(test::child<QLineEdit>(*w, "txtEmail")->text().isEmpty());
    EXPECT_EQ(t.dialogs.beeps, 1);
    EXPECT_EQ(t.database.value("SELECT COUNT(*) FROM EntryMaster"), "0");
}

TEST_F(ContactEntry, SaveOfAnExistingAddressWritesOnlyTheRemovedFlag)
{
    t.database.addContact("dup@x.com", "ravi", "Sales", "SEND", "N", QDate(2026, 1, 2), QDate(2026, 1, 3));
    t.database.addContact("DUP@x.com", "mina", "Trade", "SEND", "N", QDate(2026, 1, 2), QDate(2026, 1, 3));
    t.database.addContact("other@x.com", "ravi");
    open(); // the sweep has set both rows aside
    for (Qt::CheckState state : {Qt::Unchecked, Qt::Checked, Qt::PartiallyChecked}) {
        test::child<QLineEdit>(*w, "txtEmail")->setText("Dup@X.com");
        test::child<QComboBox>(*w, "cmbCategory")->setCurrentText("Changed");
        test::child<QCheckBox>(*w, "chkRemove")->setCheckState(state);
        test::child<QPushButton>(*w, "cmdSave")->click();
        const char* expected = state == Qt::Unchecked ? "N" : "Y"; // the grey state writes nothing
        EXPECT_EQ(t.database.value("SELECT group_concat(RemoveItem) FROM EntryMaster WHERE EmailID = 'dup@x.com'"),
                  QString("%1,%1").arg(expected));
        EXPECT_EQ(t.database.value("SELECT group_concat(Category || User || mdate || status) FROM EntryMaster"
                                   " WHERE EmailID = 'dup@x.com'"),
                  "Salesravi2026-01-02SEND,Trademina2026-01-02SEND");
        EXPECT_EQ(test::child<QLabel>(*w, "lblAlert")->text(), "Entry Updated Successfully");
    }
    EXPECT_EQ(t.database.value("SELECT COUNT(*) FROM EntryMaster"), "3");
    EXPECT_EQ(rows("other@x.com", "RemoveItem"), "N");
}

TEST_F(ContactEntry, ExistingAddressIsPointedOutInItsGrid)
{
    t.database.addContact("pend@x.com", "ravi");
    t.database.addContact("sent@x.com", "ravi", "General", "SEND");
    t.database.addContact("gone@x.com", "ravi", "General", "SEND", "Y");
    t.database.addContact("fail@x.com", "ravi", "General", "SEND", "F");
    t.database.addContact("hidden@x.com", "mina");
    open();
    test::child<QComboBox>(*w, "cmbUser2")->setCurrentText("ravi"); // mina's row is not in the grids
    w->mailbox().reloadGrids();
    struct Case {
        const char* typed;
        widgets::GridView* grid;
        bool found;
    };
    const Case cases[] = {{"PEND@x.com", test::child<widgets::GridView>(*w, "fg"), true},
                          {"sent@x.com", test::child<widgets::GridView>(*w, "vfg"), true},
                          {"gone@x.com", test::child<widgets::GridView>(*w, "fgRemoved"), true},
                          {"fail@x.com", test::child<widgets::GridView>(*w, "fgRemoved"), true},
                          {"hidden@x.com", test::child<widgets::GridView>(*w, "fg"), false}};
    for (const Case& c : cases) {
        t.dialogs.reset();
        for (auto* g : {test::child<widgets::GridView>(*w, "fg"), test::child<widgets::GridView>(*w, "vfg"),
                        test::child<widgets::GridView>(*w, "fgRemoved")})
            g->setRow(0);
        test::child<QLineEdit>(*w, "txtEmail")->setText(c.typed);
        test::child<QPushButton>(*w, "cmdSearch")->click();
        EXPECT_EQ(test::child<QLabel>(*w, "lblAlert")->text(), kInvalid) << c.typed;
        EXPECT_EQ(t.dialogs.beeps, 1);
        EXPECT_TRUE(test::child<QLineEdit>(*w, "txtEmail")->text().isEmpty());
        EXPECT_TRUE(c.grid->isVisibleTo(w.get())) << c.typed << ": its tab is not in front";
        if (c.found) {
            EXPECT_EQ(c.grid->textMatrix(c.grid->row(), 1).compare(c.typed, Qt::CaseInsensitive), 0) << c.typed;
        } else {
            EXPECT_EQ(c.grid->row(), 0);
        }
    }
    test::child<QLineEdit>(*w, "txtEmail")->setText("absent@x.com");
    test::child<QPushButton>(*w, "cmdSearch")->click();
    EXPECT_TRUE(test::child<QLabel>(*w, "lblAlert")->text().isEmpty());
    EXPECT_EQ(test::child<QLineEdit>(*w, "txtEmail")->text(), "absent@x.com");
}

TEST_F(ContactEntry, TypingFollowsOneKeyBehind)
{
    t.database.addContact("ab@x.com", "ravi");
    open();
    test::child<QLineEdit>(*w, "txtEmail")->setFocus();
    QTest::keyClicks(test::child<QLineEdit>(*w, "txtEmail"), "ab@x.com");
    EXPECT_EQ(test::child<QLineEdit>(*w, "txtEmail")->text(), "ab@x.com"); // not yet seen as existing
    QTest::keyClicks(test::child<QLineEdit>(*w, "txtEmail"), "m");
    EXPECT_TRUE(test::child<QLineEdit>(*w, "txtEmail")->text().isEmpty());
    EXPECT_EQ(test::child<QLabel>(*w, "lblAlert")->text(), kInvalid);

    QTest::keyClicks(test::child<QLineEdit>(*w, "txtEmail"), "a b!c"); // space and ! never reach the box
    EXPECT_EQ(test::child<QLineEdit>(*w, "txtEmail")->text(), "abc");
    test::child<QLineEdit>(*w, "txtEmail")->setText("fresh@x.com");
    QTest::keyClick(test::child<QLineEdit>(*w, "txtEmail"), Qt::Key_Return);
    EXPECT_TRUE(test::child<QPushButton>(*w, "cmdSave")->hasFocus());
    test::child<QLineEdit>(*w, "txtEmail")->setFocus();
    test::child<QLineEdit>(*w, "txtEmail")->setText("bad@@x");
    QTest::keyClick(test::child<QLineEdit>(*w, "txtEmail"), Qt::Key_Return);
    EXPECT_TRUE(test::child<QLineEdit>(*w, "txtEmail")->text().isEmpty());
    EXPECT_TRUE(test::child<QLineEdit>(*w, "txtEmail")->hasFocus());
}

// A key as a desktop delivers it: the key, its modifiers and the text it
// carries (a control character for Tab, Delete and Ctrl+letter on X11 and
// Windows; some platforms send the plain letter with Ctrl instead).
void press(QWidget* box, Qt::Key key, Qt::KeyboardModifiers mods, const QString& text)
{
    QTest::sendKeyEvent(QTest::Click, box, key, text, mods);
}

TEST_F(ContactEntry, EditingKeysAndShortcutsKeepTheirMeaningInTheAddressBox)
{
    open();
    auto* box = test::child<QLineEdit>(*w, "txtEmail");
    struct Keyboard {
        const char* what;
        QString del, selectAll, copy, cut;
    };
    const Keyboard keyboards[] = {
        {"control characters", QString(QChar(0x7f)), QString(QChar(1)), QString(QChar(3)), QString(QChar(0x18))},
        {"plain letters", QString(), "a", "c", "x"},
    };
    for (const Keyboard& k : keyboards) {
        SCOPED_TRACE(k.what);
        box->clear();
        box->setFocus();
        QTest::keyClicks(box, "xab@x.com");
        QTest::keyClick(box, Qt::Key_Home);
        press(box, Qt::Key_Delete, Qt::NoModifier, k.del);
        EXPECT_EQ(box->text(), "ab@x.com");
        QTest::keyClick(box, Qt::Key_Delete, Qt::KeypadModifier);
        EXPECT_EQ(box->text(), "b@x.com");
        press(box, Qt::Key_A, Qt::ControlModifier, k.selectAll);
        EXPECT_EQ(box->selectedText(), "b@x.com");
        QApplication::clipboard()->clear();
        press(box, Qt::Key_C, Qt::ControlModifier, k.copy);
        EXPECT_EQ(QApplication::clipboard()->text(), "b@x.com");
        EXPECT_EQ(box->text(), "b@x.com");
        QApplication::clipboard()->setText("zz");
        press(box, Qt::Key_X, Qt::ControlModifier, k.cut);
        EXPECT_EQ(QApplication::clipboard()->text(), "b@x.com");
        EXPECT_TRUE(box->text().isEmpty());
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(box->text(), "b@x.com");
    }
    // Characters are still judged one by one, whatever else is held down.
    box->clear();
    press(box, Qt::Key_Space, Qt::ShiftModifier, " ");
    press(box, Qt::Key_Plus, Qt::ShiftModifier, "+");
    press(box, Qt::Key_E, Qt::NoModifier, QString::fromUtf8("é"));
    press(box, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("😀"));
    press(box, Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier, "@"); // AltGr+Q on a German keyboard
    EXPECT_EQ(box->text(), "@");
    EXPECT_TRUE(t.dialogs.shown.empty());
}

TEST_F(ContactEntry, TabLeavesTheAddressBoxThroughTheLeaveRule)
{
    t.database.addContact("ab@x.com", "ravi");
    open();
    auto* box = test::child<QLineEdit>(*w, "txtEmail");
    struct Case {
        const char* typed;
        Qt::Key key;
        bool stays; // the rule refused the text and put the focus back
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
        QTest::keyClicks(box, c.typed);
        if (c.key == Qt::Key_Tab)
            press(box, Qt::Key_Tab, Qt::NoModifier, "\t"); // as the desktop sends it, with its character
        else
            QTest::keyClick(box, c.key, Qt::ShiftModifier);
        EXPECT_EQ(box->hasFocus(), c.stays);
        EXPECT_EQ(box->text(), c.left);
        EXPECT_EQ(test::child<QLabel>(*w, "lblAlert")->text(), c.alert);
        EXPECT_EQ(t.dialogs.beeps, c.beeps);
    }
    auto* fg = test::child<widgets::GridView>(*w, "fg");
    EXPECT_EQ(fg->textMatrix(fg->row(), 1), "ab@x.com");
}

TEST_F(ContactEntry, ClickingAButtonActsOnTheAddressTypedInTheBox)
{
    t.database.addContact("del@x.com", "ravi");
    t.database.addContact("alt@x.com", "ravi");
    t.database.addContact("keep@x.com", "ravi");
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
        fg->setRow(0);
        box->setFocus();
        QTest::keyClicks(box, c.typed);
        if (*c.button) {
            QTest::mouseClick(test::child<QPushButton>(*w, c.button), Qt::LeftButton);
        } else {
            QTest::keyClick(box, Qt::Key_D, Qt::AltModifier); // the button clicks itself a moment later
            EXPECT_TRUE(QTest::qWaitFor([&] { return rows(c.typed) == "0"; }, 2000));
        }
        EXPECT_EQ(t.database.value("SELECT group_concat(EmailID) FROM (SELECT EmailID FROM EntryMaster ORDER BY 1)"),
                  c.addresses);
        EXPECT_EQ(test::child<QLabel>(*w, "lblAlert")->text(), c.alert);
        EXPECT_EQ(t.dialogs.beeps, c.beeps);
        EXPECT_TRUE(t.dialogs.shown.empty()) << t.dialogs.lastText().toStdString(); // no "Please Type the Email "
        EXPECT_TRUE(box->text().isEmpty());
        if (QLatin1String(c.button) == QLatin1String("cmdSearch")) {
            EXPECT_EQ(fg->textMatrix(fg->row(), 1), c.typed);
        }
    }
}

TEST_F(ContactEntry, DeleteRemovesEveryRowOfTheAddressWithoutAsking)
{
    t.database.addContact("del@x.com", "ravi");
    t.database.addContact("keep@x.com", "ravi");
    open();
    ASSERT_TRUE(t.database.db().exec("INSERT INTO EntryMaster (EmailID, User) VALUES ('DEL@X.COM', 'mina')"));
    test::child<QLineEdit>(*w, "txtEmail")->setText("Del@x.com");
    test::child<QPushButton>(*w, "cmdDelete")->click();
    EXPECT_EQ(t.database.value("SELECT group_concat(EmailID) FROM EntryMaster"), "keep@x.com");
    EXPECT_TRUE(t.dialogs.shown.empty());
    test::child<QPushButton>(*w, "cmdDelete")->click(); // empty box: nothing deleted, panel emptied
    EXPECT_EQ(t.database.value("SELECT COUNT(*) FROM EntryMaster"), "1");
}

// Letters beyond ASCII compare with full case folding; the database column
// alone folds ASCII letters only.
TEST_F(ContactEntry, AddressesCompareInEveryLetterCaseOfEveryScript)
{
    t.database.addContact(QString::fromUtf8("jörg@exämple.de"), "ravi");
    open();
    auto* box = test::child<QLineEdit>(*w, "txtEmail");
    auto* alert = test::child<QLabel>(*w, "lblAlert");

    box->setText(QString::fromUtf8("JÖRG@EXÄMPLE.DE"));
    test::child<QPushButton>(*w, "cmdSave")->click();
    EXPECT_EQ(t.database.value("SELECT COUNT(*) FROM EntryMaster"), "1") << "no second row in capitals";

    box->setText(QString::fromUtf8("Jörg@Exämple.DE"));
    test::child<QPushButton>(*w, "cmdSearch")->click();
    EXPECT_EQ(alert->text(), kInvalid);
    EXPECT_EQ(test::child<widgets::GridView>(*w, "fg")->textMatrix(test::child<widgets::GridView>(*w, "fg")->row(), 1),
              QString::fromUtf8("jörg@exämple.de"));

    t.dialogs.reset();
    box->setText(QString::fromUtf8("JÖRG@EXÄMPLE.DE"));
    test::child<QPushButton>(*w, "cmdDelete")->click();
    EXPECT_EQ(t.database.value("SELECT COUNT(*) FROM EntryMaster"), "0");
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
        ASSERT_TRUE(db.exec("DELETE FROM EntryMaster"));
        t.database.addContact(stored, "ravi");

        const Result<store::AddressState> state = store::addressState(db, typed);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->email, c.found ? stored : QString());
        EXPECT_EQ(store::addressExists(db, typed).valueOr(!c.found), c.found);

        test::child<QLineEdit>(*w, "txtEmail")->setText(typed);
        test::child<QPushButton>(*w, "cmdSave")->click();
        EXPECT_EQ(t.database.value("SELECT COUNT(*) FROM EntryMaster"), c.found ? "1" : "2");

        ASSERT_TRUE(store::deleteAddress(db, typed));
        EXPECT_EQ(t.database.value("SELECT group_concat(EmailID) FROM EntryMaster"), c.found ? QString() : stored);
    }
}

TEST_F(ContactEntry, TheSweepFindsDuplicatesInEveryLetterCase)
{
    struct Row {
        const char* email;
        bool doubled;
    };
    const Row rows[] = {
        {"ärger@x.de", true},          {"ÄRGER@X.DE", true}, {"straße@x.de", true},  {"STRASSE@x.de", true},
        {"Mixed@x.de", true},          {"mixed@X.de", true}, {"ünique@x.de", false}, {"plain@x.de", false},
        {"alleinſtehend@x.de", false}, // folds into ASCII, and no ASCII spelling is stored
    };
    for (const Row& r : rows)
        t.database.addContact(QString::fromUtf8(r.email), "ravi");
    ASSERT_TRUE(store::sweepDuplicates(t.database.db()));
    for (const Row& r : rows)
        EXPECT_EQ(
            t.database.value("SELECT RemoveItem || COALESCE(status, '') FROM EntryMaster WHERE EmailID = ? LIMIT 1",
                             {QString::fromUtf8(r.email)}),
            QString(r.doubled ? "YSEND" : "N"))
            << r.email;
}

TEST_F(ContactEntry, CancelEmptiesAddressAndDates)
{
    open();
    test::child<QLineEdit>(*w, "txtEmail")->setText("x@x.com");
    test::child<QLineEdit>(*w, "fDate")->setText("01/01/2026");
    test::child<QLineEdit>(*w, "LDate")->setText("02/01/2026");
    test::child<QLabel>(*w, "lblAlert")->setText("kept");
    test::child<QPushButton>(*w, "cmdCancel")->click();
    EXPECT_TRUE(test::child<QLineEdit>(*w, "txtEmail")->text().isEmpty());
    EXPECT_EQ(test::child<QLineEdit>(*w, "fDate")->text(), "//");
    EXPECT_EQ(test::child<QLabel>(*w, "lblAlert")->text(), "kept");
}

TEST_F(ContactEntry, DatabaseFailuresShowTheErrorBox)
{
    open();
    ASSERT_TRUE(t.database.db().exec("DROP VIEW EntryMasterSum"));
    ASSERT_TRUE(t.database.db().exec("DROP TABLE EntryMaster"));
    const std::function<void()> actions[] = {
        [&] {
            test::child<QLineEdit>(*w, "txtEmail")->setText("a@x.com");
            test::child<QPushButton>(*w, "cmdSearch")->click();
        },
        [&] {
            test::child<QLineEdit>(*w, "txtEmail")->setText("a@x.com");
            test::child<QPushButton>(*w, "cmdDelete")->click();
        },
        [&] {
            test::child<QLineEdit>(*w, "txtEmail")->setText("a@x.com");
            test::child<QPushButton>(*w, "cmdSave")->click();
        },
    };
    for (const auto& act : actions) {
        t.dialogs.reset();
        act();
        ASSERT_FALSE(t.dialogs.shown.empty());
        EXPECT_EQ(t.dialogs.shown[0].title, "Error");
        EXPECT_TRUE(t.dialogs.shown[0].text.contains("EntryMaster")) << t.dialogs.shown[0].text.toStdString();
        EXPECT_FALSE(t.dialogs.texts().contains("Entry Updated Successfully"));
    }
}

} // namespace

// The person fields: typed with a new address, shown again by a double click
// on its row, and an edit saved on every row of the address.
TEST_F(ContactEntry, PersonFieldsAreSavedShownOnTheRowAndEditedOnEveryRow)
{
    t.database.addContact("shared@x.com", "mina");
    open();
    test::child<QLineEdit>(*w, "txtEmail")->setText("new@x.com");
    test::child<QComboBox>(*w, "cmbUser")->setCurrentText("ravi");
    test::child<QLineEdit>(*w, "txtFirstName")->setText("Zoë");
    test::child<QLineEdit>(*w, "txtLastName")->setText("O'Brien");
    test::child<QLineEdit>(*w, "txtCompany")->setText("Acme");
    test::child<QLineEdit>(*w, "txtPhone")->setText("+1 555");
    test::child<QPlainTextEdit>(*w, "txtCustomFields")->setPlainText("Customer No.: C-17\nno colon\n");
    test::child<QPushButton>(*w, "cmdSave")->click();
    EXPECT_EQ(rows("new@x.com", "firstname || '|' || lastname || '|' || company || '|' || mobileno || '|' || "
                                "customfields"),
              "Zoë|O'Brien|Acme|+1 555|{\"Customer No.\":\"C-17\"}");
    EXPECT_TRUE(test::child<QLineEdit>(*w, "txtFirstName")->text().isEmpty()); // emptied for the next address

    // The inbox shows the names; a double click brings the fields back.
    w->mailbox().reloadGrids();
    auto* fg = test::child<widgets::GridView>(*w, "fg");
    const int row = fg->findRow("new@x.com", 1);
    ASSERT_GT(row, 0);
    EXPECT_EQ(fg->textMatrix(row, views::kFirstNameColumn), "Zoë");
    EXPECT_EQ(fg->textMatrix(row, views::kFirstNameColumn + 1), "O'Brien");
    fg->setRow(row);
    Q_EMIT fg->rowDoubleClicked();
    EXPECT_EQ(test::child<QLineEdit>(*w, "txtCompany")->text(), "Acme");
    EXPECT_EQ(test::child<QPlainTextEdit>(*w, "txtCustomFields")->toPlainText(), "Customer No.: C-17");

    // Saving a shown address unchanged writes no field; an edit writes every row of it.
    test::child<QPushButton>(*w, "cmdSave")->click();
    EXPECT_EQ(rows("new@x.com", "lastname"), "O'Brien");
    const int shared = fg->findRow("shared@x.com", 1);
    ASSERT_GT(shared, 0);
    fg->setRow(shared);
    Q_EMIT fg->rowDoubleClicked();
    QTest::keyClicks(test::child<QLineEdit>(*w, "txtLastName"), "Brun");
    test::child<QPushButton>(*w, "cmdSave")->click();
    EXPECT_EQ(rows("shared@x.com", "COALESCE(firstname, '') || '|' || lastname || '|' || User"), "|Brun|mina");
}
