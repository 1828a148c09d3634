#pragma once
// Login passwords are kept as salted PBKDF2-HMAC-SHA256 hashes. An empty
// stored password means "no password": only the empty text matches it.

#include <QString>

namespace sollerin::store {

QString hashPassword(const QString& password);
bool verifyPassword(const QString& typed, const QString& stored);

} // namespace sollerin::store
