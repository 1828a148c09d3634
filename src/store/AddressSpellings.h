#pragma once
// Finding the stored spellings of an address under full Unicode case folding.
// The address column's own comparison (and its index) folds ASCII letters
// only; spellings with other letters are matched here: the index gives the
// rows that begin with the address's leading characters, and their keys are
// compared in C++. An address of ASCII characters only is left to the
// column's comparison, at the speed it always had, except for the few
// characters that fold into ASCII letters ("straße" is "strasse"): short
// ranges of the index for those.

#include "store/Db.h"

#include <QStringList>

namespace sollerin::store {

// The distinct EmailID texts whose key (rules::addressKey) equals the key of
// `address`. For an address of ASCII characters only: the address itself
// (the column's comparison finds its rows) and the stored spellings with
// characters that fold into ASCII letters.
Result<QStringList> storedSpellings(Db& db, const QString& address);

// Every stored spelling that contains a non-ASCII character, with its key;
// one pass over the address index.
Result<std::vector<std::pair<QString, QString>>> nonAsciiSpellings(Db& db);

} // namespace sollerin::store
