#pragma once
// The database file as a program finds it when it starts: an empty file or a
// damaged one is refused before anything is written into it, and the first
// start of a day keeps a copy.

#include "db/SqlCipherDb.h"

namespace sollerin::db {

// A file of no bytes: the engine would take it for a new, empty database.
bool isEmptyFile(const QString& path);

// Moves an empty or damaged database file aside, with its log files, under a
// name of its own beside it (never deleting it); the new name.
Result<QString> setAside(const QString& path);

// When the quick check of the whole file runs: before opening returns, or
// later (on a large file it takes seconds), by the caller before its first
// change.
enum class QuickCheck {
    Now,
    Later
};

// Opens an existing database for the program: refuses an empty file and one
// whose first page or key does not fit. With QuickCheck::Now, it also refuses
// a file that fails the quick check (kDamagedFile) and then completes the
// schema; with Later, nothing is written: the caller completes the schema
// (store::ensureSchema) once the check has passed.
Result<std::unique_ptr<SqlCipherDb>> openForStart(const QString& path, const QString& key, QuickCheck check);

// The error met opening or making the database at `path` as the program
// starts, its number and text left as they are, with a line in plain words
// after them where its kind and number call for one: which file or folder,
// and what to check. `settingsFile` holds the database password setting.
Error explainedForStart(Error error, const QString& path, const QString& settingsFile);

} // namespace sollerin::db
