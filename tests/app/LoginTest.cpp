/*
 * Drives the login window by focus changes, key presses and direct calls, and reads the outcome
 * from its controls, the dialogs recorded by the test context and the loginAccepted signal. The
 * fixture gives each test a fresh database with a user whose password is full of SQL marks and one
 * with an empty password, then an active window on it. A name is judged when focus leaves its box,
 * so the tests put focus there before they type and move it on afterwards. The last fixture test
 * carries the accepted name into the main window, and the AdminPassword tests call the store's
 * check directly, without a window.
 */
#include "store/Accounts.h"
#include "app/LoginWindow.h"
#include "app/MainWindow.h"
#include "support/Controls.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace sollerin;
using widgets::Dialogs;

namespace {

class Login : public ::testing::Test {
protected:
    // Declared before w, so the window is destroyed first and never outlives the context it was
    // built on.
    test::TestContext t;
    std::unique_ptr<app::LoginWindow> w;

    void SetUp() override
    {
        // The password holds a single quote, a double quote and an SQL comment mark, so a login
        // that pasted it into a statement unescaped would fail.
        t.database.addUser(QStringLiteral("ravi"), QStringLiteral("r'pw\"; --"));
        EXPECT_TRUE(t.database.db().exec(QStringLiteral("INSERT INTO user (username, pw) VALUES ('nopw', '')")));
        openLogin();
    }
    void openLogin()
    {
        // A second call replaces the window, so pointers and signal spies taken from the earlier
        // one must not be used afterwards.
        w = std::make_unique<app::LoginWindow>(*t.ctx);
        w->show();
        // The focus checks need this: hasFocus() is true only inside the active window.
        QApplication::setActiveWindow(w.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }
    // The window's controls, found by their objectNames.
    struct Controls {
        QComboBox* mLoginuser;
        QLineEdit* txtPassword;
        QPushButton* cmdLogin;
    };
    // Looks the controls up anew on each call, so the result always belongs to the window now in
    // w.
    Controls ui() const
    {
        return {test::child<QComboBox>(*w, "mLoginuser"), test::child<QLineEdit>(*w, "txtPassword"),
                test::child<QPushButton>(*w, "cmdLogin")};
    }
    void typeUser(const QString& name)
    {
        // Focus comes first, because the check under test runs when focus leaves this box.
        ui().mLoginuser->setFocus();
        ui().mLoginuser->setCurrentText(name);
    }
};

TEST_F(Login, LoadsWithEmptyBoxesAndDisabledButton)
{
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Login"));
    EXPECT_TRUE(ui().mLoginuser->currentText().isEmpty());
    EXPECT_FALSE(ui().cmdLogin->isEnabled());
    ui().mLoginuser->setFocus();
    // The count is taken after the box has gained focus. "Admin" comes with the test database and
    // the other two names from SetUp.
    EXPECT_EQ(ui().mLoginuser->count(), 3); // Admin, nopw, ravi
}

TEST_F(Login, UnknownOrEmptyUserNameIsRefusedOnLeavingTheBox)
{
    // An empty name, an unknown one, and one that would match every row if it were pasted into a
    // WHERE clause.
    for (const QString& name : {QString(), QStringLiteral("nobody"), QStringLiteral("' OR '1'='1")}) {
        // Each round counts its own dialogs, so the size of 1 below means one message per name.
        t.dialogs.reset();
        typeUser(name);
        ui().txtPassword->setFocus();
        ASSERT_EQ(t.dialogs.shown.size(), 1u) << name.toStdString();
        EXPECT_EQ(t.dialogs.lastText(), QStringLiteral("User Name does not exist, Please select a valid user name"));
        EXPECT_EQ(t.dialogs.shown.back().icon, Dialogs::Icon::Information);
        EXPECT_EQ(t.dialogs.shown.back().title, QStringLiteral("Sollerin"));
        EXPECT_TRUE(ui().mLoginuser->currentText().isEmpty());
        EXPECT_FALSE(ui().cmdLogin->isEnabled());
    }
}

TEST_F(Login, KnownUserFoundWithoutLetterCaseAndEnterWithRightPasswordLogsIn)
{
    QSignalSpy accepted(w.get(), &app::LoginWindow::loginAccepted);
    typeUser(QStringLiteral("RAVI"));
    QTest::keyClick(ui().mLoginuser, Qt::Key_Return);
    EXPECT_TRUE(ui().cmdLogin->isEnabled());
    EXPECT_TRUE(ui().txtPassword->hasFocus());
    QTest::keyClicks(ui().txtPassword, QStringLiteral("wrong"));
    QTest::keyClick(ui().txtPassword, Qt::Key_Return);
    EXPECT_TRUE(ui().txtPassword->text().isEmpty()); // emptied silently
    EXPECT_TRUE(t.dialogs.shown.empty());
    EXPECT_EQ(accepted.count(), 0);
    // Typing goes straight on, since the failed attempt has left the box empty.
    QTest::keyClicks(ui().txtPassword, QStringLiteral("r'pw\"; --"));
    QTest::keyClick(ui().txtPassword, Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 1);
}

TEST_F(Login, ButtonPathMessages)
{
    QSignalSpy accepted(w.get(), &app::LoginWindow::loginAccepted);
    // Called directly, as the button path, while no name has been entered yet.
    w->login();
    EXPECT_EQ(t.dialogs.lastText(), QStringLiteral("Please Select the User Name"));

    ui().mLoginuser->setCurrentText(QStringLiteral("ravi"));
    ui().txtPassword->setText(QStringLiteral("bad"));
    w->login();
    EXPECT_EQ(t.dialogs.lastText(), QStringLiteral("Invalid Password, Please try again."));
    EXPECT_TRUE(ui().txtPassword->text().isEmpty());

    // A user without a password logs in with an empty box through the button.
    ui().mLoginuser->setCurrentText(QStringLiteral("nopw"));
    // The failed attempt above emptied the password box, and that empty text is what matches the
    // stored ''.
    w->login();
    EXPECT_EQ(accepted.count(), 1);
}

TEST_F(Login, EnterInEmptyPasswordBoxDoesNothing)
{
    QSignalSpy accepted(w.get(), &app::LoginWindow::loginAccepted);
    ui().mLoginuser->setCurrentText(QStringLiteral("nopw"));
    ui().txtPassword->setFocus();
    // The same account gets in through login() with an empty box; the Enter key must not do that.
    QTest::keyClick(ui().txtPassword, Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 0);
}

// Completion may offer a name but never changes which account logs in: the
// account is the name as typed or as picked from the list, and only the name
// spelled exactly "Admin" opens the window of all users.
TEST_F(Login, TheNameTypedOrPickedIsTheAccountThatLogsIn)
{
    const QString admins = QStringLiteral("secret");
    const QString ravis = QStringLiteral("r'pw\"; --");
    struct Case {
        const char* typed;
        int downs; // names stepped down the list (Admin, nopw, ravi), from its first
        Qt::Key leave;
        const char* account;
        QString password;
    };
    // "Adm" is completed to "Admin" on Return, while "admin" and "ADMIN" match the stored account
    // yet keep their own spelling. In the last case two Down presses go from Admin past nopw to
    // ravi.
    const Case cases[] = {
        {"admin", 0, Qt::Key_Return, "admin", admins}, {"admin", 0, Qt::Key_Tab, "admin", admins},
        {"ADMIN", 0, Qt::Key_Return, "ADMIN", admins}, {"Adm", 0, Qt::Key_Return, "Admin", admins},
        {"Admin", 0, Qt::Key_Tab, "Admin", admins},    {"", 2, Qt::Key_Return, "ravi", ravis},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " -> " + c.account);
        openLogin();
        // Made after openLogin(), because it must listen to this round's window and not to the one
        // just replaced.
        QSignalSpy accepted(w.get(), &app::LoginWindow::loginAccepted);
        ui().mLoginuser->setFocus();
        QTest::keyClicks(ui().mLoginuser, QLatin1String(c.typed));
        for (int i = 0; i < c.downs; ++i)
            QTest::keyClick(ui().mLoginuser, Qt::Key_Down);
        QTest::keyClick(ui().mLoginuser, c.leave);
        EXPECT_EQ(ui().mLoginuser->currentText(), QLatin1String(c.account));
        ASSERT_TRUE(ui().txtPassword->hasFocus());
        QTest::keyClicks(ui().txtPassword, c.password);
        QTest::keyClick(ui().txtPassword, Qt::Key_Return);
        ASSERT_EQ(accepted.count(), 1);
        EXPECT_EQ(w->userName(), QLatin1String(c.account));

        // What the program opens for that name.
        auto main = test::openMainWindow(t, w->userName());
        // Compared with letter case, so "admin" logs in with Admin's password but still finds the
        // boxes locked.
        const bool admin = QLatin1String(c.account) == QLatin1String("Admin");
        EXPECT_EQ(test::child<QComboBox>(*main, "cmbUser2")->isEnabled(), admin);
        EXPECT_EQ(test::child<QPushButton>(*main, "cmdDelete")->isEnabled(), admin);
        EXPECT_EQ(test::child<QComboBox>(*main, "cmbUser")->currentText(), QLatin1String(c.account));
    }
}

TEST(AdminPassword, OnlyTheAccountSpelledAdminCounts)
{
    test::TestDb db;
    EXPECT_TRUE(store::adminPasswordCheck(db.db(), QStringLiteral("secret")));
    EXPECT_FALSE(store::adminPasswordCheck(db.db(), QStringLiteral("Secret")));
    // A user "admin" with another password does not stand in for "Admin".
    db.addUser(QStringLiteral("admin"), QStringLiteral("other"));
    // Only the added row has the password "other", so a lookup that ignored letter case could pass
    // here.
    EXPECT_FALSE(store::adminPasswordCheck(db.db(), QStringLiteral("other")));
    // Without an "Admin" row the check never passes.
    EXPECT_TRUE(db.db().exec(QStringLiteral("DELETE FROM user WHERE username = 'Admin' COLLATE BINARY")));
    // The binary comparison deleted just the exact spelling and "admin" is still stored, so a
    // missing row is not taken for an empty password.
    EXPECT_FALSE(store::adminPasswordCheck(db.db(), QString()));
    EXPECT_FALSE(store::adminPasswordCheck(db.db(), QStringLiteral("secret")));
}

TEST(AdminPassword, AdminWithoutPasswordPassesWithEmptyText)
{
    test::TestDb db;
    // This leaves NULL rather than '', and the check has to treat the two alike.
    EXPECT_TRUE(db.db().exec(QStringLiteral("UPDATE user SET pw = NULL")));
    EXPECT_TRUE(store::adminPasswordCheck(db.db(), QString()));
    EXPECT_FALSE(store::adminPasswordCheck(db.db(), QStringLiteral("x")));
}

} // namespace
