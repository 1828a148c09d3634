#include "app/MainWindow.h"
#include "support/TestEnv.h"
#include "ui_frmBrimtack.h"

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
    auto& ui = w->ui();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Sollerin"));
    EXPECT_EQ(ui.cmbUser2->currentText(), QStringLiteral("ravi"));
    EXPECT_EQ(ui.cmbUser->currentText(), QStringLiteral("ravi"));
    for (QWidget* locked :
         std::initializer_list<QWidget*>{ui.cmbUser2, ui.cmbUser, ui.txtServer, ui.txtUsername, ui.txtPassword,
                                         ui.txtPort, ui.txtSendLimit, ui.chkSSL, ui.cmdUpdate, ui.cmdDelete})
        EXPECT_FALSE(locked->isEnabled()) << locked->objectName().toStdString();
    EXPECT_TRUE(ui.chkAuth->isEnabled());
}

TEST(MainWindowShell, AdminKeepsEverythingEnabled)
{
    test::TestContext t;
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    for (QWidget* open : std::initializer_list<QWidget*>{w->ui().cmbUser2, w->ui().cmbUser, w->ui().txtServer,
                                                         w->ui().cmdUpdate, w->ui().cmdDelete})
        EXPECT_TRUE(open->isEnabled()) << open->objectName().toStdString();
}

TEST(MainWindowShell, EnterMovesAlongTheChain)
{
    test::TestContext t;
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    auto& ui = w->ui();
    const std::pair<QWidget*, QWidget*> chain[] = {
        {ui.txtServer, ui.txtUsername}, {ui.txtSendLimit, ui.txtFromName}, {ui.txtCC, ui.textAttachments},
        {ui.cmbCity, ui.cmbCategory},   {ui.cmbCategory, ui.txtEmail},     {ui.txtSubject, ui.txtCC},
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
    auto& ui = w->ui();
    ui.cmbcity2->setCurrentText(QStringLiteral("typed"));
    ui.cmbCity->setFocus();
    EXPECT_TRUE(ui.cmbcity2->currentText().isEmpty());
    EXPECT_EQ(ui.cmbCity->count(), 1);
    EXPECT_EQ(ui.cmbCity->itemText(0), QStringLiteral("Pune"));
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
    w->ui().cmdClose->click();
    EXPECT_EQ(unloaded.count(), 1);
    EXPECT_FALSE(t.database.db().isOpen());
}

} // namespace
