#pragma once
// Writes small Excel 95 (BIFF5) and Excel 97-2003 (BIFF8) workbooks record by
// record, in a compound-file container written with libgsf, so the tests of the
// .xls reader can make exactly the records a case needs.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace sollerin::test::biff {

enum class Version {
    Biff5,
    Biff8
};

struct Record {
    quint16 type = 0;
    QByteArray data;
};
using Records = std::vector<Record>;

// Little-endian pieces of a record.
QByteArray u8(int v);
QByteArray u16(int v);
QByteArray u32(quint32 v);
QByteArray f64(double v);

// Cell records. BIFF5 texts are written as Windows-1252 bytes (the tests use Latin-1 texts).
Record label(Version version, int row, int col, const QString& text);
Record labelBytes(int row, int col, const QByteArray& bytes); // BIFF5, bytes in the book's code page
Record labelSst(int row, int col, quint32 index);
Record number(int row, int col, double value);
Record rk(int row, int col, quint32 rkValue);
Record mulrk(int row, int firstCol, const std::vector<quint32>& rkValues);
Record boolErr(int row, int col, int value, bool isError);
// A formula cell with its cached result (8 bytes, see the formula* helpers below).
Record formula(int row, int col, const QByteArray& result);
QByteArray formulaNumber(double value);
QByteArray formulaString(); // the text follows in a STRING record
QByteArray formulaBool(bool value);
QByteArray formulaError(int code);
Record stringRecord(Version version, const QString& text);
Record dimension(Version version, int firstRow, int rowsEnd, int firstCol, int colsEnd);
Record codepage(int page);
Record filepass();
Record dateMode1904();
// Cell formats: every cell of the builder uses format record 15, so a book
// that needs one gives 16 XF records; format codes at index 164 and up.
Record xf(int numberFormat);
Record format(Version version, int index, const QString& code);

// RK values: a whole number (30 bits) and a number kept by the high half of its double.
quint32 rkInt(int value);
quint32 rkDouble(double value);

// The shared string table, cut into SST and CONTINUE records of at most
// maxData bytes each. A string whose characters straddle a cut goes on with a
// new option byte; each piece is written with one byte per character when all
// of its characters allow it, so one string can change width at a cut.
Records sst(const QStringList& strings, int maxData = 8224);

struct Sheet {
    QString name;
    Records records;
    int type = 0; // 0 worksheet, 2 chart
};

struct Book {
    Version version = Version::Biff8;
    Records globals; // after the globals' BOF and before the sheet list
    std::vector<Sheet> sheets;
};

// The workbook stream: globals, sheet list with the sheets' offsets, the sheets.
QByteArray stream(const Book& book);

// Writes a compound file holding the named streams.
bool writeCompound(const QString& path, const std::vector<std::pair<QString, QByteArray>>& streams);

// Writes the book under `streamName`, by default "Workbook" for BIFF8 and "Book" for BIFF5.
bool writeXls(const QString& path, const Book& book, const QString& streamName = {});

} // namespace sollerin::test::biff
