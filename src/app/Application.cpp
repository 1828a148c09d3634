#include "app/Application.h"

#include "app/LoginWindow.h"
#include "app/MainWindow.h"
#include "app/NewDatabase.h"
#include "core/OwnerOnly.h"
#include "core/WorkerThread.h"
#include "store/Accounts.h"
#include "store/PasswordHash.h"
#include "db/BackupRestore.h"
#include "db/DatabaseLock.h"
#include "db/DatabaseStart.h"
#include "store/OutcomeLog.h"
#include "store/Schema.h"
#include "store/SendLog.h"
#include "views/Exports.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

namespace sollerin::app {

using db::SqlCipherDb;
using widgets::Dialogs;

Application::Application(context::Settings settings, Dialogs& dialogs, const core::Clock& clock)
    : settings_(std::move(settings)), dialogs_(dialogs), clock_(clock)
{ }

Application::~Application()
{
    checker_.reset();
    pruner_.reset();
    restorer_.reset();
    main_.reset();
    login_.reset();
}

// Null until openDatabase() or createDatabase() has succeeded; the connection stays owned here.
store::Db* Application::db() const
{
    return db_.get();
}

// Index 0 is the program name, so the search starts at 1 and the first match wins. A "--settings"
// with nothing after it is passed over.
QString Application::settingsFileFromArguments(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--settings") && i + 1 < arguments.size())
            return arguments[i + 1];
        // The prefix is 11 characters long, so "--settings=a.ini" gives "a.ini".
        if (a.startsWith(QLatin1String("--settings=")))
            return a.mid(11);
    }
    return {};
}

std::optional<context::Settings> Application::loadSettings(const QString& iniPath, Dialogs& dialogs)
{
    auto settings = context::Settings::load(iniPath);
    if (settings) {
        if (!settings->notice.isEmpty())
            dialogs.message(nullptr, settings->notice, context::kProgramTitle, Dialogs::Icon::Information);
        return std::move(*settings);
    }
    dialogs.message(nullptr, settings.error().message, QStringLiteral("Error"), Dialogs::Icon::Critical);
    return std::nullopt;
}

void Application::showError(const Error& error)
{
    dialogs_.message(nullptr, error.numbered(), QStringLiteral("Error"), Dialogs::Icon::Critical);
}

bool Application::createDatabase(const QString& question, bool replacingEmptyFile)
{
    const auto answer =
        dialogs_.message(nullptr, question, context::kProgramTitle, Dialogs::Icon::Question, Dialogs::Buttons::YesNo);
    if (answer != Dialogs::Answer::Yes)
        return false;
    QString password;
    for (;;) {
        const auto first = dialogs_.input(nullptr, QStringLiteral("Choose the password of the \"Admin\" account:"),
                                          context::kProgramTitle, {}, Dialogs::Echo::Password);
        if (!first)
            return false;
        if (!store::isAcceptableAdminPassword(*first)) {
            dialogs_.message(nullptr, store::adminPasswordTooShortText(), context::kProgramTitle,
                             Dialogs::Icon::Warning);
            continue;
        }
        const auto second = dialogs_.input(nullptr, QStringLiteral("Type the \"Admin\" password again:"),
                                           context::kProgramTitle, {}, Dialogs::Echo::Password);
        if (!second)
            return false;
        if (*first == *second) {
            password = *first;
            break;
        }
        dialogs_.message(nullptr, QStringLiteral("The two passwords differ. Please type them again."),
                         context::kProgramTitle, Dialogs::Icon::Warning);
    }
    Result<NewDatabase> made = app::createDatabase(settings_, *lock_, password, replacingEmptyFile);
    if (!made) {
        showError(made.error());
        return false;
    }
    db_ = std::move(made->db);
    created_ = true;
    return true;
}

