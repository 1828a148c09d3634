#pragma once
// The inbox written to a file, by the window's export buttons and by
// `sollerin contacts export`: a text file of addresses, one a line, or a
// workbook of one column under the inbox's title. No widgets: the window
// hands over the texts of its grid, the command line those of the same
// statement the grid is loaded by.

#include "core/Result.h"
#include "store/Db.h"
#include "store/MailboxQueries.h"

#include <QString>
#include <QStringList>

namespace sollerin::views {

// The title of the inbox grid's address column, the workbook's first cell.
QString inboxTitle();

// One inbox row as the exports read it.
struct ExportRow {
    QString address;
    QString removeItem; // "Y": set aside, left out of the text file
};

// The addresses the text file holds: neither empty nor set aside, in order.
QStringList textFileAddresses(const std::vector<ExportRow>& rows);
// The text file: each address on a line of its own ended by CR LF, in
// UTF-8; the file is replaced only when the whole text is on the disk.
[[nodiscard]] Status writeAddressText(const QString& path, const QStringList& addresses);

// The cells of the workbook from a column of texts (the title first): the
// empty ones left out, each followed by one blank.
QStringList workbookCells(const QStringList& column);
// Writes the cells to `path`: the first bold and centred in A1, the others
// below it. `path` is replaced only by a whole workbook.
[[nodiscard]] Status writeAddressWorkbook(const QString& path, const QStringList& cells, const QString& sheetName = {});

// The rows of the inbox as the grids load it for the user box: every
// user's for "Admin" or no user, else that user's own.
[[nodiscard]] Result<std::vector<ExportRow>> inboxRows(store::Db& db, const QString& user);

} // namespace sollerin::views
