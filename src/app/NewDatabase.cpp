#include "app/NewDatabase.h"

#include "db/DatabaseLock.h"
#include "db/DatabaseStart.h"
#include "db/SqlCipherDb.h"
#include "store/PasswordHash.h"
#include "store/Schema.h"

#include <QDir>
#include <QFile>

namespace sollerin::app {

Result<NewDatabase> createDatabase(context::Settings& settings, db::DatabaseLock& lock, const QString& adminPassword,
                                   bool replacingEmptyFile)
{
    const QString path = settings.databasePath();
    if (!QDir().mkpath(settings.databaseFolder))
        return Error::program(QStringLiteral("The folder %1 cannot be created.").arg(settings.databaseFolder), 1);
    if (settings.databasePassword.isEmpty()) {
        const Result<QString> key = store::newDatabaseKey();
        if (!key)
            return key.error();
        if (Status kept = settings.storeDatabasePassword(*key); !kept)
            return kept.error();
    }
    NewDatabase made;
    if (replacingEmptyFile) {
        Result<QString> aside = db::setAside(path);
        if (!aside)
            return aside.error();
        made.setAside = *aside;
    }
    auto db = db::SqlCipherDb::open(path, settings.databaseKey(), db::SqlCipherDb::OpenMode::CreateIfMissing);
    if (!db)
        return db.error();
    if (Status s = store::initialiseNewDatabase(**db, store::hashPassword(adminPassword)); !s) {
        (*db)->close();
        QFile::remove(path);
        return db::explainedForStart(s.error(), path, settings.settingsFile);
    }
    // The new file is held as the one found at start would have been.
    if (Status held = lock.holdFile(); !held)
        return held.error();
    made.db = std::move(*db);
    return made;
}

} // namespace sollerin::app
