/*
 * Drives the main window through menu entries, key presses, button clicks and right clicks, then
 * checks the outcome in widgets, in recorded dialogs and in the test database. Each test works on
 * a TestContext of its own and a window opened from it. Answers to prompts are queued in the
 * context's dialogs before the action that asks, and messages are read back from there afterwards.
 * Menu entries are matched to buttons by object name. The grid tests share a fixture that stores
 * two contacts, loads the grids and turns a right click into a menu to choose from.
 */
#include "app/MainWindow.h"
#include "support/Controls.h"
#include "support/TestEnv.h"
#include "views/MailboxPanel.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>

#include <gtest/gtest.h>

using namespace sollerin;

namespace {

// Turns "&File" into "File", so comparisons don't depend on which letter is the mnemonic. Every
// ampersand goes, a doubled one included. The text is taken by value, so the action keeps its own.
QString withoutMnemonic(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// Every entry of the menu bar's menus, separators left out.
QList<QAction*> menuEntries(const QMainWindow& w)
{
    QList<QAction*> entries;
    // One level is walked: an entry that opens a submenu is listed itself, its contents are not.
    // Each action on the bar must own a menu, as its actions are read directly.
    for (QAction* top : w.menuBar()->actions())
        for (QAction* entry : top->menu()->actions())
            if (!entry->isSeparator())
                entries << entry;
    return entries;
}

// Finds the first entry with this object name, in menu order. A missing name is recorded as a
// failure with the name in the message, and nullptr comes back, so callers that use the result
// directly need the name to exist.
QAction* entry(const QMainWindow& w, const char* name)
{
    for (QAction* action : menuEntries(w))
        if (action->objectName() == QLatin1String(name))
            return action;
    ADD_FAILURE() << "no menu entry " << name;
    return nullptr;
}

// The body holds `text` with all of it selected, the focus in the editor.
widgets::HtmlEditor* selectBody(app::MainWindow& w, const QString& text)
{
    auto* editor = test::child<widgets::HtmlEditor>(w, "htmlEditor");
    editor->newDocument();
    editor->insertPlainText(text);
    // With an empty text this selects nothing, which is how the link test gets a caret without a
    // selection.
    editor->selectAll();
    editor->setFocus();
    // Lets pending focus and layout events arrive before the caller sends keys or clicks.
    QApplication::processEvents();
    return editor;
}

TEST(MenuBar, HoldsTheSevenMenusInOrder)
{
    // Declared before the window, so it is destroyed after it: the window never outlives the
    // context it was opened on.
    test::TestContext t;
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    QStringList titles;
    for (QAction* top : w->menuBar()->actions())
        titles << withoutMnemonic(top->text());
    // The lists are compared whole, so a moved, extra or missing menu fails as well as a renamed
    // one.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("Contacts"),
                                   QStringLiteral("Mailbox"), QStringLiteral("Send"), QStringLiteral("Tools"),
                                   QStringLiteral("Help")}));
    // Every button of the bars and panels that does something has its entry.
    for (const char* name :
         {"actcmdUpload", "actcmdTXT",      "actcmdXLS",  "actFailures", "actRestoreBackup",  "actcmdClose",
          "actbtnB",      "actbtnI",        "actbtnU",    "actbtnC",     "actbtnInsert",      "actcmdLink",
          "actbtnAdd",    "actbtnClear",    "actFind",    "actcmdSave",  "actcmdSearch",      "actcmdDelete",
          "actcmdCancel", "actcmdRefresh",  "actcmdLoad", "actcmdSend",  "actCommandButton1", "actchkStop",
          "actcmdUpdate", "actcmdDelivery", "actHelp",    "actAbout"})
        EXPECT_TRUE(entry(*w, name)) << name;
    // The bounce mailbox's entries are in the Mailbox menu, not on a toolbar button.
    const QMenu* mailbox = w->menuBar()->actions().at(3)->menu();
    // Index 3 is the fourth title in the order checked above: File 0, Edit 1, Contacts 2, Mailbox
    // 3.
    QStringList bounceEntries;
    for (QAction* action : mailbox->actions())
        bounceEntries << withoutMnemonic(action->text());
    EXPECT_TRUE(bounceEntries.contains(QStringLiteral("Read bounces now")));
    EXPECT_TRUE(test::child<QToolButton>(*w, "cmdBounces")->isHidden());
}

