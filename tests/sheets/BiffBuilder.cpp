/*
 * Builds .xls test workbooks as raw bytes. u8, u16, u32 and f64 turn values into little-endian
 * bytes, the record functions join them into Record values, and stream() strings a Book's records
 * together, each behind its type and length. writeXls() hands that stream to writeCompound(),
 * which stores it in a compound file through libgsf. The functions share no state, and only the
 * file writing reports failure: value ranges, record order and cell positions are up to the
 * caller, so a test can also write unusual books.
 */
#include "BiffBuilder.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>

#include <QFile>

#include <algorithm>
#include <cstring>

namespace sollerin::test::biff {

namespace {

constexpr quint16 kBof = 0x0809;
constexpr quint16 kEof = 0x000A;
constexpr quint16 kBoundSheet = 0x0085;
constexpr quint16 kContinue = 0x003C;

QByteArray cellHead(int row, int col)
{
    return u16(row) + u16(col) + u16(15); // row, column, format record 15
}

// An empty range passes, so an empty string or a piece without characters is marked as one byte
// wide.
bool fitsOneByte(const QString& s, qsizetype from, qsizetype count)
{
    for (qsizetype i = from; i < from + count; ++i) {
        if (s.at(i).unicode() > 0xFF)
            return false;
    }
    return true;
}

// Writes UTF-16 units, low byte first. With oneByte set the high byte is dropped, so ask
// fitsOneByte() about the same range first.
QByteArray chars(const QString& s, qsizetype from, qsizetype count, bool oneByte)
{
    QByteArray out;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = s.at(i).unicode();
        out += char(c & 0xFF);
        if (!oneByte)
            out += char(c >> 8);
    }
    return out;
}

// A BIFF8 string with a 16-bit (LABEL, STRING) or 8-bit (sheet names) length.
QByteArray unicodeString(const QString& s, bool shortLength)
{
    // The length counts characters, not bytes; the option byte after it gives the width, 0 for one
    // byte a character and 1 for two.
    const bool oneByte = fitsOneByte(s, 0, s.size());
    return (shortLength ? u8(int(s.size())) : u16(int(s.size()))) + u8(oneByte ? 0 : 1) +
           chars(s, 0, s.size(), oneByte);
}

QByteArray bof(Version version, int kind)
{
    if (version == Version::Biff8)
        return u16(0x0600) + u16(kind) + u16(0x0DBB) + u16(0x07CC) + u32(0) + u32(6);
    return u16(0x0500) + u16(kind) + u16(0x0DBB) + u16(0x07CC);
}

// The header takes four bytes, two for the type and two for the data length. Data over 65535 bytes
// would wrap the length, so long tables have to be split beforehand, as sst() does.
void put(QByteArray& out, const Record& r)
{
    out += u16(r.type) + u16(int(r.data.size())) + r.data;
}

} // namespace

QByteArray u8(int v)
{
    return QByteArray(1, char(v & 0xFF));
}

QByteArray u16(int v)
{
    return u8(v) + u8(v >> 8);
}

QByteArray u32(quint32 v)
{
    return u16(int(v & 0xFFFF)) + u16(int(v >> 16));
}

// Copies the bit pattern with memcpy, as reading a double through an integer pointer is undefined
// in C++, and writes the low half first.
QByteArray f64(double v)
{
    quint64 bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return u32(quint32(bits & 0xFFFFFFFFu)) + u32(quint32(bits >> 32));
}

Record label(Version version, int row, int col, const QString& text)
{
    if (version == Version::Biff8)
        return {0x0204, cellHead(row, col) + unicodeString(text, false)};
    const QByteArray bytes = text.toLatin1();
    return {0x0204, cellHead(row, col) + u16(int(bytes.size())) + bytes};
}

Record labelBytes(int row, int col, const QByteArray& bytes)
{
    return {0x0204, cellHead(row, col) + u16(int(bytes.size())) + bytes};
}

Record labelSst(int row, int col, quint32 index)
{
    return {0x00FD, cellHead(row, col) + u32(index)};
}

Record number(int row, int col, double value)
{
    return {0x0203, cellHead(row, col) + f64(value)};
}

