/*
 * Turns lists of text into a workbook with one worksheet and puts it at the target path with a
 * single rename. Both public functions wrap their caller's data in a Sheet, and writeSheet does
 * the rest: it checks path and sizes, streams the cells through libxlsxwriter into a side file,
 * closes it, reads it back and narrows its permissions. Only the last step, the rename, touches
 * the target, so the order must stay.
 */
#include "sheets/XlsxWriter.h"

#include "sheets/ZipArchive.h"

#include <xlsxwriter.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <system_error>

namespace sollerin::sheets {

namespace {

constexpr qsizetype kMaxCellChars = 32767; // the spreadsheet's own cell limit
// Counts the header row too, which leaves 1048575 rows for data.
constexpr qsizetype kMaxRows = 1048576;
constexpr double kMaxColumnWidth = 255;

// Owns a workbook until workbook_close() has been called on it.
class Workbook {
public:
    explicit Workbook(lxw_workbook* wb) : wb_(wb) { }
    ~Workbook()
    {
        if (wb_)
            workbook_close(wb_);
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    lxw_workbook* get() const { return wb_; }
    // Clears wb_ first because workbook_close() frees the workbook even when it returns an error;
    // the destructor then finds null and does not close it again.
    lxw_error close()
    {
        lxw_workbook* wb = wb_;
        wb_ = nullptr;
        return workbook_close(wb);
    }

private:
    lxw_workbook* wb_;
};

QString describe(lxw_error rc)
{
    switch (rc) {
    case LXW_ERROR_CREATING_XLSX_FILE:
        return QStringLiteral("The file cannot be created: the folder may be missing or read-only.");
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
        return QStringLiteral("The temporary files for the workbook cannot be written.");
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
    case LXW_ERROR_ZIP_PARAMETER_ERROR:
        return QStringLiteral("Writing the file failed: the disk may be full or the file not writable.");
    default:
        return QStringLiteral("Writing the workbook failed: %1").arg(QString::fromUtf8(lxw_strerror(rc)));
    }
}

// The cells to write: a bold, centred first row and the rows below it.
struct Sheet {
    qsizetype rows = 0; // the first row included
    int cols = 1;
    // Returns a reference, so the text must outlive the call. writeSheet asks for the same cell
    // several times (length check, width, writing) and needs the same answer each time.
    std::function<const QString&(qsizetype row, int col)> cell;
};

// Width in character units; bold text runs a little wider.
double fittedWidth(const Sheet& sheet, int col)
{
    qsizetype longest = 0;
    for (qsizetype r = 1; r < sheet.rows; ++r)
        longest = std::max(longest, sheet.cell(r, col).size());
    // With a 20-character header and a longest text of 15 below it, the header wins: 20 * 1.1 + 1
    // gives about 23. The clamp keeps narrow columns at the default width.
    const double w = std::max(static_cast<double>(longest), static_cast<double>(sheet.cell(0, col).size()) * 1.1) + 1.0;
    return std::clamp(w, LXW_DEF_COL_WIDTH, kMaxColumnWidth);
}

XlsxWriteResult failure(const QString& why)
{
    return {false, why};
}

// The workbook is first written beside the target under a name of its own and
// moved over the target only when complete, so a failure never leaves a
// damaged workbook or touches an existing file.
QString partName(const QString& path)
{
    static std::atomic<unsigned> counter{0};
    // For /tmp/a.xlsx in process 812 the first name is /tmp/a.xlsx.812-0.part. The process id
    // separates running programs, the atomic counter the calls and threads within one.
    return QStringLiteral("%1.%2-%3.part").arg(path).arg(QCoreApplication::applicationPid()).arg(counter++);
}

XlsxWriteResult writeSheet(const QString& path, const Sheet& data, const QString& sheetName)
{
    if (path.isEmpty())
        return failure(QStringLiteral("No file name was given."));
    const QFileInfo info(path);
    if (info.isDir())
        return failure(QStringLiteral("The name %1 belongs to a folder.").arg(QDir::toNativeSeparators(path)));
    if (!info.dir().exists())
        return failure(
            QStringLiteral("The folder %1 does not exist.").arg(QDir::toNativeSeparators(info.absolutePath())));
    if (data.rows > kMaxRows)
        return failure(QStringLiteral("A worksheet holds at most %1 rows.").arg(kMaxRows));
    // The whole table is checked first, so an overlong text is reported before any file exists.
    // size() counts UTF-16 units: most emoji count as two.
    for (qsizetype r = 0; r < data.rows; ++r)
        for (int c = 0; c < data.cols; ++c)
            if (data.cell(r, c).size() > kMaxCellChars)
                return failure(QStringLiteral("A cell holds at most %1 characters.").arg(kMaxCellChars));

    const QString part = partName(path);
    const QByteArray file = QFile::encodeName(part);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go to a temporary file, memory stays flat
    Workbook wb(workbook_new_opt(file.constData(), &options));
    if (!wb.get())
        return failure(QStringLiteral("The workbook cannot be started: not enough memory or no temporary folder."));

    const QByteArray name = sheetName.toUtf8();
    if (!sheetName.isEmpty()) {
        const lxw_error rc = workbook_validate_sheet_name(wb.get(), name.constData());
        if (rc != LXW_NO_ERROR)
            return failure(
                QStringLiteral("The worksheet name is not allowed: %1").arg(QString::fromUtf8(lxw_strerror(rc))));
    }
    lxw_worksheet* sheet = workbook_add_worksheet(wb.get(), sheetName.isEmpty() ? nullptr : name.constData());
    lxw_format* bold = workbook_add_format(wb.get());
    if (!sheet || !bold)
        return failure(QStringLiteral("The worksheet cannot be added: not enough memory or no temporary folder."));
    format_set_bold(bold);
    format_set_align(bold, LXW_ALIGN_CENTER);

    lxw_error rc = LXW_NO_ERROR;
    for (int c = 0; c < data.cols && rc == LXW_NO_ERROR; ++c)
        rc = worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), fittedWidth(data, c), nullptr);
    // Rows must go out from top to bottom: in constant-memory mode the library flushes a row when
    // a later one begins and cannot return to it.
    for (qsizetype r = 0; r < data.rows && rc == LXW_NO_ERROR; ++r) {
        const lxw_row_t row = static_cast<lxw_row_t>(r);
        for (int c = 0; c < data.cols && rc == LXW_NO_ERROR; ++c) {
            const QString& text = data.cell(r, c);
            lxw_format* format = r == 0 ? bold : nullptr;
            // The first row is written even when empty, as the title always was.
            rc = text.isEmpty() && r > 0
                     ? worksheet_write_blank(sheet, row, lxw_col_t(c), nullptr)
                     : worksheet_write_string(sheet, row, lxw_col_t(c), text.toUtf8().constData(), format);
        }
    }
    if (rc != LXW_NO_ERROR) {
        // Closing comes before removing because workbook_close() is what creates the file; in the
        // other order it would reappear. The earlier error is the one reported.
        wb.close();
        QFile::remove(part);
        return failure(describe(rc));
    }
    rc = wb.close();
    if (rc != LXW_NO_ERROR) {
        QFile::remove(part);
        return failure(describe(rc));
    }
    // The library does not notice every failed write (a full disk while the
    // archive is written), so the archive is read back before it replaces anything.
    {
        ZipArchive check;
        if (!check.open(part) || !check.verifyAll()) {
            QFile::remove(part);
            return failure(QStringLiteral("Writing the file failed: the disk may be full."));
        }
    }
    // An address list: for its owner's eyes only.
    if (!QFile::setPermissions(part, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        QFile::remove(part);
        return failure(QStringLiteral("The file cannot be made private: %1").arg(QDir::toNativeSeparators(part)));
    }
    std::error_code ec;
    // The part file lies in the target's folder, so the rename need not cross file systems.
    // std::filesystem::rename replaces an existing file, where QFile::rename would refuse.
    std::filesystem::rename(std::filesystem::path(file.toStdString()),
                            std::filesystem::path(QFile::encodeName(path).toStdString()), ec);
    if (ec) {
        QFile::remove(part);
        return failure(QStringLiteral("The file cannot be written: %1").arg(QString::fromStdString(ec.message())));
    }
    return {true, {}};
}

} // namespace

XlsxWriteResult writeTitledColumn(const QString& path, const QString& title, const QStringList& lines,
                                  const QString& sheetName)
{
    Sheet sheet;
    sheet.rows = lines.size() + 1;
    // The explicit return type matters: without it the lambda would return a copy, and
    // std::function would pass on a reference to a dead temporary. Sheet row 1 is lines[0].
    sheet.cell = [&](qsizetype row, int) -> const QString& { return row == 0 ? title : lines[row - 1]; };
    return writeSheet(path, sheet, sheetName);
}

XlsxWriteResult writeTable(const QString& path, const QStringList& header, const std::vector<QStringList>& rows,
                           const QString& sheetName)
{
    // Used for cells a short row lacks; static, since the returned reference must outlive the
    // lambda call.
    static const QString kNone;
    Sheet sheet;
    sheet.rows = qsizetype(rows.size()) + 1;
    // The header alone sets the width: under three header texts, a row of two gets one empty cell.
    // An empty header still yields one column.
    sheet.cols = std::max(1, int(header.size()));
    sheet.cell = [&](qsizetype row, int col) -> const QString& {
        const QStringList& line = row == 0 ? header : rows[std::size_t(row - 1)];
        return col < line.size() ? line[col] : kNone;
    };
    return writeSheet(path, sheet, sheetName);
}

} // namespace sollerin::sheets
