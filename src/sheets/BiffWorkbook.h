#pragma once
// The records of an Excel 95 (BIFF5) or Excel 97-2003 (BIFF8) workbook stream,
// as far as the import needs them: the cells of the first worksheet.
//
// Every length is checked against its record and the stream before it is used;
// the shared-string table is capped in entries and bytes, rows in number, so a
// damaged or hostile stream ends in an error, never in a read out of bounds.

#include "core/Result.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace sollerin::sheets {

struct SheetCell {
    quint32 row = 0; // 0-based
    quint16 column = 0; // 0-based, below BiffLimits::kMaxColumns
    QString text;
};

struct SheetCells {
    quint32 rows = 0; // rows of the sheet: its declared size or its last used row, whichever is larger
    std::vector<SheetCell> cells; // by row, then column; one per place
};

struct BiffLimits {
    static constexpr quint32 kMaxRows = 65536; // the format's own row count
    static constexpr quint16 kMaxColumns = 256; // the format's own column count; cells beyond are left out
    static constexpr quint32 kMaxSharedStrings = 1u << 24;
    static constexpr qint64 kMaxSharedStringBytes = 128ll * 1024 * 1024;
};

// Reads the cells of the first worksheet of a workbook stream (the bytes of the
// compound file's "Workbook" or "Book" stream, or a bare BIFF file).
//
// Texts as the import shows them: numbers with up to 15 significant digits,
// date and time formats as "YYYY-MM-DD", "HH:MM:SS" or both, booleans as
// "1"/"0", error values as their error number, formulas by their stored
// result. Fails when the workbook is protected by a password.
Result<SheetCells> readSheetCells(const QByteArray& stream);

} // namespace sollerin::sheets