Record rk(int row, int col, quint32 rkValue)
{
    return {0x027E, cellHead(row, col) + u32(rkValue)};
}

// Ends with the last column, counted inclusively: two values from column 0 give 0 + 2 - 1 = 1. An
// empty list would put the last column before the first.
Record mulrk(int row, int firstCol, const std::vector<quint32>& rkValues)
{
    QByteArray data = u16(row) + u16(firstCol);
    for (quint32 v : rkValues)
        data += u16(15) + u32(v);
    data += u16(firstCol + int(rkValues.size()) - 1);
    return {0x00BD, data};
}

Record boolErr(int row, int col, int value, bool isError)
{
    return {0x0205, cellHead(row, col) + u8(value) + u8(isError ? 1 : 0)};
}

Record formula(int row, int col, const QByteArray& result)
{
    // Flags, a cache word, then a one-token expression (an integer constant).
    return {0x0006, cellHead(row, col) + result + u16(0) + u32(0) + u16(3) + u8(0x1E) + u16(7)};
}

QByteArray formulaNumber(double value)
{
    return f64(value);
}

// The closing 0xFFFF fills the top 16 bits of what would be a double, a pattern no finite number
// has. That marks the result as not numeric, and the first byte then tells text (0), boolean (1)
// or error (2).
QByteArray formulaString()
{
    return u8(0) + u8(0) + u16(0) + u16(0) + u16(0xFFFF);
}

QByteArray formulaBool(bool value)
{
    return u8(1) + u8(0) + u8(value ? 1 : 0) + u8(0) + u16(0) + u16(0xFFFF);
}

QByteArray formulaError(int code)
{
    return u8(2) + u8(0) + u8(code) + u8(0) + u16(0) + u16(0xFFFF);
}

Record stringRecord(Version version, const QString& text)
{
    if (version == Version::Biff8)
        return {0x0207, unicodeString(text, false)};
    const QByteArray bytes = text.toLatin1();
    return {0x0207, u16(int(bytes.size())) + bytes};
}

Record dimension(Version version, int firstRow, int rowsEnd, int firstCol, int colsEnd)
{
    if (version == Version::Biff8)
        return {0x0200, u32(quint32(firstRow)) + u32(quint32(rowsEnd)) + u16(firstCol) + u16(colsEnd) + u16(0)};
    return {0x0200, u16(firstRow) + u16(rowsEnd) + u16(firstCol) + u16(colsEnd) + u16(0)};
}

Record codepage(int page)
{
    return {0x0042, u16(page)};
}

Record filepass()
{
    // RC4 encryption header: version 1.1, salt, verifier and its hash (values do not matter here).
    return {0x002F, u16(1) + u16(1) + u16(1) + QByteArray(48, '\x5A')};
}

Record dateMode1904()
{
    return {0x0022, u16(1)};
}

Record xf(int numberFormat)
{
    // Font, number format, then protection, alignment and borders left plain.
    return {0x00E0, u16(0) + u16(numberFormat) + u16(0x0001) + u16(0x20) + u16(0) + u32(0) + u32(0) + u16(0x20C0)};
}

Record format(Version version, int index, const QString& code)
{
    if (version == Version::Biff8)
        return {0x041E, u16(index) + unicodeString(code, false)};
    const QByteArray bytes = code.toLatin1();
    return {0x041E, u16(index) + u8(int(bytes.size())) + bytes};
}

// Bit 1 marks a whole number and bit 0 stays free for "hundredths": 150 becomes 150 * 4 + 2 = 602.
// The shift drops the top two bits, so values beyond 30 signed bits do not survive.
quint32 rkInt(int value)
{
    return (quint32(value) << 2) | 2u;
}

// Keeps the top 30 bits of the double and clears the two flag bits. 1.5 is exact (0x3FF80000); a
// value with any of its low 34 bits set is cut short.
quint32 rkDouble(double value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return quint32(bits >> 32) & ~3u;
}

