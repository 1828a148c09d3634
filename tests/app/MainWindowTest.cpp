/*
 * Opens the main window on a fresh test context and checks it from outside, through named child
 * controls, accessibility interfaces, recorded dialogs and the files it leaves behind. The first
 * tests cover rights, focus and what a screen reader is told; those on LaptopScreen add the
 * program's style sheet and look at layout and at what survives a restart. Closing the window also
 * closes the context's database, so a restart is played as a second context that shares only the
 * settings path with the first. Since resizing, layout and queued calls take effect through the
 * event loop, the tests wait or deliver posted events before they measure.
 */
#include "app/LoginWindow.h"
#include "app/MainWindow.h"
#include "compose/ComposePanel.h"
#include "compose/SmtpPanel.h"
#include "contacts/ContactPanel.h"
#include "send/RunBar.h"
#include "store/MailboxQueries.h"
#include "store/SendLog.h"
#include "support/Controls.h"
#include "support/TestEnv.h"
#include "support/Waits.h"
#include "views/StatusBar.h"

#include <QAccessible>
#include "views/Exports.h"
#include "views/MailboxPanel.h"
#include "widgets/GridView.h"
#include "widgets/HtmlEditor.h"
#include "widgets/IconTheme.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QToolButton>
#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QFormLayout>
#include <QHeaderView>
#include <QScrollArea>
#include <QSplitter>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <set>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace sollerin;

