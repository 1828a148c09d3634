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
    store::PersonFields person; // as stored for the address
};

// Gives every row the person fields stored for its address.
[[nodiscard]] Status addPersonFields(store::Db& db, std::vector<ExportRow>& rows);

// When some row has person fields, the exports have a column for each:
// "E-mail", "First Name", "Last Name", "Company", "Phone" and the custom
// fields' names, sorted; without any, this is empty and the exports hold
// the addresses alone.
QStringList exportHeader(const std::vector<ExportRow>& rows);

// The lines of the text file: the addresses of textFileAddresses, one a
// line; with person fields, the header first and each row's values after
// its address, separated by tabs (tabs and line breaks in a value become
// spaces), so that an import reads every field back.
QStringList textFileLines(const std::vector<ExportRow>& rows);

// The workbook of the rows: without person fields the column of
// workbookCells under `title`; with them a table under `title` and the rest
// of exportHeader.
[[nodiscard]] Status writeExportWorkbook(const QString& path, const QString& title, const std::vector<ExportRow>& rows,
                                         const QString& sheetName = {});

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
