#pragma once
// Start of the program: settings, the database connection (offering to
// create a new database on a fresh install), the Printer table, the login
// window, and the main window after a login.

#include "context/AppContext.h"

#include <QObject>

#include <memory>

namespace sollerin::db {
class DatabaseLock;
}

namespace sollerin::app {

class LoginWindow;
class MainWindow;

class Application : public QObject {
    Q_OBJECT
public:
    Application(Settings settings, widgets::Dialogs& dialogs, const core::Clock& clock);
    ~Application() override;

    // Runs the start steps and shows the login window. False when the program must end.
    bool start();

    store::Db* db() const { return db_.get(); }
    AppContext* context() const { return ctx_.get(); }
    LoginWindow* loginWindow() const { return login_.get(); }
    MainWindow* mainWindow() const { return main_.get(); }

    // Reads "--settings FILE" from the command line; empty when not given.
    static QString settingsFileFromArguments(const QStringList& arguments);

Q_SIGNALS:
    void finished();

private:
    bool openDatabase();
    bool createDatabase();
    void showError(const Error& error);
    void openMainWindow();

    Settings settings_;
    widgets::Dialogs& dialogs_;
    const core::Clock& clock_;
    std::unique_ptr<db::DatabaseLock> lock_; // released after the database is closed
    std::unique_ptr<store::Db> db_;
    std::unique_ptr<AppContext> ctx_;
    std::unique_ptr<LoginWindow> login_;
    std::unique_ptr<MainWindow> main_;
};

} // namespace sollerin::app
