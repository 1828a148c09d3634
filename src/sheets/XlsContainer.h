#pragma once
// The workbook stream of an .xls file: the "Workbook" stream (Excel 97-2003)
// or the "Book" stream (Excel 95) of its compound-file container, names in any
// letter case, read with libgsf. A file that merely carries the .xls ending
// (a web page, an XML spreadsheet, a newer workbook, text) gets a description
// of what it really is.

#include "core/Result.h"

#include <QByteArray>
#include <QString>

namespace sollerin::sheets {

struct XlsLimits {
    static constexpr qint64 kMaxStreamBytes = 256ll * 1024 * 1024;
};

// The bytes of the workbook stream, or why there is none to read.
Result<QByteArray> readWorkbookStream(const QString& path);

} // namespace sollerin::sheets
