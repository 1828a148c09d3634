// The window from the keyboard and through a screen reader: Tab walks the
// controls (out of the message body and the grids too), Ctrl+Tab turns the
// tabs, and what a screen reader reads and hears follows what is shown.
#include "app/MainWindow.h"
#include "contacts/ContactPanel.h"
#include "send/RunBar.h"
#include "views/MailboxPanel.h"
#include "support/Controls.h"
#include "support/TestEnv.h"

#include <QAccessible>
#include <QApplication>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

using namespace sollerin;

namespace {

QString nameOf(QWidget* w)
{
    if (!w)
        return QStringLiteral("<nothing>");
    // The tab bars have the toolkit's name: they are told by their tab widget.
    if (qobject_cast<QTabBar*>(w) && w->parentWidget())
        return w->parentWidget()->objectName() + QStringLiteral(".tabs");
    return w->objectName();
}

struct Keyboard : ::testing::Test {
    Keyboard()
    {
        // An inbox of many rows: a Tab that moved from cell to cell would stay in it.
        for (int i = 0; i < 40; ++i)
            t.database.addContact(QStringLiteral("customer%1@example.com").arg(i), QStringLiteral("ravi"));
        w = test::openMainWindow(t, QStringLiteral("Admin"));
        w->mailbox().reloadGrids();
    }
    // Presses the key on the control holding the focus, as the keyboard does.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : w.get(), key, modifiers);
    }
    test::TestContext t;
    std::unique_ptr<app::MainWindow> w;
};

TEST_F(Keyboard, TabWalksTheWindowAndShiftTabWalksBack)
{
    auto* editor = test::child<widgets::HtmlEditor>(*w, "htmlEditor");
    auto* start = test::child<QToolButton>(*w, "cmdSend");
    start->setFocus(Qt::TabFocusReason);
    const QString filter = QStringLiteral("cmbUser2");
    const QString mailboxTabs = QStringLiteral("tabGrids.tabs");
    std::vector<QString> walked{nameOf(QApplication::focusWidget())};
    constexpr int kBound = 80; // the window has about fifty stops
    while (walked.back() != mailboxTabs && int(walked.size()) < kBound) {
        press(Qt::Key_Tab);
        walked.push_back(nameOf(QApplication::focusWidget()));
    }
    const auto passed = [&walked](const QString& name) {
        return std::find(walked.begin(), walked.end(), name) != walked.end();
    };
    ASSERT_EQ(walked.back(), mailboxTabs)
        << "after " << walked.size() << " presses, at " << walked.back().toStdString();
    EXPECT_TRUE(passed(QStringLiteral("htmlEditor"))) << "Tab came through the message body";
    EXPECT_TRUE(passed(filter)) << "and reached the Lists filter";
    EXPECT_TRUE(editor->toPlainText().isEmpty()) << "Tab typed nothing into the body";

    // On into the inbox and out of it with one press each.
    press(Qt::Key_Tab);
    EXPECT_EQ(nameOf(QApplication::focusWidget()), QStringLiteral("fg"));
    press(Qt::Key_Tab);
    EXPECT_NE(nameOf(QApplication::focusWidget()), QStringLiteral("fg"));
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(nameOf(QApplication::focusWidget()), QStringLiteral("fg"));
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(nameOf(QApplication::focusWidget()), mailboxTabs);

    // Shift+Tab goes back the same way, stop by stop.
    for (auto back = walked.rbegin() + 1; back != walked.rend(); ++back) {
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_EQ(nameOf(QApplication::focusWidget()), *back);
    }
}

TEST_F(Keyboard, ArrowsMoveInsideTheGrid)
{
    auto* fg = test::child<widgets::GridView>(*w, "fg");
    fg->setFocus(Qt::TabFocusReason);
    fg->setRow(1);
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(fg->row(), 3);
    press(Qt::Key_Up);
    EXPECT_EQ(fg->row(), 2);
    EXPECT_TRUE(fg->hasFocus());
}

TEST_F(Keyboard, CtrlTabTurnsTheTabs)
{
    auto* mailboxes = test::child<QTabWidget>(*w, "tabGrids");
    auto* side = test::child<QTabWidget>(*w, "tabSide");
    ASSERT_EQ(mailboxes->currentIndex(), 0);
    ASSERT_EQ(side->currentIndex(), 0);

    // From the message body, which is in no tab: the mailboxes' tabs, round.
    test::child<widgets::HtmlEditor>(*w, "htmlEditor")->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(mailboxes->currentIndex(), 1);
    press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(mailboxes->currentIndex(), mailboxes->count() - 1);
    EXPECT_TRUE(test::child<widgets::HtmlEditor>(*w, "htmlEditor")->toPlainText().isEmpty());

    // From the inbox grid, the same; from the contact page, its own tabs.
    mailboxes->setCurrentIndex(0);
    test::child<widgets::GridView>(*w, "fg")->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(mailboxes->currentIndex(), 1);
    test::child<QLineEdit>(*w, "txtEmail")->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(side->currentIndex(), 1);
    EXPECT_EQ(mailboxes->currentIndex(), 1);
}

