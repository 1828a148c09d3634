#pragma once
// Files that hold the addresses or the key of the database are readable by
// their owner only: created with that mode, or narrowed to it.

#include "core/Result.h"

namespace sollerin::core {

// Creates the file, empty, readable and writable by its owner only. Fails
// when the file exists already.
Status createOwnerOnlyFile(const QString& path);

// Narrows an existing file to its owner (read and write) or a folder to its
// owner (read, write and enter).
Status restrictToOwner(const QString& path);

} // namespace sollerin::core
