#pragma once
// The folder "backups" beside the database: copies of the whole database,
// named after it, the moment they were made and what they were made before
// ("Brimtack-20261216-103000-import.mdb"). The newest seven are kept. The
// folder is its owner's only, and so is every copy in it.

#include "core/Result.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>

#include <optional>
#include <vector>

namespace sollerin::db {

class BackupFolder {
public:
    static constexpr int kKept = 7;

    explicit BackupFolder(const QString& databasePath);

    const QString& path() const { return folder_; }

    // The copies in the folder, oldest first; other files are no copies.
    QStringList copies() const;

    // What a copy's name tells: when it was made and before what ("import",
    // "clear-status", "daily"). Nothing for a file that is no copy of this
    // database.
    struct Made {
        QDateTime at;
        QString occasion;
    };
    std::optional<Made> madeOf(const QString& copy) const;
    bool hasCopyFrom(const QDate& day) const;

    // Makes the folder when needed and an empty file, owner-only, for a copy
    // made now before `occasion`; its path. The file bears a passing name
    // ("....mdb.partial"), no copy's: one left by a killed program is never
    // taken for a copy.
    Result<QString> newCopyFile(const QString& occasion) const;
    // Gives a complete copy its own name; that name.
    Result<QString> finish(const QString& partial) const;

    // Removes every copy but the newest kKept, and unfinished ones left
    // behind a day ago or more.
    void prune() const;

private:
    struct Copy {
        QString stamp; // date and time
        int n = 1; // its place among the copies of that second
        QString file;
        QString occasion;
    };
    std::optional<Copy> copyNamed(const QString& file) const;
    std::vector<Copy> found() const;

    QString folder_;
    QString stem_; // the database's file name without its suffix
};

} // namespace sollerin::db
