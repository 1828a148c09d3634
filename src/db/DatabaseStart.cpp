/*
 * Opens the database at program start and puts the errors met there into plain words. openForStart
 * runs its steps in a fixed order, refusing an empty file, opening, checking, completing the
 * schema and taking in logged outcomes; the first failure ends it and closes the connection.
 * explainedForStart adds advice to such an error, chosen by startFaultOf from kind and number.
 * setAside is separate: it renames a database and its logs so that a new one can take their place.
 */
#include "db/DatabaseStart.h"

#include "store/OutcomeLog.h"
#include "store/Schema.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace sollerin::db {

// A missing path and a folder both give false, so openForStart passes them on to the engine's own
// open error.
bool isEmptyFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() == 0;
}

Result<QString> setAside(const QString& path)
{
    const QString aside =
        path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // The name is exact to the second only, so a second call within the same second ends here
    // rather than mixing two sets of files.
    if (QFileInfo::exists(aside))
        return Error::program(
            QStringLiteral("%1 exists already; try again in a second.").arg(QDir::toNativeSeparators(aside)), 1);
    // The log files first: a log left beside a new database would be read into it.
    for (const char* suffix : {"-wal", "-journal", "-shm", ""}) {
        // The suffix goes after the new name, as in Brimtack.mdb.damaged-(time)-wal, because the
        // engine looks for a log under its database's full name. Files that don't exist are
        // skipped.
        const QString from = path + QLatin1String(suffix);
        if (QFileInfo::exists(from) && !QFile::rename(from, aside + QLatin1String(suffix)))
            return Error::program(
                QStringLiteral("%1 cannot be renamed to %2.")
                    .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(aside + QLatin1String(suffix))),
                1);
    }
    return aside;
}

Result<std::unique_ptr<SqlCipherDb>> openForStart(const QString& path, const QString& key, QuickCheck check)
{
    if (isEmptyFile(path))
        return Error::engine(kDamagedFile,
                             QStringLiteral("The database file %1 is empty (0 bytes) or damaged: it holds "
                                            "no accounts and no addresses. Start the window to make a "
                                            "new database in its place.")
                                 .arg(QDir::toNativeSeparators(path)));
    auto db = SqlCipherDb::open(path, key);
    if (!db)
        return db.error();
    // The logged outcomes below are not taken in on this path either, just as the schema is not
    // completed.
    if (check == QuickCheck::Later)
        return db;
    // Must come before ensureSchema, which may write into the file.
    if (Status s = (*db)->quickCheck(); !s)
        return s.error();
    if (Status s = store::ensureSchema(**db); !s)
        return s.error();
    // Outcomes of a run that ended without writing them all come first.
    if (Result<QStringList> taken = store::completeLoggedOutcomes(**db, path); !taken)
        return taken.error();
    return db;
}

namespace {

// What an error met at the start is about, for its line in plain words: its
// kind first, then its number, which means other things to other kinds.
enum class StartFault {
    Other,
    NotADatabase,
    CannotOpen,
    ReadOnly,
    DiskFull,
    DiskError
};

// Kind before number: 13 from the engine is SQLITE_FULL, a full disk, while 13 from Linux is
// EACCES, a refused access.
StartFault startFaultOf(const Error& error)
{
    switch (error.kind) {
    case ErrorKind::Engine:
        switch (error.code) {
        case kNotADatabase:
            return StartFault::NotADatabase;
        case kCannotOpen:
            return StartFault::CannotOpen;
        case kReadOnly:
            return StartFault::ReadOnly;
        case kDiskFull:
            return StartFault::DiskFull;
        case kDiskError:
            return StartFault::DiskError;
        // kDamagedFile ends here too: the texts of openForStart and quickCheck already say what to
        // do.
        default:
            return StartFault::Other;
        }
    case ErrorKind::System:
        // Any other refusal of the system names its file and says why already.
        return error.code == ENOSPC ? StartFault::DiskFull : StartFault::Other;
    case ErrorKind::Program:
    case ErrorKind::Transport:
        break;
    }
    return StartFault::Other;
}

} // namespace

Error explainedForStart(Error error, const QString& path, const QString& settingsFile)
{
    const QString file = QDir::toNativeSeparators(path);
    const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
    QString plain;
    switch (startFaultOf(error)) {
    case StartFault::NotADatabase:
        // A wrong password and a foreign file fail alike at the first read, so the text names
        // both. One arg call fills both places, so a "%2" inside a file name stays as it is.
        plain = QStringLiteral("Sollerin cannot read the database file %1 with its database password: check the "
                               "database password setting (database/password in %2), and that this file is a "
                               "Sollerin database.")
                    .arg(file, settingsFile.isEmpty() ? QStringLiteral("the settings file")
                                                      : QDir::toNativeSeparators(settingsFile));
        break;
    case StartFault::CannotOpen:
        plain = QStringLiteral("The database file %1 cannot be opened: check that it is a file and that the rights of "
                               "the folder %2 let this account read and write in it.")
                    .arg(file, folder);
        break;
    case StartFault::ReadOnly:
        // Met already while opening, since openKeyed tries a write transaction before it returns.
        plain = QStringLiteral("Sollerin may not write to the database file %1: check the rights of the folder %2 and "
                               "of the file, and that the disk is not mounted read-only.")
                    .arg(file, folder);
        break;
    case StartFault::DiskFull:
        plain = QStringLiteral("The disk of the folder %1 is full: make room there, then start Sollerin again.")
                    .arg(folder);
        break;
    case StartFault::DiskError:
        plain = QStringLiteral("The disk could not read or write the database file %1: check the disk of the "
                               "folder %2.")
                    .arg(file, folder);
        break;
    case StartFault::Other:
        return error;
    }
    error.message += QLatin1Char('\n') + plain;
    return error;
}

} // namespace sollerin::db
