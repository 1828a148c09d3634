#include "sheets/XlsReader.h"

#include <freexl.h>

#include <QFile>
#include <QFileInfo>

namespace sollerin::sheets {

namespace {

QString freexlError(int code)
{
    switch (code) {
    case FREEXL_FILE_NOT_FOUND:
        return QStringLiteral("The file does not exist or cannot be read.");
    case FREEXL_INSUFFICIENT_MEMORY:
        return QStringLiteral("Not enough memory to read the workbook.");
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
    case FREEXL_CFBF_INVALID_SECTOR_SIZE:
        return QStringLiteral("The file is not an Excel 97-2003 workbook.");
    case FREEXL_CFBF_READ_ERROR:
    case FREEXL_CFBF_SEEK_ERROR:
    case FREEXL_CFBF_EMPTY_FAT_CHAIN:
    case FREEXL_CFBF_ILLEGAL_FAT_ENTRY:
    case FREEXL_INVALID_MINI_STREAM:
    case FREEXL_CFBF_ILLEGAL_MINI_FAT_ENTRY:
        return QStringLiteral("The workbook is damaged or truncated.");
    case FREEXL_BIFF_INVALID_BOF:
    case FREEXL_BIFF_INVALID_SST:
    case FREEXL_BIFF_ILLEGAL_SST_INDEX:
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
    case FREEXL_ILLEGAL_RK_VALUE:
        return QStringLiteral("The workbook's contents are damaged or in an unsupported format.");
    case FREEXL_BIFF_ILLEGAL_SHEET_INDEX:
        return QStringLiteral("The workbook has no worksheet.");
    case FREEXL_INVALID_CHARACTER:
    case FREEXL_UNSUPPORTED_CHARSET:
        return QStringLiteral("The workbook uses a character set that cannot be read.");
    case FREEXL_CRAFTED_FILE:
        return QStringLiteral("The workbook is severely damaged.");
    default:
        return QStringLiteral("The workbook cannot be read (error %1).").arg(code);
    }
}

QString numberText(double v)
{
    // Whole numbers without a decimal part; others with up to 15 significant digits.
    return QString::number(v, 'g', 15);
}

} // namespace

XlsReader::~XlsReader()
{
    close();
}

void XlsReader::close()
{
    if (handle_) {
        freexl_close(handle_);
        handle_ = nullptr;
    }
    rows_ = 0;
}

bool XlsReader::open(const QString& path)
{
    close();
    reset();
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("The file does not exist."));
    const QByteArray native = QFile::encodeName(path);
    int rc = freexl_open(native.constData(), &handle_);
    if (rc != FREEXL_OK) {
        // FreeXL may hand back a partly built handle on failure; release it.
        close();
        return fail(freexlError(rc));
    }
    unsigned int password = 0;
    if (freexl_get_info(handle_, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK && password == FREEXL_BIFF_OBFUSCATED) {
        close();
        return fail(QStringLiteral("The workbook is protected by a password."));
    }
    unsigned int sheets = 0;
    rc = freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &sheets);
    if (rc != FREEXL_OK) {
        close();
        return fail(freexlError(rc));
    }
    if (sheets == 0) {
        close();
        return fail(QStringLiteral("The workbook has no worksheet."));
    }
    rc = freexl_select_active_worksheet(handle_, 0);
    unsigned short columns = 0;
    if (rc == FREEXL_OK)
        rc = freexl_worksheet_dimensions(handle_, &rows_, &columns);
    if (rc != FREEXL_OK) {
        close();
        return fail(freexlError(rc));
    }
    if (columns == 0)
        rows_ = 0;
    total_ = rows_;
    return true;
}

bool XlsReader::next(QString& text)
{
    if (!handle_ || failed_ || row_ >= static_cast<qint64>(rows_))
        return false;
    FreeXL_CellValue cell;
    const int rc = freexl_get_cell_value(handle_, static_cast<unsigned int>(row_), 0, &cell);
    if (rc != FREEXL_OK) {
        close();
        return fail(QStringLiteral("Row %1: %2").arg(row_ + 1).arg(freexlError(rc)));
    }
    switch (cell.type) {
    case FREEXL_CELL_INT:
        text = QString::number(cell.value.int_value);
        break;
    case FREEXL_CELL_DOUBLE:
        text = numberText(cell.value.double_value);
        break;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
        text = QString::fromUtf8(cell.value.text_value);
        break;
    default:
        text.clear();
        break;
    }
    ++row_;
    done_ = row_;
    return true;
}

} // namespace sollerin::sheets