// What the accessibility layer sends, as a screen reader would hear it.
struct Heard {
    QObject* object;
    QAccessible::Event type;
    QString text;
};
std::vector<Heard> heard;

void listen(QAccessibleEvent* event)
{
    QString text;
    if (event->type() == QAccessible::TextUpdated)
        text = static_cast<QAccessibleTextUpdateEvent*>(event)->textInserted();
    else if (event->type() == QAccessible::ValueChanged)
        text = static_cast<QAccessibleValueChangeEvent*>(event)->value().toString();
    else if (QAccessibleInterface* iface = event->accessibleInterface())
        text = iface->text(event->type() == QAccessible::NameChanged ? QAccessible::Name : QAccessible::Description);
    heard.push_back({event->object(), event->type(), text});
}

struct ScreenReader : ::testing::Test {
    ScreenReader()
    {
        t.database.addContact(QStringLiteral("known@example.com"), QStringLiteral("ravi"));
        w = test::openMainWindow(t, QStringLiteral("Admin"));
        QAccessible::installUpdateHandler(listen);
        heard.clear();
    }
    ~ScreenReader() override { QAccessible::installUpdateHandler(nullptr); }
    // Whether an event of that type about that object, saying `text`, was sent.
    static bool told(QObject* object, QAccessible::Event type, const QString& text)
    {
        return std::any_of(heard.begin(), heard.end(),
                           [&](const Heard& h) { return h.object == object && h.type == type && h.text == text; });
    }
    static QString read(QObject* object, QAccessible::Text which)
    {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
        return iface ? iface->text(which) : QStringLiteral("<no interface>");
    }
    // The whole text a screen reader reads through the text interface.
    static QString textOf(QObject* object)
    {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
        QAccessibleTextInterface* text = iface ? iface->textInterface() : nullptr;
        return text ? text->text(0, text->characterCount()) : QStringLiteral("<no text interface>");
    }
    send::RunBar& runBar() { return *w->findChild<send::RunBar*>(); }
    // Shows the invalid-address alert, then ticks Remove for a stored address.
    void alertThenRemove()
    {
        auto* email = test::child<QLineEdit>(*w, "txtEmail");
        email->setText(QStringLiteral("not an address"));
        test::child<QPushButton>(*w, "cmdSave")->click();
        ASSERT_EQ(test::child<QLabel>(*w, "lblAlert")->text(), QStringLiteral("Already Exist / Invalid Email ID."));
        auto* remove = test::child<QCheckBox>(*w, "chkRemove");
        remove->setFocus(Qt::TabFocusReason); // the address came from its row, not typed
        email->setText(QStringLiteral("known@example.com"));
        QTest::mouseClick(remove, Qt::LeftButton, Qt::NoModifier, remove->rect().center());
        ASSERT_TRUE(remove->isChecked());
    }
    test::TestContext t;
    std::unique_ptr<app::MainWindow> w;
};

TEST_F(ScreenReader, ValueLabelsReadTheirValue)
{
    runBar().showDayFigures(QStringLiteral("250"), QStringLiteral("12"), QStringLiteral("238"));
    const std::pair<const char*, const char*> figures[] = {{"tLimit", "250"}, {"tSent", "12"}, {"tPending", "238"}};
    for (const auto& [name, value] : figures) {
        SCOPED_TRACE(name);
        auto* label = test::child<QLabel>(*w, name);
        EXPECT_EQ(textOf(label), QLatin1String(value));
        EXPECT_EQ(read(label, QAccessible::Value), QLatin1String(value));
    }
    EXPECT_EQ(read(test::child<QLabel>(*w, "tSent"), QAccessible::Name), QStringLiteral("Sent"));

    // A run text too long for its label is read whole.
    const QString longText = QStringLiteral("Message was not delivered: the server closed the connection at once");
    runBar().setRunText(longText);
    auto* runText = test::child<QLabel>(*w, "Label16");
    EXPECT_NE(runText->text(), longText);
    EXPECT_EQ(textOf(runText), longText);
    EXPECT_EQ(read(runText, QAccessible::Name), QStringLiteral("Send status"));
}