// An entry that stands for a button clicks it; it is enabled and shown as
// the button is, for Admin and for a user the Admin rule locks out.
TEST(MenuBar, EntriesFollowTheirButtons)
{
    for (const QString& user : {QStringLiteral("Admin"), QStringLiteral("ravi")}) {
        SCOPED_TRACE(user.toStdString());
        test::TestContext t;
        // The account is added in both passes, before the window opens, so that the second pass
        // can open it as this user.
        t.database.addUser(QStringLiteral("ravi"), QStringLiteral("pw"));
        auto w = test::openMainWindow(t, user);
        // Counts the entries really triggered, so the test can't pass by skipping them all.
        int checked = 0;
        for (QAction* action : menuEntries(*w)) {
            const QString name = action->objectName();
            // An entry is named "act" plus its button's name: "actcmdLoad" gives "cmdLoad". Names
            // of three characters or fewer are left out, because a search without a name would
            // match any button. Entries with no such button are skipped below.
            auto* button = name.size() > 3 ? w->findChild<QAbstractButton*>(name.mid(3)) : nullptr;
            if (!button || action->isCheckable()) // Stop is a box of its own, below
                continue;
            SCOPED_TRACE(action->objectName().toStdString());
            EXPECT_EQ(action->isVisible(), !button->isHidden());
            if (action->isVisible()) { // a hidden entry cannot be chosen
                EXPECT_EQ(action->isEnabled(), button->isEnabled());
            }
            // Quit is Ctrl+Q's; the import and delivery windows are modal.
            if (button->objectName() == QLatin1String("cmdClose") ||
                button->objectName() == QLatin1String("cmdUpload") ||
                button->objectName() == QLatin1String("cmdDelivery") || !action->isEnabled())
                continue;
            // The spy starts just before the trigger, so a count of 1 means this entry clicked its
            // button exactly once.
            QSignalSpy clicked(button, &QAbstractButton::clicked);
            action->trigger();
            EXPECT_EQ(clicked.count(), 1);
            // Delivers calls the click queued, to any receiver, so they run in this round and not
            // during a later entry's checks.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            ++checked;
        }
        EXPECT_GT(checked, 0);
        if (user == QLatin1String("ravi")) {
            // The loop only compares entry with button, and would also pass if both were wrongly
            // enabled. These two lines pin the locked state itself.
            EXPECT_FALSE(entry(*w, "actcmdUpdate")->isEnabled());
            EXPECT_FALSE(entry(*w, "actcmdDelete")->isEnabled());
        }
        QTest::qWait(50); // exports that ran finish on their threads
    }
}

TEST(MenuBar, EntriesOfTheirOwnDoWhatTheySay)
{
    test::TestContext t;
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));

    // The text export's "Help" box is the one of a cancelled file choice.
    entry(*w, "actcmdTXT")->trigger();
    EXPECT_EQ(t.dialogs.lastText(), QStringLiteral("Please Browse For Any Item File!"));

    entry(*w, "actAbout")->trigger();
    // Stops the test here if no dialog was shown, since back() on an empty list is undefined.
    ASSERT_FALSE(t.dialogs.shown.empty());
    EXPECT_EQ(t.dialogs.shown.back().title, QStringLiteral("About Sollerin"));

    auto* stop = test::child<QCheckBox>(*w, "chkStop");
    // The tick has to travel both ways: triggering the entry checks the box, then clearing the box
    // directly must clear the entry.
    entry(*w, "actchkStop")->trigger();
    EXPECT_TRUE(stop->isChecked());
    stop->setChecked(false);
    EXPECT_FALSE(entry(*w, "actchkStop")->isChecked());
}

