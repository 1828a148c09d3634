/*
 * Puts new content in a file's place without a half-written state in between, and sets up folders
 * closed to other accounts. A replacement goes through a temporary file in a fixed order: mode,
 * data, flush, close, rename; until the rename the target is untouched, and a failed step unlinks
 * the temporary file. System errors are turned into text together with what was being done.
 */
#include "core/SafeFiles.h"

#include "core/ErrnoText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sollerin::core {

namespace {

Error systemError(int code, const QString& what)
{
    return Error::system(code, QStringLiteral("%1: %2").arg(what, errnoText(code)));
}

} // namespace

int writeAll(int fd, const char* data, qint64 size, qint64 offset)
{
    for (qint64 done = 0; done < size;) {
        const auto left = static_cast<size_t>(size - done);
        // Either call may take fewer bytes than asked: with offset 100 and 80 bytes, a first
        // pwrite of 30 is followed by one of 50 bytes at 130.
        const ssize_t n = offset < 0 ? ::write(fd, data + done, left)
                                     : ::pwrite(fd, data + done, left, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A result of zero would leave `done` where it is and the loop without an end, so it
        // counts as an error.
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        done += n;
    }
    return 0;
}

Status replaceFile(const QString& path, const QByteArray& bytes)
{
    // Through a link, the file it names is replaced, not the link.
    const QFileInfo info(path);
    const QString target = info.isSymLink() && info.exists() ? info.canonicalFilePath() : path;
    const QString shown = QDir::toNativeSeparators(path);
    const QString cannotWrite = QStringLiteral("The file %1 could not be written").arg(shown);

    // Beside the target, so the rename stays within one file system. mkostemp writes the real name
    // over the X's in this array.
    QByteArray temporary = QFile::encodeName(target) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // mode 0600
    if (fd < 0)
        return systemError(errno, cannotWrite);
    // Takes the code by value: close and unlink may change errno.
    const auto fail = [&](int code) {
        ::close(fd);
        ::unlink(temporary.constData());
        return Status(systemError(code, cannotWrite));
    };
    struct stat existing { };
    // A file with mode 0644 passes 0644 on, whatever the umask; with no file there, stat fails and
    // 0600 stands.
    if (::stat(QFile::encodeName(target).constData(), &existing) == 0 && ::fchmod(fd, existing.st_mode & 07777) != 0)
        return fail(errno);
    if (const int err = writeAll(fd, bytes.constData(), bytes.size()); err != 0)
        return fail(err);
    if (::fsync(fd) != 0)
        return fail(errno);
    // fail() no longer fits from here: it would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return systemError(code, cannotWrite);
    }
    if (::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return systemError(code, cannotWrite);
    }
    // The new name on the disk too; the file itself is there already.
    if (const int dir =
            ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return Status::success();
}

Status makePrivateFolder(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (!QDir().mkpath(path))
        return Error::system(EACCES, QStringLiteral("The folder %1 cannot be created.").arg(shown));
    const QByteArray name = QFile::encodeName(path);
    struct stat st { };
    // lstat looks at a link itself, so a link to a folder is refused below.
    if (::lstat(name.constData(), &st) != 0)
        return systemError(errno, QStringLiteral("The folder %1 cannot be used").arg(shown));
    if (!S_ISDIR(st.st_mode))
        return Error::system(ENOTDIR, QStringLiteral("%1 is not a folder.").arg(shown));
    if (st.st_uid != ::geteuid())
        return Error::system(EPERM, QStringLiteral("The folder %1 belongs to another account.").arg(shown));
    if ((st.st_mode & 07777) != 0700 && ::chmod(name.constData(), 0700) != 0)
        return systemError(errno, QStringLiteral("The folder %1 cannot be made private").arg(shown));
    return Status::success();
}

} // namespace sollerin::core
