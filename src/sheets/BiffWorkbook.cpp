#include "sheets/BiffWorkbook.h"

#include <gsf/gsf-msole-utils.h>

#include <QDate>
#include <QTime>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>

namespace sollerin::sheets {

namespace {

// The type numbers in the first two bytes of a record. The last three are the opening records of
// older formats and serve to name them in an error.
enum RecordType : quint16 {
    kFormula = 0x0006,
    kEof = 0x000A,
    kDateMode = 0x0022,
    kFilePass = 0x002F,
    kContinue = 0x003C,
    kCodePage = 0x0042,
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kRString = 0x00D6,
    kXf = 0x00E0,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kDimension = 0x0200,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kRk = 0x027E,
    kFormat = 0x041E,
    kBof = 0x0809,
    kBof2 = 0x0009,
    kBof3 = 0x0209,
    kBof4 = 0x0409,
};

// The second 16-bit field of a BOF record, which says what kind of substream it opens.
enum SubstreamKind : quint16 {
    kGlobals = 0x0005,
    kWorksheet = 0x0010,
};

Error damaged(const QString& what)
{
    return Error::program(QStringLiteral("The workbook is damaged: %1.").arg(what), 1);
}

// A checked view of some bytes; callers test has() before reading.
struct Bytes {
    const uchar* p = nullptr;
    qsizetype n = 0;

    // Compares len with n - off instead of adding off and len, so a huge length cannot overflow.
    // With n = 10, off = 8 and len = 4 the test is 4 <= 2, which fails.
    bool has(qsizetype off, qint64 len) const { return off >= 0 && len >= 0 && off <= n && len <= n - off; }
    quint8 u8(qsizetype off) const { return p[off]; }
    // The low byte comes first: the bytes 34 12 (hex) give 0x1234, whatever the byte order of the
    // machine.
    quint16 u16(qsizetype off) const { return quint16(p[off] | (p[off + 1] << 8)); }
    quint32 u32(qsizetype off) const { return quint32(u16(off)) | (quint32(u16(off + 2)) << 16); }
    double f64(qsizetype off) const
    {
        // Built from integers and then copied bit by bit, so the data needs no alignment.
        const quint64 bits = quint64(u32(off)) | (quint64(u32(off + 4)) << 32);
        double v = 0;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
};

// The data points into the stream and is not a copy, so the stream must outlive the record.
struct Record {
    quint16 type = 0;
    Bytes data;
};

// Walks the records of the stream from a given offset.
class Records {
public:
    Records(const QByteArray& stream, qsizetype from)
        : all_{reinterpret_cast<const uchar*>(stream.constData()), stream.size()}, pos_(from)
    { }

    // The next record; false at the end of the stream or when a record runs
    // past it (then error() says so).
    bool next(Record& r)
    {
        // Fewer than four bytes cannot hold a header; that counts as a normal end and sets no
        // error.
        if (!all_.has(pos_, 4))
            return false;
        const quint16 type = all_.u16(pos_);
        const quint16 len = all_.u16(pos_ + 2);
        if (!all_.has(pos_ + 4, len)) {
            error_ = damaged(QStringLiteral("the stream ends inside a record"));
            return false;
        }
        r = {type, {all_.p + pos_ + 4, len}};
        // Four header bytes and the data: a record at 100 with length 8 has its data at 104 to
        // 111, and the next one starts at 112.
        pos_ += 4 + len;
        return true;
    }

    // Looks without moving on, so a caller can collect CONTINUE records and leave the next record
    // of another type for its main loop.
    bool nextIs(quint16 type) const { return all_.has(pos_, 4) && all_.u16(pos_) == type; }
    const std::optional<Error>& error() const { return error_; }

private:
    Bytes all_;
    qsizetype pos_;
    std::optional<Error> error_;
};

// Data that a record carries on in CONTINUE records. Where a string's
// characters are cut, the next piece starts with an option byte that sets
// their width anew; everything else runs on across the cut unchanged.
class Continued {
public:
    // A start beyond the first piece is pulled back to its end, leaving nothing to read. left_ is
    // worked out from pos_, which is why pos_ must stay declared before it.
    explicit Continued(Bytes first, qsizetype from = 0)
        : pieces_{first}, pos_(std::clamp<qsizetype>(from, 0, first.n)), left_(first.n - pos_)
    { }
    // Pieces must be added in stream order; left_ counts the unread bytes of all pieces together.
    void add(Bytes piece)
    {
        pieces_.push_back(piece);
        left_ += piece.n;
    }

