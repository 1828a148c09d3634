#pragma once
// One program at a time per database file: a lock file beside it
// ("Brimtack.mdb.lock") names the process, machine and account that hold it.
// A lock left by a process that has ended on this machine is taken over.
// The lock file is readable by its owner only.

#include "core/Result.h"

#include <QLockFile>
#include <QString>

#include <memory>

namespace sollerin::db {

class DatabaseLock {
public:
    // Takes the lock of the database at `databasePath`; when another program
    // holds it, the error says who and where.
    [[nodiscard]] static Result<std::unique_ptr<DatabaseLock>> take(const QString& databasePath);

    explicit DatabaseLock(const QString& lockPath) : file_(lockPath) { }

private:
    QLockFile file_;
};

} // namespace sollerin::db
