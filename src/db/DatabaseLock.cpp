#include "db/DatabaseLock.h"

#include "core/OwnerOnly.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sollerin::db {

namespace {

// The byte of the database file that the lock covers: far past any page,
// and past the bytes the engine locks, so that neither ever waits for the other.
constexpr off_t kLockedByte = off_t(1) << 62;

// A database file this process has locked, found by device and inode. Its
// descriptor stays open as long as the process lives: closing a descriptor
// of the file would drop the engine's own locks on it (those belong to the
// process, not to a descriptor), and another program would then take itself
// for the file's last user.
struct FileHold {
    dev_t device = 0;
    ino_t inode = 0;
    int fd = -1;
    bool held = false;
};

std::mutex holdsMutex;
std::vector<FileHold>& holds()
{
    static std::vector<FileHold> all;
    return all;
}
std::vector<int>& strayDescriptors()
{
    static std::vector<int> all;
    return all;
}

// The file that `path` leads to, links resolved; for a file not there yet,
// the place where it will be made.
QString resolved(const QString& path)
{
    const QFileInfo info(path);
    if (const QString canonical = info.canonicalFilePath(); !canonical.isEmpty())
        return canonical;
    const QFileInfo target = info.isSymLink() ? QFileInfo(info.symLinkTarget()) : info;
    const QString folder = QFileInfo(target.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? target.absoluteFilePath() : QDir(folder).filePath(target.fileName());
}

Error heldElsewhere(const QString& databasePath)
{
    return Error::program(
        QStringLiteral("The database %1 is in use by another Sollerin, which holds the file itself, perhaps "
                       "through a link to it under another name. Close Sollerin there first; one program at a time "
                       "may use a database.")
            .arg(QDir::toNativeSeparators(databasePath)),
        1);
}

// Takes (F_WRLCK) or gives back (F_UNLCK) the locked byte through the open
// file description of `fd`, without waiting.
int setLock(int fd, short type)
{
    struct flock byte { };
    byte.l_type = type;
    byte.l_whence = SEEK_SET;
    byte.l_start = kLockedByte;
    byte.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &byte);
}

enum class Hold {
    Taken,
    HeldElsewhere,
    NotPossible // no file yet, or one this process may not write: the lock file alone guards it
};

// Locks the file at `file` itself; `index`: its hold, when there is one.
Hold holdFileItself(const QString& file, std::size_t& index)
{
    const QByteArray name = QFile::encodeName(file);
    struct stat st { };
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return Hold::NotPossible;
    const std::lock_guard lock(holdsMutex);
    auto& all = holds();
    const auto holding = [&all](const struct stat& seen) {
        return std::find_if(all.begin(), all.end(),
                            [&seen](const FileHold& h) { return h.device == seen.st_dev && h.inode == seen.st_ino; });
    };
    auto it = holding(st);
    if (it == all.end()) {
        const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return Hold::NotPossible;
        // The file opened is the one held from now on, even if another was
        // put in its place since the look above.
        struct stat opened { };
        if (::fstat(fd, &opened) != 0)
            opened = st;
        it = holding(opened);
        if (it == all.end())
            it = all.insert(all.end(), FileHold{opened.st_dev, opened.st_ino, fd, false});
        else
            strayDescriptors().push_back(fd); // a second one of a file held already: never closed either
    }
    index = std::size_t(it - all.begin());
    // Held by this process already: by this lock, or by another under another name.
    if (it->held)
        return Hold::HeldElsewhere;
    if (setLock(it->fd, F_WRLCK) != 0)
        return errno == EAGAIN || errno == EACCES ? Hold::HeldElsewhere : Hold::NotPossible;
    it->held = true;
    return Hold::Taken;
}

void release(std::size_t index)
{
    const std::lock_guard lock(holdsMutex);
    FileHold& hold = holds()[index];
    (void)setLock(hold.fd, F_UNLCK);
    hold.held = false;
}

} // namespace

DatabaseLock::DatabaseLock(const QString& databasePath, const QString& file)
    : databasePath_(databasePath), file_(file), lockFile_(file + QStringLiteral(".lock"))
{ }

DatabaseLock::~DatabaseLock()
{
    for (const std::size_t index : held_)
        release(index);
}

Result<std::unique_ptr<DatabaseLock>> DatabaseLock::take(const QString& databasePath)
{
    const QString file = resolved(databasePath);
    const QString lockPath = file + QStringLiteral(".lock");
    std::unique_ptr<DatabaseLock> lock(new DatabaseLock(databasePath, file));
    // Held only while its process lives: no time after which it counts as stale.
    lock->lockFile_.setStaleLockTime(0);
    if (lock->lockFile_.tryLock(0)) {
        if (Status s = core::restrictToOwner(lockPath); !s)
            return s.error();
        if (Status s = lock->holdFile(); !s)
            return s.error();
        return lock;
    }
    qint64 pid = 0;
    QString host, program;
    if (lock->lockFile_.error() == QLockFile::LockFailedError && lock->lockFile_.getLockInfo(&pid, &host, &program)) {
        const QString account = QFileInfo(lockPath).owner();
        return Error::program(QStringLiteral("The database %1 is in use by %2 on %3 (process %4). Close Sollerin "
                                             "there first; one program at a time may use a database.")
                                  .arg(QDir::toNativeSeparators(databasePath),
                                       account.isEmpty() ? QStringLiteral("another account") : account, host)
                                  .arg(pid),
                              1);
    }
    return Error::program(QStringLiteral("The lock file %1 cannot be made: the database cannot be used safely.")
                              .arg(QDir::toNativeSeparators(lockPath)),
                          1);
}

Status DatabaseLock::holdFile()
{
    std::size_t index = 0;
    switch (holdFileItself(file_, index)) {
    case Hold::Taken:
        held_.push_back(index);
        return {};
    case Hold::HeldElsewhere:
        if (std::find(held_.begin(), held_.end(), index) != held_.end())
            return {};
        return heldElsewhere(databasePath_);
    case Hold::NotPossible:
        return {};
    }
    return {};
}

} // namespace sollerin::db
