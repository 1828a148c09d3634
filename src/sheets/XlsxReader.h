#pragma once

#include "sheets/SheetReader.h"

#include <memory>

namespace sollerin::sheets {

// Bounds on what one .xlsx may make the reader hold or do. A workbook over any
// of them is refused with a message naming the bound, before memory or time
// run away (a few megabytes of zip unpack to gigabytes of XML).
struct XlsxLimits {
    qsizetype cellChars = 32767; // one text: the most a cell of the format holds
    qsizetype sharedStrings = 4'000'000; // texts in the shared-string table
    qsizetype sharedChars = 64 * 1024 * 1024; // characters of all those texts together
    qint64 cells = 32 * 1024 * 1024; // cells of the worksheet, every column
    qint64 partBytes = 1024LL * 1024 * 1024; // unpacked bytes of one part of the package
};

// Excel 2007+ workbooks (.xlsx) through minizip and a streaming XML reader.
// The workbook part is the one the package relationships name (xl/workbook.xml
// when there are none); the first worksheet is the first sheet it lists that
// its relationships name a worksheet. Shared and inline strings are read, with
// their _xHHHH_ escapes decoded; numbers come as plain text ("42", "1.5"),
// booleans as TRUE/FALSE. Every row from 1 to the last one the sheet holds is
// returned in order with its cells up to the last one it holds (the first
// SheetReader::kMaxColumns columns); a row the sheet leaves out is empty, a
// cell it leaves out empty text. Documents that declare entities (a DTD) are
// refused. Progress counts unpacked bytes of the shared strings and the
// worksheet together.
class XlsxReader final : public SheetReader {
public:
    explicit XlsxReader(const XlsxLimits& limits = {});
    ~XlsxReader() override;
    XlsxReader(const XlsxReader&) = delete;
    XlsxReader& operator=(const XlsxReader&) = delete;

    bool open(const QString& path) override;
    bool nextRow(QStringList& cells) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    XlsxLimits limits_;
};

} // namespace sollerin::sheets