TEST(Shortcuts, StandardKeysOfTheWindow)
{
    test::TestContext t;
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));

    // Find: the address box, its text selected, to type the address to look up.
    auto* email = test::child<QLineEdit>(*w, "txtEmail");
    email->setText(QStringLiteral("someone@example.com"));
    // Moves the focus into the editor, so the address box can have it below only because Ctrl+F
    // put it there.
    selectBody(*w, QStringLiteral("body"));
    QTest::keyClick(w.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(email->hasFocus());
    EXPECT_EQ(email->selectedText(), QStringLiteral("someone@example.com"));

    // Help: the manual in a window of its own.
    QTest::keyClick(w.get(), Qt::Key_F1);
    auto* help = w->findChild<QDialog*>(QStringLiteral("dlgHelp"));
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(test::child<QTextBrowser>(*help, "txtHelp")->toPlainText().contains(QStringLiteral("Sollerin")));
    help->close();
    // Window shortcuts fire only in the active window, and the help dialog may have taken that
    // role. The wait makes sure the main window has it back before Ctrl+Q is sent.
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));

    // Quit closes the window, and with it the connection.
    QSignalSpy unloaded(w.get(), &app::MainWindow::unloaded);
    QTest::keyClick(w.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(unloaded.count(), 1);
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(t.database.db().isOpen());
}

TEST(Shortcuts, FormatTheEditorsSelection)
{
    struct Case {
        Qt::Key key;
        // A plain function pointer is enough, since the lambdas below capture nothing.
        bool (*has)(const QTextCharFormat&);
    };
    const Case cases[] = {
        {Qt::Key_B, [](const QTextCharFormat& f) { return f.fontWeight() >= QFont::Bold; }},
        {Qt::Key_I, [](const QTextCharFormat& f) { return f.fontItalic(); }},
        {Qt::Key_U, [](const QTextCharFormat& f) { return f.fontUnderline(); }},
    };
    test::TestContext t;
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
        widgets::HtmlEditor* editor = selectBody(*w, QStringLiteral("Dear customer"));
        QTest::keyClick(editor, c.key, Qt::ControlModifier);
        QTextCursor inside(editor->document());
        // A cursor reports the format of the character before it, so position 3 in "Dear customer"
        // reads the "a", well inside the formatted text.
        inside.setPosition(3);
        EXPECT_TRUE(c.has(inside.charFormat()));
        // The same key again takes it off.
        editor->selectAll();
        QTest::keyClick(editor, c.key, Qt::ControlModifier);
        inside.setPosition(3);
        EXPECT_FALSE(c.has(inside.charFormat()));
        EXPECT_TRUE(editor->hasFocus());
    }
}

