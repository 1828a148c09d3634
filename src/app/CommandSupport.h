#pragma once
// What every command without a window does alike: reading the settings
// file, taking the database's lock, opening the database, and the exit
// codes of those steps.

#include "context/Settings.h"

#include <QString>
#include <QTextStream>

#include <memory>
#include <optional>
#include <variant>

class QCommandLineParser;

namespace sollerin::db {
class DatabaseLock;
class SqlCipherDb;
} // namespace sollerin::db

namespace sollerin::app {

inline constexpr int kNoDatabase = 4;
inline constexpr int kDatabaseInUse = 5;
inline constexpr int kDamagedDatabase = 7;
inline constexpr int kUnreadableSettings = 8;

QString noDatabaseText(const QString& path);

// Parses a command's words (`arguments` holds the program's path first).
// The exit code when that ends the command: its help shown on `out` (0),
// or a word refused on `err` (1). The help's usage line names the command.
std::optional<int> parseCommandLine(QCommandLineParser& parser, const QStringList& arguments, const QString& command,
                                    QTextStream& out, QTextStream& err);

// The settings file (empty: the user's default one), its notice said on
// `err`; or the exit code.
std::variant<context::Settings, int> loadCommandSettings(const QString& file, QTextStream& err);

// The database's lock, held until it is released; or the exit code (no
// folder, or another program holds it).
std::variant<std::unique_ptr<db::DatabaseLock>, int> lockDatabase(const context::Settings& settings, QTextStream& err);

// The database, checked whole; or the exit code when there is none to use.
// The copy of the day is kept first, or `err` says it was not.
std::variant<std::unique_ptr<db::SqlCipherDb>, int> openCommandDatabase(const context::Settings& settings,
                                                                        QTextStream& err);

} // namespace sollerin::app
