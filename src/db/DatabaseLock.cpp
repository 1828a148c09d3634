#include "db/DatabaseLock.h"

#include "core/OwnerOnly.h"

#include <QDir>
#include <QFileInfo>

namespace sollerin::db {

Result<std::unique_ptr<DatabaseLock>> DatabaseLock::take(const QString& databasePath)
{
    const QString lockPath = databasePath + QStringLiteral(".lock");
    auto lock = std::make_unique<DatabaseLock>(lockPath);
    // Held only while its process lives: no time after which it counts as stale.
    lock->file_.setStaleLockTime(0);
    if (lock->file_.tryLock(0)) {
        if (Status s = core::restrictToOwner(lockPath); !s)
            return s.error();
        return lock;
    }
    qint64 pid = 0;
    QString host, program;
    if (lock->file_.error() == QLockFile::LockFailedError && lock->file_.getLockInfo(&pid, &host, &program)) {
        const QString account = QFileInfo(lockPath).owner();
        return Error::program(QStringLiteral("The database %1 is in use by %2 on %3 (process %4). Close Sollerin there "
                                             "first; one program at a time may use a database.")
                                  .arg(QDir::toNativeSeparators(databasePath),
                                       account.isEmpty() ? QStringLiteral("another account") : account, host)
                                  .arg(pid),
                              1);
    }
    return Error::program(QStringLiteral("The lock file %1 cannot be made: the database cannot be used safely.")
                              .arg(QDir::toNativeSeparators(lockPath)),
                          1);
}

} // namespace sollerin::db