TEST(Shortcuts, CtrlKMakesTheSelectionALink)
{
    struct Case {
        const char* typed;
        const char* href; // nullptr: refused, with a warning
    };
    const Case cases[] = {
        {"https://example.com/offer?id=7", "https://example.com/offer?id=7"},
        {"http://example.org", "http://example.org"},
        {"mailto:sales@example.com", "mailto:sales@example.com"},
        {"javascript:alert(1)", nullptr},
        {"file:///etc/passwd", nullptr},
        {"https://", nullptr},
        {"example.com", nullptr},
    };
    test::TestContext t;
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        widgets::HtmlEditor* editor = selectBody(*w, QStringLiteral("our offer"));
        // Clears what the previous case left, so the single prompt and the empty or filled message
        // list below belong to this case.
        t.dialogs.reset();
        t.dialogs.inputs.push_back(QString::fromLatin1(c.typed));
        QTest::keyClick(editor, Qt::Key_K, Qt::ControlModifier);
        ASSERT_EQ(t.dialogs.prompts.size(), 1u) << "Ctrl+K asks for the address";
        const QString html = editor->innerHtml();
        if (c.href) {
            // The closing quote makes the whole address match, not just its beginning. The tag is
            // left open so that other attributes may follow.
            EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"%1\"").arg(QString::fromLatin1(c.href))))
                << html.toStdString();
            EXPECT_EQ(editor->innerText(), QStringLiteral("our offer")) << "the selection is the link's text";
            EXPECT_TRUE(t.dialogs.shown.empty());
        } else {
            EXPECT_FALSE(html.contains(QStringLiteral("<a "))) << html.toStdString();
            ASSERT_FALSE(t.dialogs.shown.empty());
            EXPECT_EQ(t.dialogs.shown.back().icon, widgets::Dialogs::Icon::Warning);
        }
    }

    // The button sits in the formatting row, after Insert Picture.
    auto* link = test::child<QToolButton>(*w, "cmdLink");
    auto* picture = test::child<QToolButton>(*w, "btnInsert");
    // Equal vertical centres mean the same row even if the heights differ. The coordinates are
    // relative to the parent, so the two buttons need to share one.
    EXPECT_EQ(link->geometry().center().y(), picture->geometry().center().y());
    EXPECT_GT(link->x(), picture->x());

    // With nothing selected, the address goes in as its own link; a cancelled prompt changes nothing.
    widgets::HtmlEditor* editor = selectBody(*w, QString());
    t.dialogs.reset();
    // An empty optional stands for a cancelled prompt. The real address is queued only after the
    // first click has used this one up.
    t.dialogs.inputs.push_back(std::nullopt);
    test::child<QToolButton>(*w, "cmdLink")->click();
    EXPECT_TRUE(editor->innerText().isEmpty());
    t.dialogs.inputs.push_back(QStringLiteral("https://example.com"));
    test::child<QToolButton>(*w, "cmdLink")->click();
    EXPECT_EQ(editor->innerText(), QStringLiteral("https://example.com"));
    EXPECT_TRUE(editor->innerHtml().contains(QStringLiteral("<a href=\"https://example.com\"")));
}

TEST(Buttons, EveryIconButtonSaysWhatItDoes)
{
    test::TestContext t;
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    for (QAbstractButton* button : w->findChildren<QAbstractButton*>()) {
        // A tool button counts as icon-only even if it has a text; any other button counts when
        // its text is empty.
        const bool iconOnly = qobject_cast<QToolButton*>(button) || button->text().isEmpty();
        // Hidden and unnamed buttons are passed over, and so are those with the "qt_" prefix that
        // Qt gives its internal widgets.
        if (!iconOnly || button->isHidden() || button->objectName().isEmpty() ||
            button->objectName().startsWith(QLatin1String("qt_")))
            continue;
        EXPECT_FALSE(button->toolTip().isEmpty()) << button->objectName().toStdString();
    }
    // The buttons that never did anything are kept, by name, out of sight.
    for (const char* idle : {"BtnCancel", "CommandButton3", "CommandButton4"})
        EXPECT_TRUE(test::child<QAbstractButton>(*w, idle)->isHidden()) << idle;
}

// A right click on a grid row: that row's menu, with nothing else shown.
struct GridMenu : ::testing::Test {
    // Kept before the window for the same reason as in the tests above: members are destroyed in
    // reverse order.
    test::TestContext t;
    std::unique_ptr<app::MainWindow> w;

    GridMenu()
    {
        t.database.addContact(QStringLiteral("first@example.com"), QStringLiteral("ravi"));
        t.database.addContact(QStringLiteral("second@example.com"), QStringLiteral("ravi"));
        w = test::openMainWindow(t, QStringLiteral("Admin"));
        // The wait runs the event loop for 50 ms, giving the reload time to fill the grids before
        // a test looks for a row.
        w->mailbox().reloadGrids();
        QTest::qWait(50);
    }

