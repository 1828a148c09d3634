/*
 * Turns inbox rows into a text file or a workbook. Rows come from inboxRows() or from the caller,
 * addPersonFields() may then fill in what is stored for each address, and exportHeader() decides
 * the form: an empty header means addresses alone, any other a table. That decision is taken from
 * the rows passed in, so a writer has to build header and cells from the same rows.
 */
#include "views/InboxExport.h"

#include "core/SafeFiles.h"
#include "sheets/XlsxWriter.h"
#include "rules/AddressList.h"
#include "store/Accounts.h"

namespace sollerin::views {

// layoutInbox() in MailboxPanel.cpp writes the same text, two blanks included, as the grid's
// title; a change here has to be made there too.
QString inboxTitle()
{
    return QStringLiteral("InBox  (Email Not Send)");
}

QStringList textFileAddresses(const std::vector<ExportRow>& rows)
{
    QStringList addresses;
    for (const ExportRow& row : rows) {
        if (row.removeItem != QLatin1String("Y") && !row.address.isEmpty())
            addresses << row.address;
    }
    return addresses;
}

Status addPersonFields(store::Db& db, std::vector<ExportRow>& rows)
{
    // All stored fields are read with one call before any row is touched, so an error leaves the
    // rows as they were.
    const Result<QHash<QString, store::PersonFields>> stored = store::personFieldsByAddress(db);
    if (!stored)
        return stored.error();
    if (stored->isEmpty())
        return {};
    // Both sides are matched by address key, not by the address as written. A row whose key is not
    // stored gets empty fields.
    for (ExportRow& row : rows)
        row.person = stored->value(rules::addressKey(row.address));
    return {};
}

// Collects the union of custom names over all rows, so one row with a field is enough to give
// every row that column. Names that differ only in letter case stay separate columns, though the
// sort ignores case.
QStringList exportHeader(const std::vector<ExportRow>& rows)
{
    QStringList custom;
    bool any = false;
    for (const ExportRow& row : rows) {
        any = any || !row.person.isEmpty();
        for (auto it = row.person.custom.cbegin(); it != row.person.custom.cend(); ++it) {
            if (!custom.contains(it.key()))
                custom << it.key();
        }
    }
    if (!any)
        return {};
    custom.sort(Qt::CaseInsensitive);
    return QStringList{QStringLiteral("E-mail"), QStringLiteral("First Name"), QStringLiteral("Last Name"),
                       QStringLiteral("Company"), QStringLiteral("Phone")} +
           custom;
}

namespace {

// The cells of one row under exportHeader.
QStringList exportCells(const ExportRow& row, const QStringList& header)
{
    // The five fixed cells must keep the order of exportHeader(). With two custom fields the
    // header has 7 entries and the loop looks up header[5] and header[6]; a field this row lacks
    // becomes an empty cell, which keeps the columns aligned. As header[0] is never looked up, the
    // caller may replace it with a title.
    const store::PersonFields& p = row.person;
    QStringList cells{row.address, p.firstName, p.lastName, p.company, p.phone};
    for (qsizetype c = cells.size(); c < header.size(); ++c)
        cells << p.custom.value(header[c]);
    return cells;
}

// The rows the exports hold: not set aside, with an address.
std::vector<ExportRow> exported(const std::vector<ExportRow>& rows)
{
    std::vector<ExportRow> kept;
    for (const ExportRow& row : rows) {
        if (row.removeItem != QLatin1String("Y") && !row.address.isEmpty())
            kept.push_back(row);
    }
    return kept;
}

} // namespace

QStringList textFileLines(const std::vector<ExportRow>& rows)
{
    const std::vector<ExportRow> kept = exported(rows);
    // Built from the kept rows only: a custom field found just on rows set aside makes no column.
    const QStringList header = exportHeader(kept);
    if (header.isEmpty())
        return textFileAddresses(rows);
    QStringList lines{header.join(u'\t')};
    for (const ExportRow& row : kept) {
        QStringList cells = exportCells(row, header);
        // A tab or line break inside a value would split the cell or the line, so each run of
        // white space is reduced to one blank.
        for (QString& cell : cells)
            cell = cell.simplified();
        lines << cells.join(u'\t');
    }
    return lines;
}

// Does not look at removeItem: a row marked "Y" is written too, and only rows without an address
// are dropped.
Status writeExportWorkbook(const QString& path, const QString& title, const std::vector<ExportRow>& rows,
                           const QString& sheetName)
{
    QStringList header = exportHeader(rows);
    if (header.isEmpty()) {
        QStringList column{title};
        for (const ExportRow& row : rows)
            column << row.address;
        return writeAddressWorkbook(path, workbookCells(column), sheetName);
    }
    header[0] = title;
    std::vector<QStringList> table;
    for (const ExportRow& row : rows) {
        if (!row.address.isEmpty())
            table.push_back(exportCells(row, header));
    }
    const sheets::XlsxWriteResult written = sheets::writeTable(path, header, table, sheetName);
    if (written.ok)
        return {};
    return Error::program(written.error.isEmpty() ? QStringLiteral("The workbook could not be written.")
                                                  : written.error);
}

Status writeAddressText(const QString& path, const QStringList& addresses)
{
    QByteArray text;
    for (const QString& address : addresses)
        text += address.toUtf8() + "\r\n";
    return core::replaceFile(path, text);
}

// For example {"T", "", "x"} becomes {"T ", "x "}.
QStringList workbookCells(const QStringList& column)
{
    QStringList cells;
    for (const QString& text : column) {
        if (!text.isEmpty())
            cells << text + QLatin1Char(' ');
    }
    return cells;
}

Status writeAddressWorkbook(const QString& path, const QStringList& cells, const QString& sheetName)
{
    QStringList lines = cells;
    // The first cell serves as the title; an empty list gives an empty title and no lines.
    const QString title = lines.isEmpty() ? QString() : lines.takeFirst();
    const sheets::XlsxWriteResult written = sheets::writeTitledColumn(path, title, lines, sheetName);
    if (written.ok)
        return {};
    return Error::program(written.error.isEmpty() ? QStringLiteral("The workbook could not be written.")
                                                  : written.error);
}

// The person fields are left empty; addPersonFields() fills them. If reading fails midway, the
// rows read so far are discarded and only the error is returned.
Result<std::vector<ExportRow>> inboxRows(store::Db& db, const QString& user)
{
    store::GridFilter filter;
    filter.user = user;
    const store::Statement st = user.isEmpty() || store::isAdmin(user)
                                    ? store::mailboxAll(store::Mailbox::Inbox)
                                    : store::mailboxFiltered(store::Mailbox::Inbox, filter);
    std::vector<ExportRow> rows;
    // The columns of the grid's statement: address, category, user, RemoveItem, status.
    const Status read = db.forEach(st.sql, st.params, [&rows](const store::RowView& row) {
        rows.push_back({row.text(0), row.text(3), {}});
        return true;
    });
    if (!read)
        return read.error();
    return rows;
}

} // namespace sollerin::views
