#pragma once
// The "Login" window: a known user name and that account's password open the
// main window.

#include "context/AppContext.h"

#include <QWidget>

#include <memory>

namespace Ui {
class mLogin;
}

namespace sollerin::app {

class LoginWindow : public QWidget {
    Q_OBJECT
public:
    explicit LoginWindow(context::AppContext& ctx, QWidget* parent = nullptr);
    ~LoginWindow() override;

    QString userName() const;
    // Types the name into the user box, as the operator would.
    void setUserName(const QString& name);

    void loadUsers();
    void checkUserName();
    void checkPassword(bool byEnter);
    void login();

Q_SIGNALS:
    // Emitted while the login window is still open: the main window reads the
    // user name from it while it loads; the login window closes afterwards.
    void loginAccepted();

private:
    void clearPassword();
    void askForValidUser();

    context::AppContext& ctx_;
    std::unique_ptr<Ui::mLogin> ui_;
};

} // namespace sollerin::app
