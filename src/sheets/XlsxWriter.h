#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace sollerin::sheets {

struct XlsxWriteResult {
    bool ok = false;
    QString error; // description when !ok
};

// Writes a workbook with one worksheet: `title` in cell A1, bold and centred,
// and `lines` below it in column A (A2, A3, ...). Column A is made wide enough
// for the longest text. `sheetName` empty keeps the default name. An existing
// file at `path` is replaced; on failure it is left as it was and no
// partly written workbook remains. The file is readable by its owner only.
XlsxWriteResult writeTitledColumn(const QString& path, const QString& title, const QStringList& lines,
                                  const QString& sheetName = {});

// The same with columns: `header` bold and centred in row 1, each of `rows`
// below it from column A on; each column wide enough for its longest text.
XlsxWriteResult writeTable(const QString& path, const QStringList& header, const std::vector<QStringList>& rows,
                           const QString& sheetName = {});

} // namespace sollerin::sheets