    // Right-clicks the row showing `address`; the menu that opens.
    QMenu* rightClick(const char* grid, const QString& address)
    {
        auto* view = test::child<widgets::GridView>(*w, grid);
        // Grid rows count from 1 and model rows from 0, so row 2 is model index 1 below. A result
        // under 1 means the address isn't in this grid.
        const int row = view->findRow(address, views::kAddressColumn);
        EXPECT_GE(row, 1) << address.toStdString();
        const QPoint at = view->visualRect(view->grid()->index(row - 1, views::kAddressColumn)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
        // The right click must also make the row current, not just open a menu over it.
        EXPECT_EQ(view->row(), row);
        // The menu is still open when sendEvent returns. The result is null if no popup is active
        // or it isn't a menu, so callers assert on it first.
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }

    static QStringList names(const QMenu& menu)
    {
        QStringList out;
        for (QAction* action : menu.actions())
            if (!action->isSeparator())
                out << action->objectName();
        return out;
    }

    static void choose(QMenu& menu, const char* name)
    {
        for (QAction* action : menu.actions())
            if (action->objectName() == QLatin1String(name)) {
                // Closed before the trigger, so that the action doesn't run under an open popup
                // and the next right click can't pick up this menu as the active one.
                menu.close();
                action->trigger();
                QApplication::processEvents();
                return;
            }
        ADD_FAILURE() << "no entry " << name;
    }

    QString removeItem(const QString& address)
    {
        // Reads the stored flag straight from the database, so the checks don't depend on what a
        // grid displays: "Y" is set aside, "N" is not.
        return t.database.value(QStringLiteral("SELECT RemoveItem FROM EntryMaster WHERE EmailID = ?"), {address});
    }
};

TEST_F(GridMenu, OffersTheRowsActions)
{
    QMenu* menu = rightClick("fg", QStringLiteral("second@example.com"));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(t.dialogs.shown.empty()) << t.dialogs.lastText().toStdString();
    EXPECT_EQ(names(*menu), (QStringList{QStringLiteral("actRowDetails"), QStringLiteral("actRowRecipient"),
                                         QStringLiteral("actRowAside"), QStringLiteral("actcmdTXT"),
                                         QStringLiteral("actcmdXLS"), QStringLiteral("actFailures")}));
    choose(*menu, "actRowRecipient");
    EXPECT_EQ(test::child<QLineEdit>(*w, "txtTo")->text(), QStringLiteral("second@example.com"));

    // The other contact is used here, so the address found below can't be left over from the first
    // choice.
    menu = rightClick("fg", QStringLiteral("first@example.com"));
    ASSERT_TRUE(menu);
    choose(*menu, "actRowDetails");
    EXPECT_EQ(test::child<QLineEdit>(*w, "txtEmail")->text(), QStringLiteral("first@example.com"));
    EXPECT_EQ(test::child<QComboBox>(*w, "cmbUser")->currentText(), QStringLiteral("ravi"));
    EXPECT_TRUE(t.dialogs.shown.empty()) << t.dialogs.lastText().toStdString();
}

TEST_F(GridMenu, SetsAsideAndRestores)
{
    QMenu* menu = rightClick("fg", QStringLiteral("first@example.com"));
    ASSERT_TRUE(menu);
    choose(*menu, "actRowAside");
    EXPECT_EQ(removeItem(QStringLiteral("first@example.com")), QStringLiteral("Y"));
    // The neighbouring contact stays "N", which shows that only the clicked row was changed.
    EXPECT_EQ(removeItem(QStringLiteral("second@example.com")), QStringLiteral("N"));

    // The row is now looked for in the other grid, so the grids are loaded again after the change.
    w->mailbox().reloadGrids();
    QTest::qWait(50);
    menu = rightClick("fgRemoved", QStringLiteral("first@example.com"));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(names(*menu).contains(QStringLiteral("actRowRestore")));
    EXPECT_FALSE(names(*menu).contains(QStringLiteral("actRowAside")));
    choose(*menu, "actRowRestore");
    EXPECT_EQ(removeItem(QStringLiteral("first@example.com")), QStringLiteral("N"));
}

} // namespace
