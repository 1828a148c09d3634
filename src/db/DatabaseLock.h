#pragma once
// One program at a time per database file: a lock file beside it
// ("Brimtack.mdb.lock") names the process, machine and account that hold it.
// A lock left by a process that has ended on this machine is taken over.
// The lock file is readable by its owner only.
//
// The lock names the file itself, whatever name leads to it: the lock file
// lies beside the file that links lead to, and the file's own data (device
// and inode) is locked too, with a lock that belongs to an open file
// description of this process, so that a hard link in another folder is
// refused as well. That lock ends with the process; closing other
// descriptors of the file cannot drop it.

#include "core/Result.h"

#include <QLockFile>
#include <QString>

#include <memory>
#include <vector>

namespace sollerin::db {

class DatabaseLock {
public:
    // Takes the lock of the database at `databasePath`; when another program
    // holds it, the error says who and where.
    [[nodiscard]] static Result<std::unique_ptr<DatabaseLock>> take(const QString& databasePath);
    ~DatabaseLock();
    DatabaseLock(const DatabaseLock&) = delete;
    DatabaseLock& operator=(const DatabaseLock&) = delete;

    // Locks the database file made (or put in place) since the lock was
    // taken, the lock file still held; refused when another program holds
    // that file through another name.
    [[nodiscard]] Status holdFile();

private:
    DatabaseLock(const QString& databasePath, const QString& file);

    const QString databasePath_; // as the settings name it
    const QString file_; // with links resolved
    QLockFile lockFile_;
    std::vector<std::size_t> held_; // the files this lock holds (see DatabaseLock.cpp)
};

} // namespace sollerin::db
