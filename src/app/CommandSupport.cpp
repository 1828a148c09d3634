/*
 * Takes a command from its words to an open database, reporting on `err` as it goes. Each step
 * yields either its result or the exit code to end with, so a caller tests the variant or optional
 * and returns the code as it stands. The settings come first, because the lock and the database
 * are both found through them.
 */
#include "app/CommandSupport.h"

#include "db/DatabaseLock.h"
#include "db/DatabaseStart.h"
#include "db/SqlCipherDb.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace sollerin::app {

QString noDatabaseText(const QString& path)
{
    return QStringLiteral("There is no database at %1; start the window once, or run sollerin init, to create it.")
        .arg(path);
}

std::optional<int> parseCommandLine(QCommandLineParser& parser, const QStringList& arguments, const QString& command,
                                    QTextStream& out, QTextStream& err)
{
    if (!parser.parse(arguments)) {
        err << parser.errorText() << Qt::endl;
        return 1;
    }
    if (!parser.isSet(QStringLiteral("help")))
        return std::nullopt;
    // "Usage: /path/to/sollerin [options] ..." names the command instead.
    QString help = parser.helpText();
    // For "Usage: /opt/sollerin [options]" the prefix takes 7 characters and " [options]" starts
    // at 20, so the 13 characters of the path are replaced. Without that text the index is -1 and
    // the help stays as Qt wrote it.
    const qsizetype options = help.indexOf(QLatin1String(" [options]"));
    if (help.startsWith(QLatin1String("Usage: ")) && options > 0)
        help.replace(7, options - 7, QStringLiteral("sollerin ") + command);
    out << help << Qt::flush;
    return 0;
}

std::variant<context::Settings, int> loadCommandSettings(const QString& file, QTextStream& err)
{
    auto loaded = context::Settings::load(file);
    if (!loaded) {
        err << loaded.error().message << Qt::endl;
        return kUnreadableSettings;
    }
    if (!loaded->notice.isEmpty())
        err << loaded->notice << Qt::endl;
    return std::move(*loaded);
}

std::variant<std::unique_ptr<db::DatabaseLock>, int> lockDatabase(const context::Settings& settings, QTextStream& err)
{
    // No folder, no database: nothing to lock either.
    if (!QFileInfo(settings.databaseFolder).isDir()) {
        err << noDatabaseText(settings.databasePath()) << Qt::endl;
        return kNoDatabase;
    }
    auto lock = db::DatabaseLock::take(settings.databasePath());
    if (!lock) {
        err << lock.error().message << Qt::endl;
        return kDatabaseInUse;
    }
    // The move is needed: `*lock` names part of a local variable, and a unique_ptr cannot be
    // copied into the variant.
    return std::move(*lock);
}

std::variant<std::unique_ptr<db::SqlCipherDb>, int> openCommandDatabase(const context::Settings& settings,
                                                                        QTextStream& err)
{
    const QString path = settings.databasePath();
    if (!QFileInfo::exists(path)) {
        err << noDatabaseText(path) << Qt::endl;
        return kNoDatabase;
    }
    // A command has no window to keep alive: it checks the whole file first.
    auto db = db::openForStart(path, settings.databaseKey(), db::QuickCheck::Now);
    if (!db) {
        err << db::explainedForStart(db.error(), path, settings.settingsFile).numbered() << Qt::endl;
        // A damaged file has an exit code of its own, so a script can tell it apart; any other
        // failure to open shares the code of a missing database.
        return db.error().is(ErrorKind::Engine, db::kDamagedFile) ? kDamagedDatabase : kNoDatabase;
    }
    // A command goes on without the copy of the day, saying so.
    if (auto copy = (*db)->keepDailyBackup(); !copy)
        err << copy.error().message << QStringLiteral("\nGoing on without today's copy.") << Qt::endl;
    return std::move(*db);
}

} // namespace sollerin::app
