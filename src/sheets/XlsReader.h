#pragma once

#include "sheets/SheetReader.h"

namespace sollerin::sheets {

// Excel 97-2003 workbooks (.xls, BIFF) through FreeXL. Every row of the first
// worksheet is returned, in order; numbers come as plain text ("42", "1.5"),
// dates as "YYYY-MM-DD", an empty cell as empty text.
// Progress counts rows out of the sheet's row count.
class XlsReader final : public SheetReader {
public:
    XlsReader() = default;
    ~XlsReader() override;
    XlsReader(const XlsReader&) = delete;
    XlsReader& operator=(const XlsReader&) = delete;

    bool open(const QString& path) override;
    bool next(QString& text) override;

private:
    void close();

    const void* handle_ = nullptr;
    unsigned int rows_ = 0;
};

} // namespace sollerin::sheets