namespace {

// At 1366x768 (a window of 1366x740): inbox rows in view and the body editor's height in pixels.
constexpr int kInboxRows = 7;
// Both figures are lower bounds: more rows or a taller editor pass as well.
constexpr int kBodyHeight = 120;

TEST(MainWindowShell, OrdinaryUserGetsLockedBoxes)
{
    test::TestContext t;
    // The user is stored before the window opens, so the window finds the account when it is
    // built.
    t.database.addUser(QStringLiteral("ravi"), QStringLiteral("pw"));
    auto w = test::openMainWindow(t, QStringLiteral("ravi"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Sollerin"));
    EXPECT_EQ(test::child<QComboBox>(*w, "cmbUser2")->currentText(), QStringLiteral("ravi"));
    EXPECT_EQ(test::child<QComboBox>(*w, "cmbUser")->currentText(), QStringLiteral("ravi"));
    // The element type is spelled out because the pointers are of different classes, from which a
    // plain braced list could not deduce one.
    for (QWidget* locked : std::initializer_list<QWidget*>{
             test::child<QComboBox>(*w, "cmbUser2"), test::child<QComboBox>(*w, "cmbUser"),
             test::child<QLineEdit>(*w, "txtServer"), test::child<QLineEdit>(*w, "txtUsername"),
             test::child<QLineEdit>(*w, "txtPassword"), test::child<QLineEdit>(*w, "txtPort"),
             test::child<QLineEdit>(*w, "txtSendLimit"), test::child<QCheckBox>(*w, "chkSSL"),
             test::child<QToolButton>(*w, "cmdUpdate"), test::child<QPushButton>(*w, "cmdDelete")})
        EXPECT_FALSE(locked->isEnabled()) << locked->objectName().toStdString();
    // The lock does not cover every box: this one stays usable for an ordinary user.
    EXPECT_TRUE(test::child<QCheckBox>(*w, "chkAuth")->isEnabled());
}

// The counterpart of the test above: controls found locked there are open here, which shows that
// the lock depends on the user and is not a fixed state.
TEST(MainWindowShell, AdminKeepsEverythingEnabled)
{
    test::TestContext t;
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    for (QWidget* open : std::initializer_list<QWidget*>{
             test::child<QComboBox>(*w, "cmbUser2"), test::child<QComboBox>(*w, "cmbUser"),
             test::child<QLineEdit>(*w, "txtServer"), test::child<QToolButton>(*w, "cmdUpdate"),
             test::child<QPushButton>(*w, "cmdDelete")})
        EXPECT_TRUE(open->isEnabled()) << open->objectName().toStdString();
}

TEST(MainWindowShell, EnterMovesAlongTheChain)
{
    test::TestContext t;
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    // Single links of the chain, not one unbroken walk. Some do join up, such as cmbCity to
    // cmbCategory to txtEmail, and txtSubject to txtCC to textAttachments.
    const std::pair<QWidget*, QWidget*> chain[] = {
        {test::child<QLineEdit>(*w, "txtServer"), test::child<QLineEdit>(*w, "txtUsername")},
        {test::child<QLineEdit>(*w, "txtSendLimit"), test::child<QLineEdit>(*w, "txtFromName")},
        {test::child<QLineEdit>(*w, "txtCC"), test::child<QLineEdit>(*w, "textAttachments")},
        {test::child<QComboBox>(*w, "cmbCity"), test::child<QComboBox>(*w, "cmbCategory")},
        {test::child<QComboBox>(*w, "cmbCategory"), test::child<QLineEdit>(*w, "txtEmail")},
        {test::child<QLineEdit>(*w, "txtSubject"), test::child<QLineEdit>(*w, "txtCC")},
    };
    for (const auto& [from, to] : chain) {
        // Each pair sets its own starting focus, so one broken link does not make the pairs after
        // it fail.
        from->setFocus();
        QTest::keyClick(from, Qt::Key_Return);
        EXPECT_TRUE(to->hasFocus()) << from->objectName().toStdString() << " -> " << to->objectName().toStdString();
    }
}

TEST(MainWindowShell, FocusReloadsListsAndEmptiesThePartnerBox)
{
    test::TestContext t;
    // The contact is the one source of a city in this database, hence the single entry "Pune"
    // expected below.
    t.database.addContact(QStringLiteral("a@x.com"), QStringLiteral("Admin"), QStringLiteral("General"), {},
                          QStringLiteral("N"), QDate(2026, 12, 16), {}, QStringLiteral("India"),
                          QStringLiteral("Pune"));
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    // Text is put into the partner box first; without it the check for an empty box would prove
    // nothing.
    test::child<QComboBox>(*w, "cmbcity2")->setCurrentText(QStringLiteral("typed"));
    // This one focus change has both effects: it empties cmbcity2 and fills the list of cmbCity.
    test::child<QComboBox>(*w, "cmbCity")->setFocus();
    EXPECT_TRUE(test::child<QComboBox>(*w, "cmbcity2")->currentText().isEmpty());
    EXPECT_EQ(test::child<QComboBox>(*w, "cmbCity")->count(), 1);
    EXPECT_EQ(test::child<QComboBox>(*w, "cmbCity")->itemText(0), QStringLiteral("Pune"));
}

TEST(MainWindowShell, EveryControlIsNamedForScreenReaders)
{
    test::TestContext t;
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    for (QWidget* child : w->findChildren<QWidget*>()) {
        // Leaves out labels, widgets that take no focus, those without a name and the toolkit's
        // inner parts, whose names start with "qt_".
        if (qobject_cast<QLabel*>(child) || !child->focusPolicy() || child->objectName().isEmpty() ||
            child->objectName().startsWith(QLatin1String("qt_")))
            continue;
        // Of what remains, only buttons, line edits, combo boxes and item views are held to the
        // rule; panels and other containers are not.
        if (!qobject_cast<QAbstractButton*>(child) && !qobject_cast<QLineEdit*>(child) &&
            !qobject_cast<QComboBox*>(child) && !qobject_cast<QAbstractItemView*>(child))
            continue;
        if (child->parent() && qobject_cast<QComboBox*>(child->parent()))
            continue; // a combo box's own line edit
        // Any one of three is enough: an accessible name, a tool tip or, for a button, its own
        // text.
        EXPECT_FALSE(
            child->accessibleName().isEmpty() && child->toolTip().isEmpty() &&
            !(qobject_cast<QAbstractButton*>(child) && !qobject_cast<QAbstractButton*>(child)->text().isEmpty()))
            << child->objectName().toStdString();
    }
}

// What a screen reader is told, read through the accessibility interfaces.
QString accessibleText(QObject* object, QAccessible::Text which)
{
    // The query gives null for an object without an interface. The marker text then turns up in
    // the failed comparison, where a null pointer would have ended the whole run.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(which) : QStringLiteral("<no interface>");
}

// Every label that shows a value keeps its caption as its name and gives
// its value as its value and description.
TEST(ScreenReader, ValueLabelsSayTheirValue)
{
    test::TestContext t;
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    auto* bar = w->findChild<send::RunBar*>();
    auto* status = w->findChild<views::StatusBar*>();
    auto* smtp = w->findChild<compose::SmtpPanel*>();
    auto* contacts = w->findChild<contacts::ContactPanel*>();
    // The lambdas below use these pointers unchecked, so a panel that was not found has to stop
    // the test here.
    ASSERT_TRUE(bar && status && smtp && contacts);
    // Each case fills its label through the panel's own method and names the caption and value to
    // be read back. The lambdas hold the local pointers by reference and are run within this test
    // only.
    const struct {
        const char* label;
        const char* name;
        std::function<void()> show;
        const char* value;
    } cases[] = {
        {"tLimit", "Limit", [&] { bar->showDayFigures(u"250"_s, u"12"_s, u"238"_s); }, "250"},
        {"tSent", "Sent", [&] { bar->showDayFigures(u"250"_s, u"12"_s, u"238"_s); }, "12"},
        {"tPending", "Pending", [&] { bar->showDayFigures(u"250"_s, u"12"_s, u"238"_s); }, "238"},
        {"Label16", "Send status", [&] { bar->setRunText(u"Message not delivered..."_s); }, "Message not delivered..."},
        {"textStatus", "Status bar", [&] { status->setStatusText(u"Connecting 127.0.0.1 ..."_s); },
         "Connecting 127.0.0.1 ..."},
        {"uSerLog", "Totals",
         [&] {
             status->showCounters({u"Total 7"_s, u"Admin 3"_s, u"2"_s});
         },
         "Total 7"},
        {"uSerLogU", "Totals of the user",
         [&] {
             status->showCounters({u"Total 7"_s, u"Admin 3"_s, u"2"_s});
         },
         "Admin 3"},
        {"lblTs", "Start Time", [&] { smtp->setStartTime(u"10:30:00"_s); }, "10:30:00"},
        {"lblTe", "End Time", [&] { smtp->setEndTime(u"10:31:05"_s); }, "10:31:05"},
        {"lblCounter", "Counter", [&] { contacts->showTodayCounter(u"Today: 5"_s); }, "Today: 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto* label = test::child<QLabel>(*w, c.label);
        // Runs before the three reads, so they see the value just shown and not the one the window
        // started with.
        c.show();
        EXPECT_EQ(accessibleText(label, QAccessible::Name), QLatin1String(c.name));
        EXPECT_EQ(accessibleText(label, QAccessible::Value), QLatin1String(c.value));
        EXPECT_EQ(accessibleText(label, QAccessible::Description), QLatin1String(c.value));
    }
}

// A run's count, pace and time left are labels of their own, each named by
// its figure (so the name-change event carries it), and the count fits a
// large run. (The events themselves reach no one on the offscreen platform.)
TEST(ScreenReader, RunFiguresAreNamedByTheirValue)
{
    test::TestContext t;
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    // isVisible() below is true only when the window itself is shown.
    w->show();
    auto* bar = w->findChild<send::RunBar*>();
    ASSERT_TRUE(bar);
    bar->showRunFigures(QStringLiteral("1097 of 2975"), QStringLiteral("12 a minute"), QStringLiteral("1:23 left"));
    const std::pair<const char*, const char*> figures[] = {
        {"lblRunCount", "1097 of 2975"}, {"lblRunPace", "12 a minute"}, {"lblRunLeft", "1:23 left"}};
    for (const auto& [name, text] : figures) {
        SCOPED_TRACE(name);
        auto* label = test::child<QLabel>(*w, name);
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(label->text(), QLatin1String(text));
        EXPECT_EQ(accessibleText(label, QAccessible::Name), QLatin1String(text));
        // The label must be at least as wide as its text drawn in its own font, or the figure
        // would be cut.
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
    }
    // The progress bar repeats the count as its description, so the number is also there for
    // someone who lands on the bar.
    EXPECT_EQ(accessibleText(test::child<QProgressBar>(*w, "ProgressBar1"), QAccessible::Description),
              QStringLiteral("1097 of 2975"));

    // Empty figures take the value away, and the label falls back to its caption as its name.
    bar->showRunFigures(QString(), QString(), QString());
    EXPECT_EQ(accessibleText(test::child<QLabel>(*w, "lblRunLeft"), QAccessible::Name), QStringLiteral("Time left"));
}

// Boxes are announced by their label, also once they hold text; the two
// Cancel buttons are told apart; the alert line announces each new text.
TEST(ScreenReader, BoxesButtonsAndTheAlertLine)
{
    test::TestContext t;
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    // The boxes are filled before their names are read, so a name taken from the content would be
    // noticed: cmbTemplate would be called "Press" and not "Template".
    test::child<QComboBox>(*w, "cmbUser2")->setCurrentText(QStringLiteral("Admin"));
    test::child<QComboBox>(*w, "cmbTemplate")->setCurrentText(QStringLiteral("Press"));
    const std::pair<const char*, const char*> named[] = {
        {"cmbUser2", "User filter"},
        {"cmbTemplate", "Template"},
        {"cmbCategory", "Catagory"},
        {"cmbCity", "State/City"},
        {"txtTo", "To"},
        {"lstCharset", "Encoding"},
    };
    // Looked up as plain widgets, since combo boxes and line edits are mixed in the list.
    for (const auto& [box, name] : named)
        EXPECT_EQ(accessibleText(w->findChild<QWidget*>(QLatin1String(box)), QAccessible::Name), QLatin1String(name))
            << box;
    for (QComboBox* box : w->findChildren<QComboBox*>())
        EXPECT_FALSE(box->accessibleName().isEmpty()) << box->objectName().toStdString();

    // Collects the names met so far; insert() reports false for a name already in the set, which
    // means two buttons sound alike.
    std::set<QString> names;
    for (QAbstractButton* button : w->findChildren<QAbstractButton*>()) {
        if (!button->focusPolicy() || button->objectName().isEmpty() ||
            button->objectName().startsWith(QLatin1String("qt_")) || qobject_cast<QTabBar*>(button->parent()))
            continue; // the toolkit's own buttons
        const QString name = accessibleText(button, QAccessible::Name);
        EXPECT_TRUE(names.insert(name).second) << "two buttons named " << name.toStdString();
    }
    // The two are compared directly as well, because the loop above passes over a button that
    // takes no focus.
    EXPECT_NE(accessibleText(test::child<QPushButton>(*w, "cmdCancel"), QAccessible::Name),
              accessibleText(test::child<QToolButton>(*w, "BtnCancel"), QAccessible::Name));

    auto* alert = test::child<QLabel>(*w, "lblAlert");
    EXPECT_EQ(accessibleText(alert, QAccessible::Name), QStringLiteral("Alert"));
    // A text that is not an address makes the save write its complaint into the alert line, which
    // is how the test gets an alert to read.
    test::child<QLineEdit>(*w, "txtEmail")->setText(QStringLiteral("not an address"));
    test::child<QPushButton>(*w, "cmdSave")->click();
    ASSERT_FALSE(alert->text().isEmpty());
    // The name is the caption only while the line is empty; with an alert in it, the text itself
    // becomes the name.
    EXPECT_EQ(accessibleText(alert, QAccessible::Name), alert->text());
}

TEST(ScreenReader, LoginWindowIsADialog)
{
    test::TestContext t;
    app::LoginWindow login(*t.ctx);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&login);
    // Checked first, because the lines below call through this pointer.
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::Dialog);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Login"));
}

// A screen reader's press of "Save the user and template" returns at once;
// the save asks its questions afterwards, from the event loop.
TEST(ScreenReader, SavePressDoesNotWaitForTheDialog)
{
    test::TestContext t;
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(test::child<QToolButton>(*w, "cmdUpdate"));
    ASSERT_TRUE(iface && iface->actionInterface());
    // Presses the button as assistive software does, through the action interface rather than by a
    // mouse click.
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(t.dialogs.shown.empty()) << "the press waited for the save";
    // Delivers the calls queued so far and nothing else. The save runs here and, as no template is
    // chosen, ends with the message checked next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_EQ(t.dialogs.lastText(), QStringLiteral("Please Enter / Select Template!"));
}

TEST(MainWindowShell, CloseShutsTheConnection)
{
    test::TestContext t;
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    QSignalSpy unloaded(w.get(), &app::MainWindow::unloaded);
    test::child<QPushButton>(*w, "cmdClose")->click();
    // The signal has to come once: the close must not report itself twice on its way out.
    EXPECT_EQ(unloaded.count(), 1);
    EXPECT_FALSE(t.database.db().isOpen());
}

// The window as it looks on a screen of 1366x768: the program's own style
// sheet, a window of the whole screen but its title bar and task bar.
struct LaptopScreen : ::testing::Test {
    // Done before a test opens a window, so the window is laid out with the style sheet from the
    // start.
    LaptopScreen() { widgets::applyLook(); }
    // The style sheet belongs to the whole application and would change the sizes seen by later
    // tests.
    ~LaptopScreen() override { qApp->setStyleSheet(QString()); }
    test::TestContext t;
    QTemporaryDir dir;
    // Gives an administrator's window with its grids already filled. The caller owns it and
    // decides when it closes.
    std::unique_ptr<app::MainWindow> open()
    {
        auto w = test::openMainWindow(t, QStringLiteral("Admin"));
        w->mailbox().reloadGrids();
        return w;
    }
};

TEST_F(LaptopScreen, TheMessageAndTheListsGetRoomToWork)
{
    // Far more contacts than fit in view, so the grid is measured as a full list.
    for (int i = 0; i < 60; ++i)
        t.database.addContact(QStringLiteral("customer%1@example.com").arg(i), QStringLiteral("ravi"));
    auto w = open();
    w->resize(1366, 740);
    // A resize may take effect later, so the test waits until the window really has the size
    // before it measures.
    ASSERT_TRUE(test::eventually([&w] { return w->size() == QSize(1366, 740); }));
    auto* fg = test::child<widgets::GridView>(*w, "fg");
    // Whole rows only, by integer division: a viewport of 200 with rows of 24 would count as 8.
    const int rowsShown = fg->viewport()->height() / fg->verticalHeader()->defaultSectionSize();
    EXPECT_GE(rowsShown, kInboxRows);
    EXPECT_GE(test::child<widgets::HtmlEditor>(*w, "htmlEditor")->viewport()->height(), kBodyHeight);
    // The address column takes the width the others leave.
    const QHeaderView* header = fg->horizontalHeader();
    EXPECT_GT(header->sectionSize(1), 2 * header->sectionSize(5));
    EXPECT_LE(header->sectionSize(5), 80) << "the status column holds \"SEND\" at most";

    // The contact buttons stay where they are when the alert comes and goes.
    auto* save = test::child<QPushButton>(*w, "cmdSave");
    const int before = save->mapTo(w.get(), QPoint()).y();
    // This address is among the contacts stored above, so the search has something to report and
    // the alert line gets a text.
    test::child<QLineEdit>(*w, "txtEmail")->setText(QStringLiteral("customer1@example.com"));
    test::child<QPushButton>(*w, "cmdSearch")->click();
    auto* alert = test::child<QLabel>(*w, "lblAlert");
    ASSERT_TRUE(test::eventually([alert] { return !alert->text().isEmpty() && alert->isVisible(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); // the alert takes its room
    // Compared after the layout request has been handled; earlier the button could not have moved
    // yet and the check would pass for nothing.
    EXPECT_EQ(save->mapTo(w.get(), QPoint()).y(), before);
    // The whole text shows: no line of it is cut.
    EXPECT_GE(alert->height(), alert->heightForWidth(alert->width()));
}

// What the panels keep at 1366x768 and maximised on 1920x1080: every control
// of the SMTP page whole, the contact buttons in place when a row's send
// history shows, the address column as wide as its addresses and no wider.
TEST_F(LaptopScreen, PanelsKeepTheirLayout)
{
    // The width of this address, in the grid's own font, is what the address column must reach.
    const QString longest = QStringLiteral("a.rather.long.address.of.someone@example.com");
    t.database.addContact(longest, QStringLiteral("Admin"));
    t.database.addContact(QStringLiteral("f1@x.com"), QStringLiteral("Admin"), QStringLiteral("General"),
                          QStringLiteral("SEND"), QStringLiteral("F"));
    // One refusal, filled in once and then stored repeatedly with another code each time.
    store::SendLogEntry refused;
    refused.at = QDateTime::currentDateTimeUtc();
    refused.user = QStringLiteral("Admin");
    refused.address = QStringLiteral("f1@x.com");
    refused.outcome = QLatin1String(store::SendLogOutcome::Refused);
    // Twelve entries with the codes 550 to 561 make a history much longer than the three lines it
    // is allowed to take.
    for (int i = 0; i < 12; ++i) {
        refused.code = 550 + i;
        refused.reply = QStringLiteral("5.1.1 No such user here, nor anywhere else on this server");
        test::must(store::appendSendLog(t.database.db(), refused));
    }
    auto w = open();
    auto* fg = test::child<widgets::GridView>(*w, "fg");
    const QHeaderView* header = fg->horizontalHeader();
    for (const QSize size : {QSize(1366, 740), QSize(1920, 1040)}) {
        w->resize(size);
        ASSERT_TRUE(test::eventually([&] { return w->size() == size; }));
        // Reloaded after the resize, so the column widths checked below belong to the new window
        // size.
        w->mailbox().reloadGrids();
        const int address = header->sectionSize(views::kAddressColumn);
        EXPECT_GE(address, fg->fontMetrics().horizontalAdvance(longest)) << size.width();
        // The upper limit is fifty letters "n" in the same font, so on the wide screen the spare
        // room must go elsewhere.
        EXPECT_LE(address, fg->fontMetrics().horizontalAdvance(QString(50, QLatin1Char('n')))) << size.width();
        const int last = header->count() - 1;
        EXPECT_GE(header->sectionSize(last), fg->fontMetrics().horizontalAdvance(u"Last Name"_s)) << size.width();
        // The length is the sum of all columns; one pixel of tolerance is left at the right edge.
        EXPECT_GE(header->length(), fg->viewport()->width() - 1) << "the last column takes what is left";
    }

    // The loop ended at the large size, and the checks from here on are about the small screen.
    w->resize(1366, 740);
    ASSERT_TRUE(test::eventually([&] { return w->size() == QSize(1366, 740); }));
    // The page must be the current one, because controls on a hidden tab do not count as visible
    // and need not have been laid out.
    test::child<QTabWidget>(*w, "tabSide")->setCurrentIndex(1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto* smtp = test::child<QWidget>(*w, "Frame1");
    // The viewport is the part of the scroll area that can be seen, so a control inside it needs
    // no scrolling.
    QWidget* page = test::child<QScrollArea>(*w, "scrollSmtp")->viewport();
    for (QWidget* control : smtp->findChildren<QWidget*>()) {
        // Only visible buttons, line edits and labels are measured; containers and hidden controls
        // are passed over.
        if (!control->isVisibleTo(smtp) || !(qobject_cast<QAbstractButton*>(control) ||
                                             qobject_cast<QLineEdit*>(control) || qobject_cast<QLabel*>(control)))
            continue;
        // The same control is measured against two frames: here against the panel, to see that it
        // is not cut off, and below against the viewport, to see that it is in sight.
        const QRect inPanel(control->mapTo(smtp, QPoint()), control->size());
        EXPECT_TRUE(smtp->rect().contains(inPanel)) << control->objectName().toStdString();
        const QRect shown(control->mapTo(page, QPoint()), control->size());
        EXPECT_TRUE(page->rect().contains(shown)) << control->objectName().toStdString() << " needs no scrolling";
        // A control can lie inside the panel and still be squashed, so its height is checked
        // against its own minimum.
        EXPECT_GE(control->height(), control->minimumSizeHint().height()) << control->objectName().toStdString();
    }
    // Start and end times stand in a labelled row of the form.
    for (const char* time : {"lblTs", "lblTe"}) {
        auto* form = smtp->findChild<QFormLayout*>(u"formSmtp"_s);
        QWidget* label = test::child<QWidget>(*w, time);
        bool inRow = false;
        for (int r = 0; r < form->rowCount() && !inRow; ++r) {
            QLayoutItem* field = form->itemAt(r, QFormLayout::FieldRole);
            // The label sits in a layout inside the field cell, so it is looked for there and not
            // as the field itself. The row counts only if it also has something in its caption
            // cell.
            inRow = field && field->layout() && field->layout()->indexOf(label) >= 0 &&
                    form->itemAt(r, QFormLayout::LabelRole) != nullptr;
        }
        EXPECT_TRUE(inRow) << time;
    }

    test::child<QTabWidget>(*w, "tabSide")->setCurrentIndex(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto* save = test::child<QPushButton>(*w, "cmdSave");
    auto* close = test::child<QPushButton>(*w, "cmdClose");
    auto* cancel = test::child<QPushButton>(*w, "cmdCancel");
    // y() is relative to the parent widget, so equal values mean the same row as long as both
    // buttons share a parent.
    EXPECT_EQ(close->y(), cancel->y()) << "Close stands in the row of Cancel";
    EXPECT_EQ(close->width(), save->width()) << "as wide as the other buttons";
    // Taken before the history shows; this and the mailbox position are what the later values are
    // held against.
    const int before = save->mapTo(w.get(), QPoint()).y();
    auto* mailbox = test::child<QWidget>(*w, "fg");
    const QPoint mailboxBefore = mailbox->mapTo(w.get(), QPoint());
    auto* removed = test::child<widgets::GridView>(*w, "fgRemoved");
    // The signal below carries no row, so the row has to be made current first. Column 1 is the
    // one searched for the address.
    removed->setRow(removed->findRow(u"f1@x.com"_s, 1));
    Q_EMIT removed->rowDoubleClicked();
    auto* history = test::child<QLabel>(*w, "lblHistory");
    ASSERT_TRUE(test::eventually([history] { return history->isVisible(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(save->mapTo(w.get(), QPoint()).y(), before);
    EXPECT_EQ(mailbox->mapTo(w.get(), QPoint()), mailboxBefore) << "nor does the rest of the window";
    // Twelve entries would need far more than three lines, so the area has to stay small and let
    // the rest be scrolled to.
    EXPECT_LE(test::child<QWidget>(*w, "scrollHistory")->height(), 3 * history->fontMetrics().lineSpacing());
}

// Stores a template with a known subject and body. It has to run before the window that is to use
// it opens, and once per context, since each has its own database.
void addPressTemplate(test::TestContext& t)
{
    test::must(t.database.db().exec(QStringLiteral("INSERT INTO template (mtemplate, fMySubject, MessageHtml) VALUES "
                                                   "('Press', 'Spring news', '<p>Hello</p>')")));
}

// After a restart the login offers the last user, and the same user finds the
// template, the From name and the Lists filters as they were; another user
// starts afresh.
TEST_F(LaptopScreen, WhereTheOperatorLeftOffIsBackAfterARestart)
{
    const QString ini = dir.filePath(QStringLiteral("Sollerin.ini"));
    // Each start is a context of its own, with the same settings file.
    const auto start = [&ini](test::TestContext& c) {
        // The path and the rows are set before any window opens, because a window reads them when
        // it is built.
        c.settings.settingsFile = ini;
        c.database.addUser(QStringLiteral("ravi"), QStringLiteral("pw"));
        addPressTemplate(c);
    };
    start(t);
    {
        auto w = open();
        // Chosen through the panel rather than typed into the box, so that the template's subject
        // and body are loaded along with its name.
        w->findChild<compose::ComposePanel*>()->chooseTemplate(QStringLiteral("Press"));
        test::child<QLineEdit>(*w, "txtFromName")->setText(QStringLiteral("Ravi Sales"));
        test::child<QComboBox>(*w, "cmbCategory2")->setCurrentText(QStringLiteral("Retail"));
        test::child<QComboBox>(*w, "cmbCountry2")->setCurrentText(QStringLiteral("India"));
        // What the operator left is kept on closing, so the restart below depends on this call.
        w->close();
        EXPECT_TRUE(t.dialogs.shown.empty()) << "the template as it is stored: nothing to ask";
    }
    // The database of this context starts out new, so whatever comes back from the first session
    // can only have come through the settings path.
    test::TestContext next;
    start(next);
    {
        app::LoginWindow login(*next.ctx);
        // Read before anyone has logged in: the name comes from the session closed above.
        EXPECT_EQ(test::child<QComboBox>(login, "mLoginuser")->currentText(), QStringLiteral("Admin"));
    }
    {
        auto w = test::openMainWindow(next, QStringLiteral("Admin"));
        EXPECT_EQ(test::child<QComboBox>(*w, "cmbTemplate")->currentText(), QStringLiteral("Press"));
        // This box was not set by hand in the first session; its text follows from the template
        // being chosen again.
        EXPECT_EQ(test::child<QLineEdit>(*w, "txtSubject")->text(), QStringLiteral("Spring news"));
        EXPECT_EQ(test::child<QLineEdit>(*w, "txtFromName")->text(), QStringLiteral("Ravi Sales"));
        EXPECT_EQ(test::child<QComboBox>(*w, "cmbCategory2")->currentText(), QStringLiteral("Retail"));
        EXPECT_EQ(test::child<QComboBox>(*w, "cmbCountry2")->currentText(), QStringLiteral("India"));
        w->close();
    }
    test::TestContext other;
    start(other);
    // Same settings path, other user: Admin's template and filter must not show up here.
    auto w = test::openMainWindow(other, QStringLiteral("ravi"));
    EXPECT_TRUE(test::child<QComboBox>(*w, "cmbTemplate")->currentText().isEmpty());
    EXPECT_TRUE(test::child<QComboBox>(*w, "cmbCategory2")->currentText().isEmpty());
    // This makes ravi the last user, which the login window below has to offer in place of Admin.
    w->close();
    test::TestContext fourth;
    start(fourth);
    app::LoginWindow login(*fourth.ctx);
    EXPECT_EQ(test::child<QComboBox>(login, "mLoginuser")->currentText(), QStringLiteral("ravi"));
}

// Closing with a subject or body other than the chosen template's asks first:
// Cancel keeps the window, Save starts the save and keeps it, Discard closes.
TEST(MainWindowShell, ClosingWithUnsavedChangesAsksFirst)
{
    // One kind of change, the answers the question will get, and whether a question is expected at
    // all.
    struct Case {
        const char* what;
        std::function<void(app::MainWindow&)> change;
        std::vector<widgets::Dialogs::Answer> answers; // to the question, one per close
        bool asked;
    };
    // The unchanged case proves that the question is not asked every time. The other two change
    // subject and body separately, so that neither can go unnoticed behind the other.
    const Case cases[] = {
        {"unchanged", [](app::MainWindow&) {}, {}, false},
        {"subject changed",
         [](app::MainWindow& w) { test::child<QLineEdit>(w, "txtSubject")->setText(QStringLiteral("Summer news")); },
         {widgets::Dialogs::Answer::Cancel, widgets::Dialogs::Answer::Discard},
         true},
        {"body typed",
         [](app::MainWindow& w) {
             auto* editor = test::child<widgets::HtmlEditor>(w, "htmlEditor");
             editor->setFocus();
             // Typed as keys into the focused editor, so the change arrives as an operator's own
             // typing does.
             QTest::keyClicks(editor, QStringLiteral(" more"));
         },
         {widgets::Dialogs::Answer::Save, widgets::Dialogs::Answer::Discard},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TestContext t; // closing closes the database: each case starts afresh
        addPressTemplate(t);
        auto w = test::openMainWindow(t, QStringLiteral("Admin"));
        w->findChild<compose::ComposePanel*>()->chooseTemplate(QStringLiteral("Press"));
        c.change(*w);
        // Clears what the opening and the change may have recorded, so that the dialogs counted
        // below come from closing.
        t.dialogs.reset();
        // The answers are used up in order: the first close takes Cancel or Save, the second takes
        // Discard.
        t.dialogs.answers.assign(c.answers.begin(), c.answers.end());
        // The unchanged case skips this part, and its one and only close is the one at the end.
        if (c.asked) {
            w->close();
            ASSERT_EQ(t.dialogs.shown.size(), 1u);
            EXPECT_EQ(t.dialogs.shown[0].buttons, widgets::Dialogs::Buttons::SaveDiscardCancel);
            EXPECT_TRUE(t.dialogs.shown[0].text.contains(QStringLiteral("\"Press\"")))
                << t.dialogs.shown[0].text.toStdString();
            EXPECT_TRUE(w->isVisible()) << "the window stays";
            // A Save starts the save of the user and template: its password window, closed here.
            QString opened;
            // Set up beforehand, because the password window holds up the delivery of events below
            // in a loop of its own. The timer fires inside that loop, notes the window's name and
            // closes it, which lets the test go on.
            QTimer::singleShot(0, [&opened] {
                if (QWidget* modal = QApplication::activeModalWidget()) {
                    opened = modal->objectName();
                    modal->close();
                }
            });
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            // After Save the password window has been seen; after Cancel nothing may have opened,
            // so the name stays empty.
            EXPECT_EQ(opened,
                      c.answers[0] == widgets::Dialogs::Answer::Save ? QStringLiteral("frmPermission") : QString());
            // Forgets the first question only. The second answer is still waiting for the close
            // that follows.
            t.dialogs.shown.clear();
        }
        w->close();
        EXPECT_FALSE(w->isVisible());
        // One question again for a changed message, this time answered with Discard, and none for
        // an unchanged one.
        EXPECT_EQ(t.dialogs.shown.size(), c.asked ? 1u : 0u);
    }
}

// Each kind of file dialog opens where the last file of its kind came from,
// also after a restart, and one kind's folder is not another's.
TEST_F(LaptopScreen, FileDialogsOpenWhereTheLastFileCameFrom)
{
    const QString ini = dir.filePath(QStringLiteral("Sollerin.ini"));
    t.settings.settingsFile = ini;
    // Two folders apart from each other, so that a folder remembered for the wrong kind of file
    // would show.
    QTemporaryDir exports;
    QTemporaryDir attachments;
    QFile attachment(attachments.filePath(QStringLiteral("price list.pdf")));
    // The file is really written, so that the program finds something under the name the dialog
    // returns.
    ASSERT_TRUE(attachment.open(QIODevice::WriteOnly) && attachment.write("%PDF") > 0);
    attachment.close();
    {
        auto w = open();
        // What the next file dialog will answer; it has to be set before each click.
        t.dialogs.files = {exports.filePath(QStringLiteral("list.txt"))};
        test::child<QToolButton>(*w, "cmdTXT")->click();
        // The export goes on after the click returns, so the test waits for its end, up to ten
        // seconds, before it opens the next dialog.
        EXPECT_TRUE(QTest::qWaitFor([&w] { return !w->mailbox().exports().busy(); }, 10000));
        t.dialogs.files = {attachment.fileName()};
        test::child<QPushButton>(*w, "btnAdd")->click();
        // One folder per dialog, in the order they were opened: the export first, then the
        // attachment.
        ASSERT_EQ(t.dialogs.fileFolders.size(), 2u);
        EXPECT_FALSE(t.dialogs.fileFolders[0].startsWith(exports.path())) << "nothing kept yet";
        EXPECT_TRUE(t.dialogs.fileFolders[1].isEmpty()) << "the export's folder is not the attachments'";
        w->close();
    }
    test::TestContext next;
    next.settings.settingsFile = ini;
    auto w = test::openMainWindow(next, QStringLiteral("Admin"));
    // The dialog returns no file here, but the folder it was opened with is recorded all the same.
    test::child<QToolButton>(*w, "cmdTXT")->click(); // cancelled
    test::child<QPushButton>(*w, "btnAdd")->click();
    ASSERT_EQ(next.dialogs.fileFolders.size(), 2u);
    // Only the beginning is compared, which leaves room for a file name after the folder; the
    // attachment's folder below has to match exactly.
    EXPECT_TRUE(next.dialogs.fileFolders[0].startsWith(exports.path())) << next.dialogs.fileFolders[0].toStdString();
    EXPECT_EQ(next.dialogs.fileFolders[1], attachments.path());
}

TEST_F(LaptopScreen, SizeAndDividersSurviveARestart)
{
    const QString ini = dir.filePath(QStringLiteral("Sollerin.ini"));
    t.settings.settingsFile = ini;
    QList<int> right;
    QList<int> main;
    {
        auto w = open();
        w->resize(1200, 700);
        ASSERT_TRUE(test::eventually([&w] { return w->size() == QSize(1200, 700); }));
        auto* split = test::child<QSplitter>(*w, "splitRight");
        // What one pane gains the other loses, so the total stays as it was and the divider moves
        // by 120 pixels.
        split->setSizes({split->sizes()[0] + 120, split->sizes()[1] - 120});
        auto* side = test::child<QSplitter>(*w, "splitMain");
        side->setSizes({side->sizes()[0] + 60, side->sizes()[1] - 60});
        // Read back rather than computed, because a splitter may adjust what it is given, for
        // instance to a pane's minimum size.
        right = split->sizes();
        main = side->sizes();
        w->close(); // closing also closes the database: the next start is a context of its own
    }
    // The window's state goes into a file of its own beside the settings file, with "-window"
    // added to the name.
    const QString state = dir.filePath(QStringLiteral("Sollerin-window.ini"));
    ASSERT_TRUE(QFile::exists(state));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // No permission bit for the group or for others may be set; the mask drops the owner's bits
    // before the comparison.
    EXPECT_EQ(QFile::permissions(state) & others, QFileDevice::Permissions()) << "for its owner only";
    EXPECT_FALSE(QFile::exists(ini)) << "the settings file is left alone";

    test::TestContext next;
    next.settings.settingsFile = ini;
    auto w = test::openMainWindow(next, QStringLiteral("Admin"));
    // The size is awaited first, since the dividers can only match once the window is as wide and
    // high as before.
    EXPECT_TRUE(test::eventually([&w] { return w->size() == QSize(1200, 700); })) << w->width() << "x" << w->height();
    EXPECT_EQ(test::child<QSplitter>(*w, "splitRight")->sizes(), right);
    EXPECT_EQ(test::child<QSplitter>(*w, "splitMain")->sizes(), main);
    // The window goes before its state file is overwritten, so that it cannot touch the damaged
    // one.
    w.reset();

    // A damaged state file leaves the window as it would be without one.
    QFile damaged(state);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file can still be read as settings, but the values are no valid state, so it is the
    // restoring of them that has to cope.
    damaged.write("[window]\ngeometry=@ByteArray(garbage)\nsplitRight=@ByteArray(x)\n");
    damaged.close();
    test::TestContext third;
    third.settings.settingsFile = ini;
    w = test::openMainWindow(third, QStringLiteral("Admin"));
    auto* split = test::child<QSplitter>(*w, "splitRight");
    // A pane of size 0 would be collapsed or not laid out yet, so the test waits until both have
    // room.
    EXPECT_TRUE(test::eventually([split] { return split->sizes().size() == 2 && !split->sizes().contains(0); }));
    const QList<int> sizes = split->sizes();
    // Stops the test before the two indexed reads if a pane is missing.
    ASSERT_EQ(sizes.size(), 2);
    EXPECT_GT(sizes[0], 0);
    EXPECT_GT(sizes[1], 0);
}

} // namespace
