#pragma once
// Making the database of a fresh installation, for the window's first start
// and for `sollerin init` alike.

#include "context/Settings.h"
#include "core/Result.h"

#include <memory>

namespace sollerin::db {
class DatabaseLock;
class SqlCipherDb;
} // namespace sollerin::db

namespace sollerin::app {

struct NewDatabase {
    std::unique_ptr<db::SqlCipherDb> db;
    QString setAside; // where the empty file found in its place was moved; empty when none
};

// Makes the database at the settings' path: a key of its own is written to
// the settings file first (unless the file has a password line), so that a
// database is never left without its key; an empty file found in its place
// is moved aside; then the schema and the "Admin" account with the given
// password. A database that could not be completed is removed again. The
// caller holds `lock`, which then holds the new file too.
[[nodiscard]] Result<NewDatabase> createDatabase(context::Settings& settings, db::DatabaseLock& lock,
                                                 const QString& adminPassword, bool replacingEmptyFile);

} // namespace sollerin::app
