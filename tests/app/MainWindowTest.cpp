#include "app/MainWindow.h"
#include "support/Controls.h"
#include "support/TestEnv.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace sollerin;

namespace {

TEST(MainWindowShell, OrdinaryUserGetsLockedBoxes)
{
    test::TestContext t;
    t.database.addUser(QStringLiteral("ravi"), QStringLiteral("pw"));
    auto w = test::openMainWindow(t, QStringLiteral("ravi"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Sollerin"));
    EXPECT_EQ(test::child<QComboBox>(*w, "cmbUser2")->currentText(), QStringLiteral("ravi"));
    EXPECT_EQ(test::child<QComboBox>(*w, "cmbUser")->currentText(), QStringLiteral("ravi"));
    for (QWidget* locked : std::initializer_list<QWidget*>{
             test::child<QComboBox>(*w, "cmbUser2"), test::child<QComboBox>(*w, "cmbUser"),
             test::child<QLineEdit>(*w, "txtServer"), test::child<QLineEdit>(*w, "txtUsername"),
             test::child<QLineEdit>(*w, "txtPassword"), test::child<QLineEdit>(*w, "txtPort"),
             test::child<QLineEdit>(*w, "txtSendLimit"), test::child<QCheckBox>(*w, "chkSSL"),
             test::child<QToolButton>(*w, "cmdUpdate"), test::child<QPushButton>(*w, "cmdDelete")})
        EXPECT_FALSE(locked->isEnabled()) << locked->objectName().toStdString();
    EXPECT_TRUE(test::child<QCheckBox>(*w, "chkAuth")->isEnabled());
}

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
    const std::pair<QWidget*, QWidget*> chain[] = {
        {test::child<QLineEdit>(*w, "txtServer"), test::child<QLineEdit>(*w, "txtUsername")},
        {test::child<QLineEdit>(*w, "txtSendLimit"), test::child<QLineEdit>(*w, "txtFromName")},
        {test::child<QLineEdit>(*w, "txtCC"), test::child<QLineEdit>(*w, "textAttachments")},
        {test::child<QComboBox>(*w, "cmbCity"), test::child<QComboBox>(*w, "cmbCategory")},
        {test::child<QComboBox>(*w, "cmbCategory"), test::child<QLineEdit>(*w, "txtEmail")},
        {test::child<QLineEdit>(*w, "txtSubject"), test::child<QLineEdit>(*w, "txtCC")},
    };
    for (const auto& [from, to] : chain) {
        from->setFocus();
        QTest::keyClick(from, Qt::Key_Return);
        EXPECT_TRUE(to->hasFocus()) << from->objectName().toStdString() << " -> " << to->objectName().toStdString();
    }
}

TEST(MainWindowShell, FocusReloadsListsAndEmptiesThePartnerBox)
{
    test::TestContext t;
    t.database.addContact(QStringLiteral("a@x.com"), QStringLiteral("Admin"), QStringLiteral("General"), {},
                          QStringLiteral("N"), QDate(2026, 12, 16), {}, QStringLiteral("India"),
                          QStringLiteral("Pune"));
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    test::child<QComboBox>(*w, "cmbcity2")->setCurrentText(QStringLiteral("typed"));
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
        if (qobject_cast<QLabel*>(child) || !child->focusPolicy() || child->objectName().isEmpty() ||
            child->objectName().startsWith(QLatin1String("qt_")))
            continue;
        if (!qobject_cast<QAbstractButton*>(child) && !qobject_cast<QLineEdit*>(child) &&
            !qobject_cast<QComboBox*>(child) && !qobject_cast<QAbstractItemView*>(child))
            continue;
        if (child->parent() && qobject_cast<QComboBox*>(child->parent()))
            continue; // a combo box's own line edit
        EXPECT_FALSE(
            child->accessibleName().isEmpty() && child->toolTip().isEmpty() &&
            !(qobject_cast<QAbstractButton*>(child) && !qobject_cast<QAbstractButton*>(child)->text().isEmpty()))
            << child->objectName().toStdString();
    }
}

TEST(MainWindowShell, CloseShutsTheConnection)
{
    test::TestContext t;
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    QSignalSpy unloaded(w.get(), &app::MainWindow::unloaded);
    test::child<QPushButton>(*w, "cmdClose")->click();
    EXPECT_EQ(unloaded.count(), 1);
    EXPECT_FALSE(t.database.db().isOpen());
}

} // namespace