bool Application::openDatabase()
{
    const QString path = settings_.databasePath();
    const QString folder = QDir::toNativeSeparators(settings_.databaseFolder);
    // A folder that cannot be made or written in is said before any question
    // about a new database, not after its "Admin" password was chosen.
    if (!QDir().mkpath(settings_.databaseFolder)) {
        showError(
            Error::program(QStringLiteral("The folder %1 cannot be created.\nSollerin cannot make its database "
                                          "folder %1: check the database folder setting (database/folder) and the "
                                          "rights of the folders above it.")
                               .arg(folder),
                           1));
        return false;
    }
    // One program at a time per database: a second one says who holds it and ends.
    auto lock = db::DatabaseLock::take(path);
    if (!lock) {
        Error error = lock.error();
        if (!QFileInfo(settings_.databaseFolder).isWritable())
            error.message += QStringLiteral("\nSollerin may not write in the database folder %1: check the "
                                            "folder's rights, and that its disk is not mounted read-only.")
                                 .arg(folder);
        showError(error);
        return false;
    }
    lock_ = std::move(*lock);
    const QString native = QDir::toNativeSeparators(path);
    if (!QFileInfo::exists(path))
        return createDatabase(
            QStringLiteral("There is no database at %1.\n\nCreate a new, empty database there?").arg(native), false);
    if (db::isEmptyFile(path))
        return createDatabase(QStringLiteral("The database file %1 is empty (0 bytes) or damaged: it holds no "
                                             "accounts and no addresses.\n\nCreate a new, empty database in its "
                                             "place? The file found there is kept beside it, renamed to "
                                             "%2.damaged-<date>-<time>.")
                                  .arg(native, QFileInfo(path).fileName()),
                              true);
    auto db = db::openForStart(path, settings_.databaseKey(), db::QuickCheck::Later);
    if (!db) {
        showError(db::explainedForStart(db.error(), path, settings_.settingsFile));
        return false;
    }
    db_ = std::move(*db);
    return true;
}

void Application::startChecking()
{
    std::promise<Status> promise;
    check_ = promise.get_future();
    checker_ = std::make_unique<core::WorkerThread>(QStringLiteral("db-check"));
    checker_->post([this, promise = std::move(promise), db = db_.get()]() mutable {
        auto own = db->openAnotherConnection();
        Status verdict = own ? (*own)->quickCheck() : Status{own.error()};
        const bool passed = verdict.ok();
        promise.set_value(std::move(verdict));
        QMetaObject::invokeMethod(
            this, [this] { (void)databaseChecked(); }, Qt::QueuedConnection);
        // A damaged file is not copied: it would push good copies out.
        if (!passed)
            return;
        // Without today's copy the program still goes on: each import and
        // each clearing keeps a copy of its own first.
        auto copy = (*own)->keepDailyBackup();
        if (!copy)
            QMetaObject::invokeMethod(
                this,
                [this, error = copy.error()] {
                    dialogs_.message(main_.get(),
                                     error.message + QStringLiteral("\n\nSollerin goes on without today's copy."),
                                     QStringLiteral("Error"), Dialogs::Icon::Warning);
                },
                Qt::QueuedConnection);
    });
    checker_->close();
}

// Whichever comes first, the queued call or an accepted login, does the work; get() can be called
// only once, so later calls return the stored result.
bool Application::databaseChecked()
{
    if (!checked_) {
        if (check_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            check_.wait();
            QApplication::restoreOverrideCursor();
        }
        checked_ = check_.get();
        // Each test reads checked_ anew: a schema that cannot be completed replaces the passed
        // verdict, so pruning is skipped and the failure is reported below just like a damaged
        // file.
        if (*checked_)
            checked_ = completeSchema();
        if (*checked_)
            startPruning();
        if (!*checked_) {
            if (login_)
                login_->close();
            // checked_ is already set when the box opens, so a call arriving meanwhile returns
            // false at once instead of reporting again.
            showError(checked_->error());
            Q_EMIT failed();
        }
    }
    return checked_->ok();
}

Status Application::completeSchema()
{
    if (Status s = store::ensureSchema(*db_); !s)
        return s;
    // Outcomes of a run that ended without writing them all come first.
    if (Result<QStringList> taken = store::completeLoggedOutcomes(*db_, db_->path()); !taken)
        return taken.error();
    store::createPrinterTable(*db_);
    return {};
}

void Application::startPruning()
{
    // A large log takes a while to thin out: the window does not wait for it.
    pruner_ = std::make_unique<core::WorkerThread>(QStringLiteral("log-prune"));
    pruner_->post(
        [db = db_.get(), now = clock_.now(), days = settings_.sendLogKeepDays] {
            qint64 removed = -1;
            if (auto own = db->openAnother()) {
                if (Result<qint64> pruned = store::pruneSendLog(**own, now, days))
                    removed = *pruned;
            }
            return removed;
        },
        // The log only loses old rows late: nothing is shown when it fails.
        this, [this](qint64 removed) { Q_EMIT sendLogPruned(removed); });
    pruner_->close();
}

