#include "db/DatabaseStart.h"

#include "store/OutcomeLog.h"
#include "store/Schema.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace sollerin::db {

bool isEmptyFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() == 0;
}

Result<QString> setAside(const QString& path)
{
    const QString aside =
        path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (QFileInfo::exists(aside))
        return Error{1, QStringLiteral("%1 exists already; try again in a second.").arg(QDir::toNativeSeparators(aside))};
    // The log files first: a log left beside a new database would be read into it.
    for (const char* suffix : {"-wal", "-journal", "-shm", ""}) {
        const QString from = path + QLatin1String(suffix);
        if (QFileInfo::exists(from) && !QFile::rename(from, aside + QLatin1String(suffix)))
            return Error{1, QStringLiteral("%1 cannot be renamed to %2.")
                                .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(aside + QLatin1String(suffix)))};
    }
    return aside;
}

Result<std::unique_ptr<SqlCipherDb>> openForStart(const QString& path, const QString& key, QuickCheck check)
{
    if (isEmptyFile(path))
        return Error{kDamagedFile, QStringLiteral("The database file %1 is empty (0 bytes) or damaged: it holds no "
                                                  "accounts and no addresses. Start the window to make a new "
                                                  "database in its place.")
                                       .arg(QDir::toNativeSeparators(path))};
    auto db = SqlCipherDb::open(path, key);
    if (!db)
        return db.error();
    if (check == QuickCheck::Later)
        return db;
    if (Status s = (*db)->quickCheck(); !s)
        return s.error();
    if (Status s = store::ensureSchema(**db); !s)
        return s.error();
    // Outcomes of a run that ended without writing them all come first.
    if (Result<QStringList> taken = store::completeLoggedOutcomes(**db, path); !taken)
        return taken.error();
    return db;
}

} // namespace sollerin::db
