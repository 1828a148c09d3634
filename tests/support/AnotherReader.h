#pragma once
// Another program on a database the test holds open: the sqlcipher shell, a
// process of its own, reads the file as an operator would. The engine keeps
// a lock on the file while a connection is open; a program that finds none
// takes itself for the last user and removes the log files (-wal, -shm)
// under the connections still open.

#include "db/SqlCipherDb.h"

#include <gtest/gtest.h>

namespace sollerin::test {

// This process holds one of the engine's POSIX locks on the file: a child
// process asks the system who holds the engine's lock bytes.
::testing::AssertionResult holdsEngineLock(const QString& databasePath);

// The sqlcipher shell runs `statements` on the database after its key and
// page size; what it printed.
::testing::AssertionResult runShell(const QString& databasePath, const QString& key, int pageSize,
                                    const QString& statements, QString* printed = nullptr);

// While `db` is open: this process holds its lock, the shell reads the file,
// `db` writes, and the shell then finds the file whole with that write in it
// and the log files still there.
::testing::AssertionResult standsAnotherReader(db::SqlCipherDb& db, const QString& key);

} // namespace sollerin::test
