#pragma once
// Start of the program: settings, the database connection (offering to
// create a new database on a fresh install or in place of an empty file),
// the Printer table, the login window, and the main window after a login.
//
// While the login window is up, a thread of its own ("db-check") reads the
// whole database file once (the quick check) and then keeps the copy of the
// day. A damaged file ends the program with the "Error" box; the main window,
// whose load is the first change to the data, waits for the check.
//
// Going back to a copy from the window ends the program: the window closes
// with all its connections as at any close, the copy is put in place while
// the lock is still held, and the next start opens it with every check of a
// start.

#include "context/AppContext.h"

#include <QObject>

#include <future>
#include <memory>
#include <optional>

namespace sollerin::core {
class WorkerThread;
}
namespace sollerin::db {
struct Restored;
class DatabaseLock;
class SqlCipherDb;
} // namespace sollerin::db

namespace sollerin::app {

class LoginWindow;
class MainWindow;

class Application : public QObject {
    Q_OBJECT
public:
    Application(context::Settings settings, widgets::Dialogs& dialogs, const core::Clock& clock);
    ~Application() override;

    // Runs the start steps and shows the login window. False when the program must end.
    bool start();

    store::Db* db() const;
    context::AppContext* context() const { return ctx_.get(); }
    LoginWindow* loginWindow() const { return login_.get(); }
    MainWindow* mainWindow() const { return main_.get(); }

    // Reads "--settings FILE" from the command line; empty when not given.
    static QString settingsFileFromArguments(const QStringList& arguments);
    // Reads the settings file; one that cannot be read is named in the
    // "Error" box, and then nothing (the program ends).
    static std::optional<context::Settings> loadSettings(const QString& iniPath, widgets::Dialogs& dialogs);

Q_SIGNALS:
    void finished();
    // The database failed its check: the program ends with an error.
    void failed();
    // The send log's old rows are gone (how many), or could not be removed (-1).
    void sendLogPruned(qint64 removed);

private:
    bool openDatabase();
    // Asks `question`, then the "Admin" password, and makes the new database;
    // an empty file found in its place is first moved aside.
    bool createDatabase(const QString& question, bool replacingEmptyFile);
    void startChecking();
    // True once the whole file passed the check and its schema is complete;
    // waits for the check if need be. A failure is shown once, and failed()
    // is emitted.
    bool databaseChecked();
    // The first changes, once the file is known sound: the schema and the Printer table.
    Status completeSchema();
    // Off the window's thread: the send log's rows older than the settings keep.
    void startPruning();
    void showError(const Error& error);
    void openMainWindow();
    // Once per database: where a database found in the program's folder is.
    void tellDatabaseInProgramFolder();
    // Once the window has gone and every connection with it, off the
    // window's thread: the copy takes the database's place; then the program
    // ends, saying how it went.
    void restoreAfterClose(const QString& copy);
    // Says how the restore went; the program ends.
    void endRestore(const Result<db::Restored>& restored);

    context::Settings settings_;
    widgets::Dialogs& dialogs_;
    const core::Clock& clock_;
    std::unique_ptr<db::DatabaseLock> lock_; // released after the database is closed
    std::unique_ptr<db::SqlCipherDb> db_;
    bool created_ = false; // the database was made by this start
    std::unique_ptr<core::WorkerThread> checker_;
    std::unique_ptr<core::WorkerThread> pruner_; // removes the send log's old rows
    std::unique_ptr<core::WorkerThread> restorer_; // puts a copy in the database's place
    QString restoring_; // the copy chosen in the window, put in place after it closes
    std::future<Status> check_;
    std::optional<Status> checked_; // taken from check_, then the schema's completion
    std::unique_ptr<context::AppContext> ctx_;
    std::unique_ptr<LoginWindow> login_;
    std::unique_ptr<MainWindow> main_;
};

} // namespace sollerin::app