bool Application::start()
{
    views::clearExportFolder();
    if (!openDatabase())
        return false;
    // A database made just now needs no check.
    if (created_) {
        checked_ = completeSchema();
        if (!*checked_) {
            showError(checked_->error());
            return false;
        }
    }
    ctx_ = std::make_unique<context::AppContext>(context::AppContext{*db_, dialogs_, clock_, settings_});
    login_ = std::make_unique<LoginWindow>(*ctx_);
    connect(login_.get(), &LoginWindow::loginAccepted, this, &Application::openMainWindow);
    login_->show();
    if (!created_)
        startChecking();
    return true;
}

void Application::openMainWindow()
{
    if (!databaseChecked())
        return;
    main_ = std::make_unique<MainWindow>(*ctx_);
    connect(main_.get(), &MainWindow::restoreRequested, this, [this](const QString& copy) {
        restoring_ = copy;
        // No window is up while the copy is put in place: that is no end of the program.
        QGuiApplication::setQuitOnLastWindowClosed(false);
    });
    connect(main_.get(), &MainWindow::unloaded, this, [this] {
        if (login_)
            login_->close();
        if (!restoring_.isEmpty()) {
            restoreAfterClose(restoring_);
            return;
        }
        Q_EMIT finished();
    });
    main_->load(login_->userName());
    main_->show();
    tellDatabaseInProgramFolder();
}

void Application::tellDatabaseInProgramFolder()
{
    const QString file = settings_.windowStateFile();
    if (!settings_.databaseInProgramFolder || file.isEmpty())
        return;
    const QString told = QStringLiteral("notices/databaseInProgramFolder");
    const QString path = QDir::toNativeSeparators(QFileInfo(settings_.databasePath()).absoluteFilePath());
    if (QSettings(file, QSettings::IniFormat).value(told).toString() == path)
        return;
    dialogs_.message(
        main_.get(),
        QStringLiteral("The database is %1, in the program's folder, where earlier versions kept it; "
                       "Sollerin goes on using it there. A new installation keeps its database in %2, "
                       "which a new build or installation of the program does not replace. To move it, "
                       "close Sollerin, move Brimtack.mdb and its backups folder there (or elsewhere) "
                       "and name the folder as database/folder in %3.")
            .arg(path, QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)),
                 QDir::toNativeSeparators(settings_.settingsFile)),
        context::kProgramTitle, Dialogs::Icon::Information);
    // Said once: the file keeps nothing secret, but it lives beside the key.
    if (!QFileInfo::exists(file) && !core::createOwnerOnlyFile(file))
        return;
    QSettings(file, QSettings::IniFormat).setValue(told, path);
    (void)core::restrictToOwner(file);
}

void Application::restoreAfterClose(const QString& copy)
{
    // The window is inside its close now: it goes, and its connections with it, once that has returned.
    QMetaObject::invokeMethod(
        this,
        [this, copy] {
            main_.reset();
            login_.reset();
            checker_.reset();
            pruner_.reset();
            ctx_.reset();
            db_.reset();
            restorer_ = std::make_unique<core::WorkerThread>(QStringLiteral("db-restore"));
            restorer_->post([copy, path = settings_.databasePath(),
                             key = settings_.databaseKey()] { return db::restoreBackup(path, key, copy); },
                            this, [this](const Result<db::Restored>& restored) { endRestore(restored); });
            restorer_->close();
        },
        Qt::QueuedConnection);
}

void Application::endRestore(const Result<db::Restored>& restored)
{
    if (restored) {
        QString text = QStringLiteral("%1 is the database now.").arg(QDir::toNativeSeparators(restored->replacedBy));
        if (!restored->keptAside.isEmpty())
            text += QStringLiteral("\nThe database it replaced is kept as %1.")
                        .arg(QDir::toNativeSeparators(restored->keptAside));
        if (restored->outcomes > 0)
            text += QStringLiteral("\n%1 outcome(s) of messages sent were written into it.").arg(restored->outcomes);
        if (restored->carriedOver > 0)
            text += QLatin1Char('\n') + db::carriedOverText(*restored);
        if (!restored->notCarriedOver.isEmpty())
            text += QStringLiteral("\n\n") + restored->notCarriedOver;
        text += QStringLiteral("\n\nStart Sollerin again to work with it.");
        dialogs_.message(nullptr, text, context::kProgramTitle,
                         restored->notCarriedOver.isEmpty() ? Dialogs::Icon::Information : Dialogs::Icon::Warning);
    } else {
        Error error = restored.error();
        error.message += QStringLiteral("\nThe database was left as it was.");
        showError(error);
    }
    QGuiApplication::setQuitOnLastWindowClosed(true);
    Q_EMIT finished();
}

} // namespace sollerin::app
