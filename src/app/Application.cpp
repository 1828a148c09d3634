#include "app/Application.h"

#include "app/LoginWindow.h"
#include "app/MainWindow.h"
#include "store/Accounts.h"
#include "store/PasswordHash.h"
#include "db/DatabaseLock.h"
#include "db/SqlCipherDb.h"
#include "store/Schema.h"
#include "ui_mLogin.h"
#include "views/Exports.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace sollerin::app {

using db::SqlCipherDb;
using widgets::Dialogs;

Application::Application(Settings settings, Dialogs& dialogs, const core::Clock& clock)
    : settings_(std::move(settings)), dialogs_(dialogs), clock_(clock)
{ }

Application::~Application()
{
    main_.reset();
    login_.reset();
}

QString Application::settingsFileFromArguments(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--settings") && i + 1 < arguments.size())
            return arguments[i + 1];
        if (a.startsWith(QLatin1String("--settings=")))
            return a.mid(11);
    }
    return {};
}

void Application::showError(const Error& error)
{
    dialogs_.message(nullptr, error.numbered(), QStringLiteral("Error"), Dialogs::Icon::Information);
}

bool Application::createDatabase()
{
    const QString path = settings_.databasePath();
    const auto answer =
        dialogs_.message(nullptr,
                         QStringLiteral("There is no database at %1.\n\nCreate a new, empty database there?")
                             .arg(QDir::toNativeSeparators(path)),
                         kProgramTitle, Dialogs::Icon::Question, Dialogs::Buttons::YesNo);
    if (answer != Dialogs::Answer::Yes)
        return false;
    QString password;
    for (;;) {
        const auto first = dialogs_.input(nullptr, QStringLiteral("Choose the password of the \"Admin\" account:"),
                                          kProgramTitle, {}, Dialogs::Echo::Password);
        if (!first)
            return false;
        if (!store::isAcceptableAdminPassword(*first)) {
            dialogs_.message(nullptr, store::adminPasswordTooShortText(), kProgramTitle, Dialogs::Icon::Warning);
            continue;
        }
        const auto second = dialogs_.input(nullptr, QStringLiteral("Type the \"Admin\" password again:"), kProgramTitle,
                                           {}, Dialogs::Echo::Password);
        if (!second)
            return false;
        if (*first == *second) {
            password = *first;
            break;
        }
        dialogs_.message(nullptr, QStringLiteral("The two passwords differ. Please type them again."), kProgramTitle,
                         Dialogs::Icon::Warning);
    }
    if (!QDir().mkpath(settings_.databaseFolder)) {
        showError(Error{1, QStringLiteral("The folder %1 cannot be created.").arg(settings_.databaseFolder)});
        return false;
    }
    auto db = SqlCipherDb::open(path, settings_.databasePassword, SqlCipherDb::OpenMode::CreateIfMissing);
    if (!db) {
        showError(db.error());
        return false;
    }
    if (Status s = store::initialiseNewDatabase(**db, store::hashPassword(password)); !s) {
        showError(s.error());
        (*db)->close();
        QFile::remove(path);
        return false;
    }
    db_ = std::move(*db);
    return true;
}

bool Application::openDatabase()
{
    const QString path = settings_.databasePath();
    // One program at a time per database: a second one says who holds it and ends.
    if (QDir().mkpath(settings_.databaseFolder)) {
        auto lock = db::DatabaseLock::take(path);
        if (!lock) {
            showError(lock.error());
            return false;
        }
        lock_ = std::move(*lock);
    }
    if (!QFileInfo::exists(path))
        return createDatabase();
    auto db = SqlCipherDb::open(path, settings_.databasePassword);
    if (!db) {
        showError(db.error());
        return false;
    }
    db_ = std::move(*db);
    if (Status s = store::ensureSchema(*db_); !s) {
        showError(s.error());
        return false;
    }
    return true;
}

bool Application::start()
{
    views::clearExportFolder();
    if (!openDatabase())
        return false;
    store::createPrinterTable(*db_);
    ctx_ = std::make_unique<AppContext>(AppContext{*db_, dialogs_, clock_, settings_});
    login_ = std::make_unique<LoginWindow>(*ctx_);
    connect(login_.get(), &LoginWindow::loginAccepted, this, &Application::openMainWindow);
    login_->show();
    return true;
}

void Application::openMainWindow()
{
    main_ = std::make_unique<MainWindow>(*ctx_);
    connect(main_.get(), &MainWindow::unloaded, this, [this] {
        if (login_)
            login_->close();
        Q_EMIT finished();
    });
    main_->load(login_->userName());
    main_->show();
}

} // namespace sollerin::app