TEST_F(ScreenReader, TheAlertLineSaysWhatItShows)
{
    alertThenRemove();
    auto* alert = test::child<QLabel>(*w, "lblAlert");
    ASSERT_EQ(alert->text().trimmed(), QStringLiteral("Completed Successfully..."));
    EXPECT_EQ(
        t.database.value(QStringLiteral("SELECT RemoveItem FROM EntryMaster WHERE EmailID = 'known@example.com'")),
        QStringLiteral("Y"));
    for (QAccessible::Text which : {QAccessible::Name, QAccessible::Value, QAccessible::Description})
        EXPECT_EQ(read(alert, which), alert->text()) << which;
    EXPECT_EQ(textOf(alert), alert->text());

    // Emptied, it takes its fixed name back.
    w->findChild<contacts::ContactPanel*>()->clearEntry();
    EXPECT_EQ(read(alert, QAccessible::Name), QStringLiteral("Alert"));
    EXPECT_EQ(textOf(alert), QString());
}

// The events reach a screen reader only where the platform has an
// accessibility bus (not offscreen): accessibility_bus.sh runs this test in
// a session with one, where it must not skip.
TEST_F(ScreenReader, ChangesAreAnnounced)
{
    if (!QAccessible::isActive()) {
        if (qEnvironmentVariableIsSet("SOLLERIN_ACCESSIBILITY_BUS"))
            FAIL() << "the accessibility bus is up, yet the window's accessibility is off";
        GTEST_SKIP() << "no accessibility bus on this platform";
    }
    runBar().showDayFigures(QStringLiteral("250"), QStringLiteral("12"), QStringLiteral("238"));
    auto* sent = test::child<QLabel>(*w, "tSent");
    EXPECT_TRUE(told(sent, QAccessible::TextUpdated, QStringLiteral("12")));
    EXPECT_TRUE(told(sent, QAccessible::ValueChanged, QStringLiteral("12")));
    // The same figure again is no news.
    heard.clear();
    runBar().showDayFigures(QStringLiteral("250"), QStringLiteral("12"), QStringLiteral("238"));
    EXPECT_FALSE(told(sent, QAccessible::TextUpdated, QStringLiteral("12")));

    alertThenRemove();
    auto* alert = test::child<QLabel>(*w, "lblAlert");
    EXPECT_TRUE(told(alert, QAccessible::NameChanged, QStringLiteral("Already Exist / Invalid Email ID.")));
    EXPECT_TRUE(told(alert, QAccessible::NameChanged, alert->text()));
    EXPECT_TRUE(told(alert, QAccessible::TextUpdated, alert->text()));
}

// Each box is named by its label; where two labels read alike, by its place.
TEST_F(ScreenReader, BoxesAreNamedByTheirLabels)
{
    test::child<QComboBox>(*w, "cmbUser")->setCurrentText(QStringLiteral("Admin"));
    const std::pair<const char*, const char*> named[] = {
        {"cmbUser", "User"},
        {"cmbUser2", "User filter"},
        {"cmbCountry", "Country"},
        {"cmbCountry2", "Country filter"},
        {"cmbCategory2", "Category filter"},
        {"cmbcity2", "City filter"},
        {"txtTo", "To"},
        {"fDate", "From date"},
        {"LDate", "To date"},
        {"lstCharset", "Encoding"},
        {"lstFonts", "Font"},
        {"lstSize", "Size"},
    };
    for (const auto& [box, name] : named)
        EXPECT_EQ(read(w->findChild<QWidget*>(QLatin1String(box)), QAccessible::Name), QLatin1String(name)) << box;
    EXPECT_EQ(read(test::child<QComboBox>(*w, "cmbUser"), QAccessible::Value), QStringLiteral("Admin"));

    // No two fields or boxes of the window share a name.
    std::map<QString, QString> seen;
    for (QWidget* field : w->findChildren<QWidget*>()) {
        if (!qobject_cast<QComboBox*>(field) && !qobject_cast<QLineEdit*>(field))
            continue;
        if (qobject_cast<QComboBox*>(field->parentWidget()))
            continue; // a combo box's own line edit
        const QString name = read(field, QAccessible::Name);
        const auto [at, fresh] = seen.emplace(name, field->objectName());
        EXPECT_TRUE(fresh) << field->objectName().toStdString() << " and " << at->second.toStdString() << " are both \""
                           << name.toStdString() << "\"";
    }
}

} // namespace
