#pragma once
// Going back to a copy of the backups folder: the copy takes the place of the
// database file in one rename, once it is known to open with the database's
// key and to pass the quick check; the file it replaces is kept beside it
// ("Brimtack.mdb.replaced-20261216-103000", with its log files), the
// outcomes waiting in the outcome log are written into both, and the outcomes
// the replaced file logged after the copy was made are carried into the copy.

#include "core/Result.h"

#include <QDateTime>
#include <QString>

#include <vector>

namespace sollerin::db {

struct BackupCopy {
    QString file;
    QDateTime made;
    QString occasion; // "import", "clear-status", "daily"
    qint64 addresses = -1; // distinct addresses; -1 when the copy cannot be read with the key
};

// The copies beside the database at `databasePath`, newest first, each
// opened with `key` to count its addresses. Takes a moment per copy: not on
// the window's thread.
std::vector<BackupCopy> listBackups(const QString& databasePath, const QString& key);

// The copy `named`: a path, or the name of a file in the backups folder.
[[nodiscard]] Result<QString> findBackup(const QString& databasePath, const QString& named);

struct Restored {
    QString replacedBy; // the copy that is the database now
    QString keptAside; // where the replaced file went; empty when there was none
    qint64 outcomes = 0; // outcomes the outcome log held, written into the copy
    qint64 carriedOver = 0; // rows of the replaced file's send log past the copy, written into it
    qint64 carriedAddresses = 0; // addresses of the copy whose state those rows changed
    // Why the replaced file's later outcomes could not be carried over (it
    // does not open or fails its check); empty when they were, or there was none.
    QString notCarriedOver;
};

// What was carried over from the replaced file, said the same in the window and on the command line.
QString carriedOverText(const Restored& restored);

// Puts the copy `copy` in the place of the database at `databasePath`. The
// caller holds the database's lock (DatabaseLock) and no connection to it.
// On any failure the database is left as it was.
[[nodiscard]] Result<Restored> restoreBackup(const QString& databasePath, const QString& key, const QString& copy);

} // namespace sollerin::db