Records sst(const QStringList& strings, int maxData)
{
    Records out;
    QByteArray cur = u32(quint32(strings.size())) + u32(quint32(strings.size()));
    quint16 type = 0x00FC;
    auto flush = [&] {
        out.push_back({type, cur});
        type = kContinue;
        cur.clear();
    };
    for (const QString& s : strings) {
        if (maxData - cur.size() < 4)
            flush(); // a string's head is never cut
        qsizetype done = 0;
        bool first = true;
        for (;;) {
            // Room for characters after the piece's own head: length and option byte for the first
            // piece, the option byte alone for later ones. With 24 bytes a record and 8 taken by
            // the counts, a first string of 17 characters gets 24 - 8 - 3 = 13 here and its last 4
            // in a CONTINUE.
            const qsizetype room = maxData - cur.size() - (first ? 3 : 1);
            qsizetype n = std::min<qsizetype>(s.size() - done, room);
            const bool oneByte = fitsOneByte(s, done, n);
            // Wide characters take two bytes, so half as many fit. This can be none when one byte
            // is left; the string then goes on in the next record, which needs maxData of at least
            // 3 to make progress.
            if (!oneByte)
                n = std::min<qsizetype>(s.size() - done, room / 2);
            cur += first ? u16(int(s.size())) + u8(oneByte ? 0 : 1) : u8(oneByte ? 0 : 1);
            cur += chars(s, done, n, oneByte);
            done += n;
            first = false;
            if (done == s.size())
                break;
            flush();
        }
    }
    flush();
    return out;
}

QByteArray stream(const Book& book)
{
    QByteArray out;
    put(out, {kBof, bof(book.version, 0x0005)});
    for (const Record& r : book.globals)
        put(out, r);
    std::vector<qsizetype> offsetAt;
    for (const Sheet& sheet : book.sheets) {
        // Skips the record header, as the sheet's offset is the first field of the data. It stays
        // zero until the sheets are written and their positions known.
        offsetAt.push_back(out.size() + 4);
        QByteArray data = u32(0) + u8(0) + u8(sheet.type);
        if (book.version == Version::Biff8) {
            data += unicodeString(sheet.name, true);
        } else {
            const QByteArray name = sheet.name.toLatin1();
            data += u8(int(name.size())) + name;
        }
        put(out, {kBoundSheet, data});
    }
    put(out, {kEof, {}});
    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
        // Replaces four bytes by four, so the positions noted for the other sheets stay right. The
        // offset must be taken before the sheet's BOF is added, as it points at that BOF.
        out.replace(offsetAt[i], 4, u32(quint32(out.size())));
        put(out, {kBof, bof(book.version, book.sheets[i].type == 2 ? 0x0020 : 0x0010)});
        for (const Record& r : book.sheets[i].records)
            put(out, r);
        put(out, {kEof, {}});
    }
    return out;
}

bool writeCompound(const QString& path, const std::vector<std::pair<QString, QByteArray>>& streams)
{
    GError* err = nullptr;
    GsfOutput* file = gsf_output_stdio_new(QFile::encodeName(path).constData(), &err);
    if (!file) {
        g_clear_error(&err);
        return false;
    }
    GsfOutfile* ole = gsf_outfile_msole_new(file);
    bool ok = true;
    for (const auto& [name, bytes] : streams) {
        GsfOutput* child = gsf_outfile_new_child(ole, name.toUtf8().constData(), FALSE);
        // The earlier result stands last, so a stream is still written after another one failed,
        // while the failure is kept.
        ok = child &&
             gsf_output_write(child, gsize(bytes.size()), reinterpret_cast<const guint8*>(bytes.constData())) && ok;
        if (child) {
            ok = gsf_output_close(child) && ok;
            g_object_unref(child);
        }
    }
    // The container is closed after its children and before the references held here are dropped.
    ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
    g_object_unref(ole);
    g_object_unref(file);
    return ok;
}

bool writeXls(const QString& path, const Book& book, const QString& streamName)
{
    const QString name = !streamName.isEmpty()            ? streamName
                         : book.version == Version::Biff8 ? QStringLiteral("Workbook")
                                                          : QStringLiteral("Book");
    return writeCompound(path, {{name, stream(book)}});
}

} // namespace sollerin::test::biff
