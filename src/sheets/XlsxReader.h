#pragma once

#include "sheets/SheetReader.h"

#include <memory>

namespace sollerin::sheets {

// Excel 2007+ workbooks (.xlsx) through minizip and a streaming XML reader.
// The first worksheet is the first sheet listed in xl/workbook.xml that its
// relationships name a worksheet. Shared and inline strings are read; numbers
// come as plain text ("42", "1.5"), booleans as TRUE/FALSE. Every row from 1 to
// the last one the sheet holds is returned in order; a row the sheet leaves
// out, or one without a cell in column A, gives empty text.
// Progress counts uncompressed bytes of the worksheet.
class XlsxReader final : public SheetReader {
public:
    // Cells longer than this are taken as a damaged file.
    static constexpr qsizetype kMaxCellChars = 1024 * 1024;

    XlsxReader();
    ~XlsxReader() override;
    XlsxReader(const XlsxReader&) = delete;
    XlsxReader& operator=(const XlsxReader&) = delete;

    bool open(const QString& path) override;
    bool next(QString& text) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace sollerin::sheets
