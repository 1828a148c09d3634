#include "views/InboxExport.h"

#include "core/SafeFiles.h"
#include "sheets/XlsxWriter.h"
#include "store/Accounts.h"

namespace sollerin::views {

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

Status writeAddressText(const QString& path, const QStringList& addresses)
{
    QByteArray text;
    for (const QString& address : addresses)
        text += address.toUtf8() + "\r\n";
    return core::replaceFile(path, text);
}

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
    const QString title = lines.isEmpty() ? QString() : lines.takeFirst();
    const sheets::XlsxWriteResult written = sheets::writeTitledColumn(path, title, lines, sheetName);
    if (written.ok)
        return {};
    return Error::program(written.error.isEmpty() ? QStringLiteral("The workbook could not be written.")
                                                  : written.error);
}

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
        rows.push_back({row.text(0), row.text(3)});
        return true;
    });
    if (!read)
        return read.error();
    return rows;
}

} // namespace sollerin::views
