#pragma once
// Login passwords are kept as salted PBKDF2-HMAC-SHA256 hashes. An empty
// stored password means "no password": only the empty text matches it.

#include "core/Result.h"

#include <QString>

namespace sollerin::store {

QString hashPassword(const QString& password);
bool verifyPassword(const QString& typed, const QString& stored);

// A key for a new database: 32 random bytes as 64 hexadecimal digits.
Result<QString> newDatabaseKey();

} // namespace sollerin::store