    qint64 remaining() const { return left_; }
    bool atEnd() const { return left_ == 0; }

    bool u8(quint8& v)
    {
        uchar b[1];
        return raw(b, 1) && (v = b[0], true);
    }
    bool u16(quint16& v)
    {
        uchar b[2];
        return raw(b, 2) && (v = quint16(b[0] | (b[1] << 8)), true);
    }
    bool u32(quint32& v)
    {
        uchar b[4];
        return raw(b, 4) &&
               (v = quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24), true);
    }

    bool skip(qint64 count)
    {
        // Refused before anything is consumed. This also guarantees that enterNonEmpty() finds a
        // byte on each turn of the loop.
        if (count < 0 || count > left_)
            return false;
        left_ -= count;
        while (count > 0) {
            enterNonEmpty();
            const qint64 here = std::min<qint64>(count, pieces_[piece_].n - pos_);
            pos_ += here;
            count -= here;
        }
        return true;
    }

    // `count` characters, one or two bytes wide, appended to `out`.
    bool chars(quint32 count, bool wide, std::u16string& out)
    {
        while (count > 0) {
            if (left_ == 0)
                return false;
            if (pos_ >= pieces_[piece_].n) {
                enterNonEmpty();
                // Bit 0 of the option byte sets the width for what follows; the byte itself is no
                // character, so reading resumes at 1 and left_ drops by one.
                wide = (pieces_[piece_].u8(0) & 0x01) != 0;
                pos_ = 1;
                --left_;
                continue;
            }
            const Bytes& b = pieces_[piece_];
            const qsizetype fit = (b.n - pos_) / (wide ? 2 : 1);
            if (fit == 0) {
                // Half a character before the cut: dropped.
                left_ -= b.n - pos_;
                pos_ = b.n;
                continue;
            }
            const qsizetype take = std::min<qsizetype>(fit, count);
            // A narrow character is the low byte of its UTF-16 unit, so it needs no code page.
            for (qsizetype i = 0; i < take; ++i)
                out.push_back(wide ? char16_t(b.u16(pos_ + 2 * i)) : char16_t(b.u8(pos_ + i)));
            pos_ += take * (wide ? 2 : 1);
            left_ -= take * (wide ? 2 : 1);
            count -= quint32(take);
        }
        return true;
    }

private:
    // Moves on to the next piece holding a byte when this one is used up;
    // only called while bytes remain, so there is one.
    void enterNonEmpty()
    {
        // A loop and not a single step, since a CONTINUE record may be empty.
        while (pos_ >= pieces_[piece_].n) {
            ++piece_;
            pos_ = 0;
        }
    }

    bool raw(uchar* into, qsizetype count)
    {
        // Checked for the whole value first, so a failed read consumes nothing. The bytes are
        // fetched singly because a number may lie across a cut.
        if (left_ < count)
            return false;
        left_ -= count;
        for (qsizetype i = 0; i < count; ++i) {
            enterNonEmpty();
            into[i] = pieces_[piece_].u8(pos_++);
        }
        return true;
    }

