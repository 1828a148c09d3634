/*
 * Lists and finds copies of a database and puts one in the database's place. restoreBackup() works
 * on a duplicate beside the database, named ".restoring", and prepare() opens, checks and
 * completes that duplicate while the database keeps its name. Then come the renames: the old log
 * files and the old file go aside, the duplicate takes the free name, the folder is flushed, and
 * the outcome log is emptied last. The Restored value is filled in along the way and handed out
 * only on success.
 */
#include "db/BackupRestore.h"

#include "core/ErrnoText.h"
#include "core/SafeFiles.h"
#include "db/BackupFolder.h"
#include "db/DatabaseStart.h"
#include "db/SqlCipherDb.h"
#include "store/LaterOutcomes.h"
#include "store/OutcomeLog.h"
#include "store/Schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace sollerin::db {

namespace {

// The endings SQLite gives the files it keeps beside a database. They belong to one database file
// by name alone, so they have to be moved or removed together with it.
const char* const kLogFiles[] = {"-wal", "-journal", "-shm"};

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

Error systemError(int err, const QString& what)
{
    return Error::system(err, QStringLiteral("%1: %2").arg(what, core::errnoText(err)));
}

// A descriptor closed when it goes.
class OwnedFd {
public:
    // Takes over the result of open() as it is, a failed one included; callers test get() for a
    // negative value before use.
    explicit OwnedFd(int fd) : fd_(fd) { }
    ~OwnedFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Two owners of one descriptor would close it twice.
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The copy's bytes into a new owner-only file `to`, on the disk when this returns.
Status copyFile(const QString& from, const QString& to)
{
    const OwnedFd in(::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return systemError(errno, QStringLiteral("The copy %1 cannot be read").arg(native(from)));
    // O_EXCL refuses a name that is taken, so nothing already there is written into;
    // restoreBackup() clears leftovers of its own first.
    const OwnedFd out(::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0)
        return systemError(errno, QStringLiteral("The file %1 cannot be made").arg(native(to)));
    QByteArray chunk(1 << 20, '\0');
    for (;;) {
        const ssize_t n = ::read(in.get(), chunk.data(), size_t(chunk.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return systemError(errno, QStringLiteral("The copy %1 cannot be read").arg(native(from)));
        if (n == 0)
            break;
        // Writes the n bytes just read, not the whole chunk: the last read is usually shorter.
        // Without an offset each chunk follows the one before.
        if (const int err = core::writeAll(out.get(), chunk.constData(), n); err != 0)
            return systemError(err, QStringLiteral("The file %1 cannot be written").arg(native(to)));
    }
    // The destructor drops what close() returns, so a late write error has to show here.
    if (::fsync(out.get()) != 0)
        return systemError(errno, QStringLiteral("The file %1 cannot be written").arg(native(to)));
    return {};
}

Status syncFolder(const QString& path)
{
    // A rename changes the folder, not the file, so the folder needs an fsync of its own to make
    // the new name last.
    const OwnedFd dir(
        ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || ::fsync(dir.get()) != 0)
        return systemError(errno, QStringLiteral("The folder of %1 cannot be written").arg(native(path)));
    return {};
}

void removeWithLogs(const QString& path)
{
    // Results are ignored, since these files are usually not there. A log left beside a new file
    // of the same name could be taken for that file's own.
    QFile::remove(path);
    for (const char* suffix : kLogFiles)
        QFile::remove(path + QLatin1String(suffix));
}

// The moment the copy was made: its name tells, else its file.
QDateTime madeAt(const QString& databasePath, const QString& copy)
{
    // A copy from elsewhere may have a name that does not match, or digits that form no date; the
    // file's time of last change stands in then.
    if (std::optional<BackupFolder::Made> made = BackupFolder(databasePath).madeOf(copy); made && made->at.isValid())
        return made->at;
    return QFileInfo(copy).lastModified();
}

// Checks the copy at `staged`, carries the replaced file's later outcomes
// and the outcome log's records into it and gives it the log.
Status prepare(const QString& databasePath, const QString& key, const QString& staged, const QString& copy,
               Restored& done)
{
    // Opens the duplicate, not the copy itself, so whatever the steps below write leaves the copy
    // in the backups folder unchanged.
    auto restored = SqlCipherDb::open(staged, key);
    // The engine's number is kept with what it means here.
    if (!restored)
        return Error::engine(restored.error().code,
                             QStringLiteral("The copy %1 cannot be opened with the database's key: %2")
                                 .arg(native(copy), restored.error().message));
    // Checked before anything is written into it. A damaged copy ends the restore here, unlike a
    // damaged database in use, which is only reported further down.
    if (Status s = (*restored)->quickCheck(); !s)
        return Error::engine(kDamagedFile,
                             QStringLiteral("The copy %1 is damaged: %2").arg(native(copy), s.error().message));
    if (Status s = store::ensureSchema(**restored); !s)
        return s.error();
    // Stays null when there is no database or it cannot be read; the carry-over is then skipped,
    // and the log handover gets the null pointer.
    std::unique_ptr<SqlCipherDb> current;
    if (QFileInfo::exists(databasePath)) {
        // SQLite takes an empty file for a new database without content, so an empty one is turned
        // into an error before it can pass as readable.
        auto opened = isEmptyFile(databasePath)
                          ? Result<std::unique_ptr<SqlCipherDb>>(Error::program(QStringLiteral("the file is empty")))
                          : SqlCipherDb::open(databasePath, key);
        // A failure here does not stop the restore: the reason goes into notCarriedOver, and the
        // copy can still replace a database that no longer opens.
        const Status checked = opened ? (*opened)->quickCheck() : Status(opened.error());
        if (checked)
            current = std::move(*opened);
        else
            done.notCarriedOver = QStringLiteral("The database in use %1 could not be read (%2): the outcomes it "
                                                 "logged after the copy was made could not be carried over, so "
                                                 "addresses mailed since then may be pending in the copy again.")
                                      .arg(native(databasePath), checked.error().message);
    }
    if (current) {
        // The time comes from `copy`, not `staged`: the duplicate's name holds no stamp and its
        // file was written just now, so every later outcome would seem older than the copy.
        const Result<store::CarriedOver> carried =
            store::carryOverLaterOutcomes(*current, **restored, madeAt(databasePath, copy));
        if (!carried)
            return carried.error();
        done.carriedOver = carried->rows;
        done.carriedAddresses = carried->addresses;
    }
    // Runs with or without a readable database, since the outcome log is a file apart from it.
    const Result<qint64> handed = store::handOverLog(current.get(), **restored, databasePath);
    if (!handed)
        return handed.error();
    done.outcomes = *handed;
    return {};
}

} // namespace

std::vector<BackupCopy> listBackups(const QString& databasePath, const QString& key)
{
    const BackupFolder folder(databasePath);
    std::vector<BackupCopy> out;
    const QStringList copies = folder.copies();
    // copies() is oldest first, so walking it backwards gives the newest first.
    for (auto it = copies.crbegin(); it != copies.crend(); ++it) {
        BackupCopy copy;
        copy.file = *it;
        if (std::optional<BackupFolder::Made> made = folder.madeOf(*it)) {
            copy.made = made->at;
            copy.occasion = made->occasion;
        }
        // A copy that does not open with the key stays in the list, with its addresses left at -1.
        if (auto db = SqlCipherDb::open(*it, key)) {
            bool ok = false;
            const Result<QString> n =
                (*db)->getValue(QStringLiteral("SELECT COUNT(DISTINCT EmailID) FROM EntryMaster"));
            if (n)
                copy.addresses = n->toLongLong(&ok);
            // toLongLong() gives 0 for text that is no number, which would read as an empty copy;
            // -1 keeps the two apart. `ok` also stays false when the query fails.
            if (!ok)
                copy.addresses = -1;
        }
        out.push_back(std::move(copy));
    }
    return out;
}

Result<QString> findBackup(const QString& databasePath, const QString& named)
{
    // QDir::filePath() returns an absolute path unchanged, so for one of those both candidates are
    // the same.
    const QString inFolder = QDir(BackupFolder(databasePath).path()).filePath(named);
    // The name as given comes first, relative to the working directory: a file there wins over one
    // of the same name in the backups folder.
    for (const QString& candidate : {named, inFolder}) {
        const QFileInfo info(candidate);
        if (info.isFile())
            return info.absoluteFilePath();
    }
    return Error::program(QStringLiteral("There is no copy %1, neither as a file nor in the backups folder %2.")
                              .arg(named, native(BackupFolder(databasePath).path())));
}

QString carriedOverText(const Restored& restored)
{
    return QStringLiteral("%1 send-log row(s) the database in use wrote after the copy was made were carried into "
                          "it, with their outcomes for %2 of its addresses.")
        .arg(restored.carriedOver)
        .arg(restored.carriedAddresses);
}

Result<Restored> restoreBackup(const QString& databasePath, const QString& key, const QString& copy)
{
    const QString target = QFileInfo(databasePath).absoluteFilePath();
    if (QFileInfo(copy).absoluteFilePath() == target)
        return Error::program(QStringLiteral("%1 is the database itself, not a copy of it.").arg(native(copy)));
    // Beside the database: the last step is a rename within one folder.
    const QString staged = target + QStringLiteral(".restoring");
    // A restore cut short may have left these; the duplicate would then fail on O_EXCL, or meet a
    // log that is not its own.
    removeWithLogs(staged);
    if (Status s = copyFile(copy, staged); !s) {
        removeWithLogs(staged);
        return s.error();
    }
    Restored done;
    done.replacedBy = copy;
    // Both connections are local to prepare() and close as it returns, before any file is renamed:
    // the engine finds its log files by name.
    const Status prepared = prepare(target, key, staged, copy, done);
    // Its connections are closed: the engine has written its log back into it.
    if (!prepared) {
        removeWithLogs(staged);
        return prepared.error();
    }
    // With no database there, nothing is moved and keptAside stays empty.
    if (QFileInfo::exists(target)) {
        const QString aside = target + QStringLiteral(".replaced-") +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        // rename() replaces an existing file without a word, so a second restore within the same
        // second would overwrite what the first one set aside.
        if (QFileInfo::exists(aside)) {
            removeWithLogs(staged);
            return Error::program(QStringLiteral("%1 exists already; try again in a second.").arg(native(aside)));
        }
        // The log files go with the file they belong to.
        for (const char* suffix : kLogFiles) {
            // A log left under the old name would end up beside the restored file. Under the aside
            // name plus the same ending, the engine finds it when the replaced file is opened.
            const QString from = target + QLatin1String(suffix);
            if (QFileInfo::exists(from) && ::rename(QFile::encodeName(from).constData(),
                                                    QFile::encodeName(aside + QLatin1String(suffix)).constData()) != 0)
                return systemError(errno, QStringLiteral("%1 cannot be moved aside").arg(native(from)));
        }
        // A second name for the file, then the copy takes the first: the
        // database's name never stands empty. Where the file system has no
        // hard links, the file is renamed aside first.
        const QByteArray from = QFile::encodeName(target);
        // An error only when both calls fail. After link() the two names lead to one file, and the
        // rename below takes just the first away from it.
        if (::link(from.constData(), QFile::encodeName(aside).constData()) != 0 &&
            ::rename(from.constData(), QFile::encodeName(aside).constData()) != 0)
            return systemError(errno, QStringLiteral("%1 cannot be moved aside").arg(native(target)));
        done.keptAside = aside;
    }
    // Within one folder this swaps the name in one step: whoever opens the path gets the old file
    // or the complete new one.
    if (::rename(QFile::encodeName(staged).constData(), QFile::encodeName(target).constData()) != 0)
        return systemError(errno, QStringLiteral("%1 cannot take the place of %2").arg(native(staged), native(target)));
    // Has to come before the outcome log is emptied: if the power failed with the log empty and
    // the rename not yet on the disk, the old file would be back without the log's records beside
    // it.
    if (Status s = syncFolder(target); !s)
        return s.error();
    // Every record is the restored file's now, and taken in: the log starts afresh.
    QFile::resize(store::OutcomeLog::pathFor(target), 0);
    return done;
}

} // namespace sollerin::db
