/*
 * Asks for a user name and a password and emits loginAccepted once the store accepts the pair.
 * Hooks on the two boxes drive the checks: entering the name box reloads its list, leaving it
 * looks the name up, and leaving the password box or pressing Enter there tests the password.
 * login() is the one way to the signal, and it tests the password itself whatever the earlier
 * checks found.
 */
#include "app/LoginWindow.h"

#include "context/WindowState.h"

#include "store/Accounts.h"
#include "widgets/Accessibility.h"
#include "widgets/WidgetHooks.h"
#include "store/Lookups.h"
#include "ui_mLogin.h"

#include <QAccessibleWidget>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>

namespace sollerin::app {

using widgets::Dialogs;

namespace {

// Screen readers are told the login window is a dialog, as it behaves.
QAccessibleInterface* loginAccessible(const QString& className, QObject* object)
{
    // Qt asks a factory about the class names of many objects; null leaves the others to the
    // remaining factories. The widget test comes before the static_cast that relies on it.
    if (className != QLatin1String(LoginWindow::staticMetaObject.className()) || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Dialog);
}

} // namespace

LoginWindow::LoginWindow(context::AppContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), ui_(std::make_unique<Ui::mLogin>())
{
    // The static's initialiser runs once in the process, so a second login window does not install
    // the factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(loginAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    widgets::installAccessibleInterfaces();
    ui_->setupUi(this);
    // close() just hides the window; its owner deletes it, and userName() can still be read until
    // then.
    setAttribute(Qt::WA_DeleteOnClose, false);
    QFont title = ui_->lblWelcome->font();
    title.setPointSizeF(title.pointSizeF() * 1.6);
    title.setBold(true);
    ui_->lblWelcome->setFont(title);
    ui_->mLoginuser->setCurrentText(QString());
    ui_->txtPassword->clear();
    ui_->cmdLogin->setEnabled(false);
    ui_->cmdLogin->setAutoDefault(true);
    // The account is the name as typed, or as picked from the list. The box
    // completes a name only where the typed letters match it exactly: a
    // completion that ignored letter case would turn "admin" into "Admin" on
    // Enter or on leaving the box, and so change who logs in.
    ui_->mLoginuser->completer()->setCaseSensitivity(Qt::CaseSensitive);

    widgets::onFocusIn(ui_->mLoginuser, [this] { loadUsers(); });
    widgets::onFocusOut(ui_->mLoginuser, [this] { checkUserName(); });
    widgets::onKeyPress(ui_->mLoginuser, [this](QKeyEvent* e) {
        if (widgets::keyCode(e) != widgets::kEnterKey)
            return false;
        // Moving the focus leaves the name box, and that runs checkUserName(). With an empty box
        // Enter is swallowed and the focus stays.
        if (!ui_->mLoginuser->currentText().isEmpty())
            ui_->txtPassword->setFocus(Qt::TabFocusReason);
        return true;
    });
    widgets::onKeyPress(ui_->txtPassword, [this](QKeyEvent* e) {
        if (widgets::keyCode(e) != widgets::kEnterKey)
            return false;
        checkPassword(true);
        return true;
    });
    widgets::onFocusOut(ui_->txtPassword, [this] { checkPassword(false); });
    connect(ui_->cmdLogin, &QPushButton::clicked, this, &LoginWindow::login);

    // The user who logged in last is offered, the password asked next.
    const QString last = context::WindowState(ctx_.settings).text(context::kLastUserKey);
    // A remembered name that is no longer in the database is not offered. When it is, the name box
    // is passed over without its check, so the button stays disabled until a password is accepted.
    if (!last.isEmpty() && !store::findUserName(ctx_.db, last).isEmpty()) {
        ui_->mLoginuser->setCurrentText(last);
        ui_->txtPassword->setFocus(Qt::OtherFocusReason);
    }
}

LoginWindow::~LoginWindow() = default;

QString LoginWindow::userName() const
{
    return ui_->mLoginuser->currentText();
}

void LoginWindow::setUserName(const QString& name)
{
    ui_->mLoginuser->setCurrentText(name);
}

void LoginWindow::loadUsers()
{
    ui_->mLoginuser->clear();
    // A list that cannot be read counts as empty. Filling an empty box makes Qt select its first
    // entry, so the text is blanked afterwards; otherwise that user would seem to have been
    // chosen.
    ui_->mLoginuser->addItems(store::loadLookup(ctx_.db, store::Lookup::LoginUser).valueOr({}));
    ui_->mLoginuser->setCurrentText(QString());
}

void LoginWindow::checkUserName()
{
    if (store::findUserName(ctx_.db, userName()).isEmpty()) {
        ctx_.dialogs.message(this, QStringLiteral("User Name does not exist, Please select a valid user name"),
                             context::kProgramTitle, Dialogs::Icon::Information);
        ui_->mLoginuser->setCurrentText(QString());
        ui_->mLoginuser->setFocus(Qt::OtherFocusReason);
        return;
    }
    ui_->cmdLogin->setEnabled(true);
    ui_->txtPassword->setFocus(Qt::OtherFocusReason);
}

void LoginWindow::checkPassword(bool byEnter)
{
    // Passing through an empty password box says nothing, so the operator can go back to the name.
    if (ui_->txtPassword->text().isEmpty())
        return;
    switch (store::checkPassword(ctx_.db, userName(), ui_->txtPassword->text())) {
    case store::PasswordVerdict::Accepted:
        ui_->cmdLogin->setEnabled(true);
        // Enter with the right password logs in; leaving the box only arms the button.
        if (byEnter)
            login();
        return;
    case store::PasswordVerdict::WrongPassword:
        // No message here, unlike in login(): the box is emptied and takes the focus back, also
        // when the operator was just leaving it.
        clearPassword();
        return;
    case store::PasswordVerdict::UnknownUser:
        askForValidUser();
        return;
    }
}

void LoginWindow::clearPassword()
{
    ui_->txtPassword->clear();
    ui_->txtPassword->setFocus(Qt::OtherFocusReason);
}

void LoginWindow::askForValidUser()
{
    ctx_.dialogs.message(this, QStringLiteral("Please Select Valid user name and try again."), context::kProgramTitle,
                         Dialogs::Icon::Information);
    ui_->mLoginuser->setFocus(Qt::OtherFocusReason);
}

void LoginWindow::login()
{
    if (userName().isEmpty()) {
        ctx_.dialogs.message(this, QStringLiteral("Please Select the User Name"), context::kProgramTitle,
                             Dialogs::Icon::Information);
        return;
    }
    // Tested again because a known name alone enables the button, and either box may have changed
    // since the last check.
    switch (store::checkPassword(ctx_.db, userName(), ui_->txtPassword->text())) {
    case store::PasswordVerdict::Accepted:
        Q_EMIT loginAccepted();
        close();
        return;
    case store::PasswordVerdict::WrongPassword:
        ctx_.dialogs.message(this, QStringLiteral("Invalid Password, Please try again."), context::kProgramTitle,
                             Dialogs::Icon::Information);
        clearPassword();
        return;
    case store::PasswordVerdict::UnknownUser:
        askForValidUser();
        return;
    }
}

} // namespace sollerin::app