    std::vector<Bytes> pieces_;
    std::size_t piece_ = 0;
    qsizetype pos_ = 0;
    qint64 left_ = 0;
};

// A BIFF8 string: 16-bit length, option byte, rich-text and phonetic sizes as
// the options say, the characters, then the runs and phonetic data (skipped).
bool unicodeString(Continued& d, std::u16string& out)
{
    // Bit 0x08 announces a count of formatting runs, 0x04 the size of the phonetic data, in this
    // order. `out` is appended to, not replaced, which lets readSst() gather its texts in one
    // buffer.
    quint16 cch = 0;
    quint8 flags = 0;
    quint16 runs = 0;
    quint32 ext = 0;
    if (!d.u16(cch) || !d.u8(flags))
        return false;
    if ((flags & 0x08) && !d.u16(runs))
        return false;
    if ((flags & 0x04) && !d.u32(ext))
        return false;
    // Each run takes four bytes. A narrow text of 3 characters with 2 runs is 3 bytes followed by
    // 8 to skip; without the skip the next shared text would be read from the wrong place.
    return d.chars(cch, flags & 0x01, out) && d.skip(qint64(runs) * 4) && d.skip(ext);
}

// Windows code pages of 8-bit (BIFF5) texts.
// What iconv_open() gives when it has no converter.
GIConv noConverter()
{
    return reinterpret_cast<GIConv>(-1); // NOLINT(performance-no-int-to-ptr): the value iconv's interface names
}

class CodePage {
public:
    explicit CodePage(int page)
    {
        if (page == 32768)
            page = 10000; // Macintosh Roman under its other number
        if (page == 0 || page == 367 || page == 1200 || page == 32769)
            page = 1252;
        conv_ = gsf_msole_iconv_open_codepage_for_import("UTF-8", page);
        if (conv_ == noConverter() && page != 1252)
            conv_ = gsf_msole_iconv_open_codepage_for_import("UTF-8", 1252);
    }
    ~CodePage()
    {
        if (conv_ != noConverter())
            g_iconv_close(conv_);
    }
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    // Bytes that do not belong to the code page become U+FFFD.
    QString decode(const uchar* p, qsizetype n)
    {
        if (std::all_of(p, p + n, [](uchar c) { return c < 0x80; }) || conv_ == noConverter())
            return QString::fromLatin1(reinterpret_cast<const char*>(p), n);
        QByteArray out(n * 4 + 8, Qt::Uninitialized);
        auto* in = const_cast<gchar*>(reinterpret_cast<const gchar*>(p));
        gsize inLeft = gsize(n);
        gchar* o = out.data();
        gsize outLeft = gsize(out.size());
        g_iconv(conv_, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            if (g_iconv(conv_, &in, &inLeft, &o, &outLeft) != gsize(-1))
                break;
            if ((errno != EILSEQ && errno != EINVAL) || outLeft < 3)
                break;
            std::memcpy(o, "\xEF\xBF\xBD", 3); // NOLINT(bugprone-not-null-terminated-result): U+FFFD amid the text
            o += 3;
            outLeft -= 3;
            ++in;
            --inLeft;
        }
        return QString::fromUtf8(out.constData(), o - out.constData());
    }

private:
    GIConv conv_ = noConverter();
};

// How a number is shown, by its cell's number format.
enum class Shown {
    Number,
    Date,
    Time,
    DateTime
};

// The formats that need no FORMAT record: 14 gives a date, 20 a time, 22 both, and 2 falls through
// to a plain number.
Shown builtinFormat(quint16 index)
{
    if (index >= 14 && index <= 17)
        return Shown::Date;
    if ((index >= 18 && index <= 21) || (index >= 45 && index <= 47))
        return Shown::Time;
    if (index == 22)
        return Shown::DateTime;
    return Shown::Number;
}

// A format code's first section shows a date when it holds y, d or m, a time
// when it holds h or s (elapsed-time brackets such as [h] count); quoted
// text, escaped characters and other bracketed parts do not count.
Shown formatCode(const QString& code)
{
    bool date = false;
    bool time = false;
    bool month = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const char16_t c = code.at(i).toLower().unicode();
        // A semicolon ends the first section; the later ones, for negative numbers and the like,
        // are not looked at.
        if (c == u';')
            break;
        if (c == u'"') {
            // Jumps to the closing quote. Without one, the rest of the code counts as quoted and
            // the loop ends.
            const qsizetype close = code.indexOf(u'"', i + 1);
            i = close < 0 ? code.size() : close;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            // The character after a backslash, an underscore or an asterisk is a literal, a width
            // or a filler, so it is passed over.
            ++i;
        } else if (c == u'[') {
            const qsizetype close = code.indexOf(u']', i + 1);
            // Counts as time when the brackets hold one of h, m or s, repeated or not: [hh] does,
            // [Red] does not.
            const QString inside = code.mid(i + 1, close < 0 ? -1 : close - i - 1).toLower();
            if (!inside.isEmpty() && inside.count(inside.front()) == inside.size() &&
                QStringLiteral("hms").contains(inside.front()))
                time = true;
            i = close < 0 ? code.size() : close;
        } else if (c == u'y' || c == u'd') {
            date = true;
        } else if (c == u'h' || c == u's') {
            time = true;
        } else if (c == u'm') {
            month = true;
        }
    }
    // The letter m is month or minute. Next to h or s it is taken as minutes: "mm:ss" is a time,
    // "mmm" a date, and "yyyy-mm-dd hh:mm" is both through its y and d.
    date = date || (month && !time);
    return date && time ? Shown::DateTime : date ? Shown::Date : time ? Shown::Time : Shown::Number;
}

QString numberText(double v)
{
    // Fifteen digits hide binary rounding: 0.1 + 0.2 is shown as 0.3. Values from 1e15 up come out
    // with an exponent.
    return QString::number(v, 'g', 15);
}

QString dateText(double serial, Shown shown, bool from1904)
{
    constexpr double kLastDay = 2958466; // 10000-01-01 in the 1900 system
    // A serial that is no number, negative or too large for a calendar date is shown as the plain
    // number.
    if (!std::isfinite(serial) || serial < 0 || serial >= kLastDay)
        return numberText(serial);
    // Rounded to whole seconds before day and time are split, so a time a hair before midnight
    // carries into the next day. 45000.5 becomes 3888043200 seconds: day 45000 and 43200 seconds,
    // shown as 2023-03-15 12:00:00.
    const auto seconds = static_cast<qint64>(std::llround(serial * 86400.0));
    const qint64 days = seconds / 86400;
    // The 1900 system counts a 29 February 1900 that never was: from 1 March on
    // day 1 is 31 December 1899.
    const QDate base = from1904 ? QDate(1904, 1, 1) : days < 61 ? QDate(1899, 12, 31) : QDate(1899, 12, 30);
    // In the 1900 system day 1 gives 1900-01-01 and day 59 gives 1900-02-28; days 60 and 61 both
    // give 1900-03-01, as there is no 29 February to show.
    const QString day = base.addDays(days).toString(Qt::ISODate);
    const QString clock = QTime(0, 0).addSecs(int(seconds % 86400)).toString(Qt::ISODate);
    switch (shown) {
    case Shown::Date:
        return day;
    case Shown::Time:
        return clock;
    case Shown::DateTime:
        return day + u' ' + clock;
    case Shown::Number:
        break;
    }
    return numberText(serial);
}

// Unpacks Excel's 32-bit short form. Bit 1 marks a signed integer in the upper 30 bits, otherwise
// these are the top bits of a double whose rest is zero; bit 0 divides by 100. 0x3FF00000 gives 1,
// and 0xC0E7 is 12345 divided by 100, or 123.45.
double rkNumber(quint32 rk)
{
    double v = 0;
    if (rk & 0x02) {
        v = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return (rk & 0x01) ? v / 100 : v;
}

class WorkbookReader {
public:
    explicit WorkbookReader(const QByteArray& stream) : stream_(stream) { }

    Result<SheetCells> read()
    {
        Records records(stream_, 0);
        Record bof;
        if (!records.next(bof))
            return damaged(QStringLiteral("it holds no records"));
        if (bof.type == kBof2 || bof.type == kBof3 || bof.type == kBof4)
            return Error::program(QStringLiteral("The workbook was saved by Excel 4.0 or older, which cannot be read. "
                                                 "Save it as an Excel workbook in a newer version."),
                                  1);
        if (bof.type != kBof || !bof.data.has(0, 4))
            return damaged(QStringLiteral("it does not start with a workbook header"));
        biff8_ = bof.data.u16(0) == 0x0600 || (bof.data.u16(0) != 0x0500 && bof.data.n >= 16);
        // A BIFF5 file may hold one worksheet and no workbook globals.
        if (bof.data.u16(2) == kWorksheet)
            return readSheet(0);
        if (auto failed = readGlobals(records))
            return *failed;
        if (!sheetAt_)
            return Error::program(QStringLiteral("The workbook has no worksheet."), 1);
        return readSheet(*sheetAt_);
    }

private:
    std::optional<Error> readGlobals(Records& records)
    {
        Record r;
        while (records.next(r)) {
            switch (r.type) {
            case kEof:
                return std::nullopt;
            case kFilePass:
                return Error::program(QStringLiteral("The workbook is protected by a password."), 2);
            case kCodePage:
                if (r.data.has(0, 2))
                    codePage_ = r.data.u16(0);
                break;
            case kDateMode:
                from1904_ = r.data.has(0, 2) && r.data.u16(0) == 1;
                break;
            case kFormat:
                readFormat(r.data);
                break;
            case kXf:
                if (r.data.has(2, 2))
                    xfFormats_.push_back(r.data.u16(2));
                break;
            case kBoundSheet:
                // The first worksheet (not a chart, macro or module sheet).
                if (!sheetAt_ && r.data.has(0, 6) && r.data.u8(5) == 0)
                    sheetAt_ = r.data.u32(0);
                break;
            case kSst:
                if (!sstRead_) {
                    sstRead_ = true;
                    Continued d(r.data);
                    while (records.nextIs(kContinue) && records.next(r))
                        d.add(r.data);
                    if (auto failed = readSst(d))
                        return failed;
                }
                break;
            default:
                break;
            }
        }
        return records.error();
    }

    void readFormat(Bytes data)
    {
        if (!data.has(0, 3))
            return;
        QString code;
        if (biff8_) {
            // Two bytes of format index come first, then a BIFF8 string; BIFF5 has a one-byte
            // length and bytes in the code page instead.
            Continued d(data, 2);
            std::u16string text;
            if (!unicodeString(d, text))
                return;
            code = QString::fromStdU16String(text);
        } else {
            const quint8 cch = data.u8(2);
            if (!data.has(3, cch))
                return;
            code = codePage().decode(data.p + 3, cch);
        }
        // Only the kind is kept, not the code. A second record for the same index replaces the
        // first.
        formats_[data.u16(0)] = formatCode(code);
    }

    std::optional<Error> readSst(Continued& d)
    {
        quint32 total = 0;
        quint32 unique = 0;
        if (!d.u32(total) || !d.u32(unique))
            return damaged(QStringLiteral("the shared-string table is cut short"));
        if (unique > BiffLimits::kMaxSharedStrings)
            return Error::program(
                QStringLiteral("The workbook holds more than %1 different texts, more than can be read.")
                    .arg(BiffLimits::kMaxSharedStrings),
                1);
        if (d.remaining() > BiffLimits::kMaxSharedStringBytes)
            return Error::program(QStringLiteral("The workbook's texts take more than %1 MB, more than can be read.")
                                      .arg(BiffLimits::kMaxSharedStringBytes / (1024 * 1024)),
                                  1);
        // Each entry takes at least three bytes and each character one: no room
        // is reserved for more than the table can hold.
        sstStarts_.reserve(std::size_t(std::min<qint64>(unique, d.remaining() / 3)) + 1);
        sstChars_.reserve(std::size_t(d.remaining()));
        sstStarts_.push_back(0);
        for (quint32 i = 0; i < unique && !d.atEnd(); ++i) {
            if (!unicodeString(d, sstChars_))
                return damaged(QStringLiteral("shared text %1 runs past the end of its table").arg(i));
            sstStarts_.push_back(quint32(sstChars_.size()));
        }
        return std::nullopt;
    }

    quint32 sharedCount() const { return sstStarts_.empty() ? 0 : quint32(sstStarts_.size() - 1); }

    // The index must be below sharedCount(), which readCell() checks; one entry beyond it is read
    // here for the end of the text.
    QString shared(quint32 index)
    {
        // Cells that repeat a text share one copy of it.
        auto [it, added] = sstTexts_.try_emplace(index);
        if (added) {
            const quint32 from = sstStarts_[index];
            it->second = QString::fromUtf16(sstChars_.data() + from, sstStarts_[index + 1] - from);
        }
        return it->second;
    }

    // Opened at first use with the page known by then, and kept: a code page read later no longer
    // changes it.
    CodePage& codePage()
    {
        if (!codec_)
            codec_.emplace(codePage_);
        return *codec_;
    }

    QString numberShown(double v, quint16 xf) const
    {
        Shown shown = Shown::Number;
        // An XF number beyond the list leaves the value a plain number. A format defined in the
        // file wins over the built-in meaning of its index.
        if (xf < xfFormats_.size()) {
            const quint16 format = xfFormats_[xf];
            const auto custom = formats_.find(format);
            shown = custom != formats_.end() ? custom->second : builtinFormat(format);
        }
        return shown == Shown::Number ? numberText(v) : dateText(v, shown, from1904_);
    }

    // A text cell's string: BIFF8 unicode, BIFF5 bytes in the workbook's code page.
    std::optional<QString> cellText(Bytes data, qsizetype at)
    {
        // `at` is where the string begins: 6 in a text cell, after row, column and format, and 0
        // in a STRING record.
        if (biff8_) {
            Continued d(data, at);
            std::u16string text;
            if (!unicodeString(d, text))
                return std::nullopt;
            return QString::fromStdU16String(text);
        }
        // The BIFF5 length is read only once its two bytes are known to be there, and then the
        // bytes it promises are checked as well.
        if (!data.has(at, 2) || !data.has(at + 2, data.u16(at)))
            return std::nullopt;
        return codePage().decode(data.p + at + 2, data.u16(at));
    }

    void put(quint32 row, quint16 column, QString text)
    {
        // Cells to the right of the limit are left out without an error.
        if (column < BiffLimits::kMaxColumns)
            cells_.push_back({row, column, std::move(text)});
    }

    Result<SheetCells> readSheet(qint64 at)
    {
        if (at < 0 || at >= stream_.size())
            return damaged(QStringLiteral("the first worksheet lies outside the workbook"));
        Records records(stream_, at);
        Record r;
        if (!records.next(r) || r.type != kBof)
            return damaged(QStringLiteral("the first worksheet does not start where the workbook says"));
        int depth = 1; // charts inside the sheet come as substreams of their own
        qint64 formulaRow = -1; // a formula whose text follows, and its column
        quint16 formulaColumn = 0;
        while (depth > 0 && records.next(r)) {
            if (r.type == kBof) {
                ++depth;
                continue;
            }
            if (r.type == kEof) {
                --depth;
                continue;
            }
            if (depth > 1)
                continue;
            if (r.type == kFilePass)
                return Error::program(QStringLiteral("The workbook is protected by a password."), 2);
            if (r.type == kDimension) {
                const qint64 end =
                    biff8_ ? (r.data.has(4, 4) ? r.data.u32(4) : 0) : (r.data.has(2, 2) ? r.data.u16(2) : 0);
                declaredRows_ = std::min<qint64>(end, BiffLimits::kMaxRows);
                continue;
            }
            if (r.type == kString) {
                if (formulaRow >= 0) {
                    std::optional<QString> text;
                    if (biff8_) {
                        Continued d(r.data);
                        while (records.nextIs(kContinue) && records.next(r))
                            d.add(r.data);
                        std::u16string chars;
                        if (unicodeString(d, chars))
                            text = QString::fromStdU16String(chars);
                    } else {
                        text = cellText(r.data, 0);
                    }
                    if (!text)
                        return damaged(
                            QStringLiteral("the text of a formula in row %1 is cut short").arg(formulaRow + 1));
                    put(quint32(formulaRow), formulaColumn, *text);
                }
                formulaRow = -1;
                continue;
            }
            if (!isCell(r.type) || !r.data.has(0, 4))
                continue;
            formulaRow = -1;
            const quint32 row = r.data.u16(0);
            const quint16 col = r.data.u16(2);
            lastRow_ = std::max<qint64>(lastRow_, row);
            if (auto failed = readCell(r, row, col, formulaRow, formulaColumn))
                return *failed;
        }
        if (records.error())
            return *records.error();
        SheetCells out;
        std::stable_sort(cells_.begin(), cells_.end(), [](const SheetCell& a, const SheetCell& b) {
            return a.row != b.row ? a.row < b.row : a.column < b.column;
        });
        for (auto& cell : cells_) {
            // A cell written twice keeps its last text.
            if (!out.cells.empty() && out.cells.back().row == cell.row && out.cells.back().column == cell.column)
                out.cells.back() = std::move(cell);
            else
                out.cells.push_back(std::move(cell));
        }
        out.rows = quint32(std::max<qint64>(declaredRows_, lastRow_ + 1));
        return out;
    }

    static bool isCell(quint16 type)
    {
        switch (type) {
        case kFormula:
        case kMulRk:
        case kRString:
        case kLabelSst:
        case kNumber:
        case kLabel:
        case kBoolErr:
        case kRk:
            return true;
        default:
            return false;
        }
    }

    std::optional<Error> readCell(const Record& r, quint32 row, quint16 col, qint64& formulaRow, quint16& formulaColumn)
    {
        const Bytes& d = r.data;
        if (r.type == kMulRk) {
            // Row, first column, (format, RK) per cell, last column.
            for (qint64 at = 4, c = col; d.has(at, 6) && c < BiffLimits::kMaxColumns; at += 6, ++c)
                put(row, quint16(c), numberShown(rkNumber(d.u32(at + 2)), d.u16(at)));
            return std::nullopt;
        }
        if (col >= BiffLimits::kMaxColumns)
            return std::nullopt;
        switch (r.type) {
        case kLabel:
        case kRString:
            if (auto text = cellText(d, 6))
                put(row, col, *text);
            else
                return damaged(QStringLiteral("the text in row %1 is cut short").arg(row + 1));
            break;
        case kLabelSst:
            if (!d.has(6, 4))
                return damaged(QStringLiteral("the cell in row %1 is cut short").arg(row + 1));
            if (d.u32(6) >= sharedCount())
                return damaged(QStringLiteral("row %1 refers to shared text %2, but there are %3")
                                   .arg(row + 1)
                                   .arg(d.u32(6))
                                   .arg(sharedCount()));
            put(row, col, shared(d.u32(6)));
            break;
        case kRk:
            if (d.has(6, 4))
                put(row, col, numberShown(rkNumber(d.u32(6)), d.u16(4)));
            break;
        case kNumber:
            if (d.has(6, 8))
                put(row, col, numberShown(d.f64(6), d.u16(4)));
            break;
        case kBoolErr:
            if (d.has(6, 2))
                put(row, col, QString::number(d.u8(6)));
            break;
        case kFormula:
            if (!d.has(6, 8))
                break;
            if (d.u16(12) != 0xFFFF) {
                put(row, col, numberShown(d.f64(6), d.u16(4)));
                break;
            }
            switch (d.u8(6)) {
            case 0:
                formulaRow = row; // the text comes in the STRING record that follows
                formulaColumn = col;
                break;
            case 1:
            case 2:
                put(row, col, QString::number(d.u8(8)));
                break;
            default:
                put(row, col, QString());
                break;
            }
            break;
        default:
            break;
        }
        return std::nullopt;
    }

    const QByteArray& stream_;
    bool biff8_ = true;
    int codePage_ = 1252;
    std::optional<CodePage> codec_;
    bool from1904_ = false;
    std::vector<quint16> xfFormats_;
    std::unordered_map<quint16, Shown> formats_;
    std::optional<quint32> sheetAt_;
    bool sstRead_ = false;
    // The characters of all shared texts one after another, divided up by sstStarts_; a QString is
    // made only when a cell asks for the text.
    std::u16string sstChars_;
    std::vector<quint32> sstStarts_;
    std::unordered_map<quint32, QString> sstTexts_;
    std::vector<SheetCell> cells_;
    qint64 declaredRows_ = 0;
    // Starts at -1 so that a sheet without cells adds no row: lastRow_ + 1 is then 0.
    qint64 lastRow_ = -1;
};

} // namespace

Result<SheetCells> readSheetCells(const QByteArray& stream)
{
    // Each call uses a new reader, so nothing carries over from one workbook to the next.
    return WorkbookReader(stream).read();
}

} // namespace sollerin::sheets
