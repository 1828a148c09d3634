// sollerin-sheet-reader FILE
//
// Reads the cells of the first worksheet of an .xls workbook and writes it to
// standard output as frames (sheets/CellStream.h). The program starts it as a
// child process under memory and time limits, so that no workbook, however
// damaged or hostile, can crash, hang or exhaust the program itself.

#include "sheets/BiffWorkbook.h"
#include "sheets/CellStream.h"
#include "sheets/XlsContainer.h"

#include <glib.h>

#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <new>

using namespace sollerin::sheets;

namespace {

void put(const QByteArray& frame)
{
    if (std::fwrite(frame.constData(), 1, std::size_t(frame.size()), stdout) != std::size_t(frame.size()))
        std::exit(3); // NOLINT(concurrency-mt-unsafe): the reader process runs one thread
}

int failed(const QString& why)
{
    put(cellstream::frame(cellstream::Kind::Failed, why.toUtf8()));
    std::fflush(stdout);
    return 0;
}

// libgsf reports damaged containers on standard error as well; the frames say it.
void quiet(const gchar*, GLogLevelFlags, const gchar*, gpointer)
{ }

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: sollerin-sheet-reader FILE\n", stderr);
        return 2;
    }
    g_log_set_default_handler(quiet, nullptr);
    static char buffer[64 * 1024];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    try {
        SheetCells sheet;
        {
            const auto stream = readWorkbookStream(QFile::decodeName(argv[1]));
            if (!stream)
                return failed(stream.error().message);
            auto read = readSheetCells(*stream);
            if (!read)
                return failed(read.error().message);
            sheet = std::move(read.value());
        }
        put(cellstream::frame(cellstream::Kind::Rows, cellstream::u32(sheet.rows)));
        for (const SheetCell& cell : sheet.cells) {
            if (!cell.text.isEmpty())
                put(cellstream::frame(cellstream::Kind::Cell,
                                      cellstream::u32(cell.row) + cellstream::u32(cell.column) + cell.text.toUtf8()));
        }
        put(cellstream::frame(cellstream::Kind::Done));
    } catch (const std::bad_alloc&) {
        return failed(QStringLiteral("The workbook needs more memory than the reader may use."));
    }
    return std::fflush(stdout) == 0 ? 0 : 3;
}
