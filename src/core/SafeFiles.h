#pragma once
// Files that hold the operator's data: replaced whole or not at all, and
// folders that only their owner can enter.

#include "core/Result.h"

#include <QByteArray>
#include <QString>

namespace sollerin::core {

// Writes `bytes` to a new file beside `path`, flushes it to the disk and only
// then puts it in the place of `path`: on any failure (a full disk, no right
// to write, no such folder) `path` keeps what it held and no part of the new
// file is left. A file that existed keeps its permissions; a new one is
// readable by its owner only.
Status replaceFile(const QString& path, const QByteArray& bytes);

// Writes all `size` bytes of `data` to `fd`, at `offset` or, when it is
// negative, where the file stands; 0, or the error (ENOSPC when the system
// takes no more without saying why).
int writeAll(int fd, const char* data, qint64 size, qint64 offset = -1);

// Creates the folder (and those above it) when missing and makes it the
// owner's alone (mode 0700). Fails when it is no folder or cannot be made so.
Status makePrivateFolder(const QString& path);

} // namespace sollerin::core
