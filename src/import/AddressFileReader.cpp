/*
 * Reads a list of addresses from a file or device, one trimmed line at a time, and records how the
 * reading ended. Bytes go in chunks into one buffer, where next() looks for line breaks and calls
 * fill() when a line is still incomplete. UTF-16 input is turned into UTF-8 on its way into the
 * buffer; other input stays as it is and each non-ASCII line is decoded as UTF-8 or, failing that,
 * Windows-1252. The first finish() settles the outcome, after which no more lines are delivered.
 * readAddressFile drives the whole course with callbacks for lines and progress.
 */
#include "import/AddressFileReader.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace sollerin::import {

namespace {

// Size of one read, and so the step in which bytesRead and the progress reports advance.
constexpr qint64 kChunkBytes = 256 * 1024;

// Windows-1252 differs from Latin-1 only in 0x80..0x9F; the five unassigned
// bytes keep their C1 control code, as browsers do.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString decodeCp1252(const char* data, qsizetype size)
{
    QString out(size, Qt::Uninitialized);
    auto* dst = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < size; ++i) {
        // The cast to unsigned matters: where char is signed, 0x80 would be negative and miss the
        // table. It maps to entry 0, U+20AC, while 0xE9 lies outside the table's range and is its
        // own code point.
        const auto b = static_cast<unsigned char>(data[i]);
        dst[i] = (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : char16_t(b);
    }
    return out;
}

bool isAscii(const char* data, qsizetype size)
{
    // The OR of all bytes has its top bit set as soon as one byte has it, so one comparison at the
    // end is enough.
    unsigned char acc = 0;
    for (qsizetype i = 0; i < size; ++i)
        acc |= static_cast<unsigned char>(data[i]);
    return acc < 0x80;
}

// Strict UTF-8 check that can be fed in pieces (no overlong forms, no
// surrogates, nothing above U+10FFFF).
class Utf8Validator {
public:
    // A lead byte sets how many continuation bytes must follow and the range allowed for the first
    // of them. For C3 A9, C3 sets need_ to 1 and A9 lies in 80..BF, which brings it back to 0.
    // State is kept between calls, so a character may be cut by the end of a piece.
    void feed(const char* data, qsizetype size)
    {
        for (qsizetype i = 0; i < size && !bad_; ++i) {
            const auto b = static_cast<unsigned char>(data[i]);
            if (need_ == 0) {
                if (b < 0x80)
                    continue;
                lo_ = 0x80;
                hi_ = 0xBF;
                if (b >= 0xC2 && b <= 0xDF) {
                    need_ = 1;
                } else if (b == 0xE0) {
                    need_ = 2;
                    // E0 followed by less than A0 would be an overlong form of a two-byte
                    // character.
                    lo_ = 0xA0;
                } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
                    need_ = 2;
                } else if (b == 0xED) {
                    need_ = 2;
                    // ED followed by more than 9F would encode a surrogate.
                    hi_ = 0x9F;
                } else if (b == 0xF0) {
                    need_ = 3;
                    // F0 followed by less than 90 would be an overlong form of a three-byte
                    // character.
                    lo_ = 0x90;
                } else if (b >= 0xF1 && b <= 0xF3) {
                    need_ = 3;
                } else if (b == 0xF4) {
                    need_ = 3;
                    // F4 followed by more than 8F would lie above U+10FFFF.
                    hi_ = 0x8F;
                } else {
                    // A continuation byte without a lead, C0 and C1 (overlong only) and F5
                    // upwards.
                    bad_ = true;
                }
            } else {
                if (b < lo_ || b > hi_)
                    bad_ = true;
                // The narrowed range applies to the first continuation byte only; later ones may
                // be anything in 80..BF.
                lo_ = 0x80;
                hi_ = 0xBF;
                --need_;
            }
        }
    }
    // A text that ends in the middle of a character is not valid, though failed() does not report
    // it.
    bool valid() const { return !bad_ && need_ == 0; }
    bool failed() const { return bad_; }

private:
    int need_ = 0;
    unsigned char lo_ = 0x80;
    unsigned char hi_ = 0xBF;
    bool bad_ = false;
};

// `line` is the offending line except for ReadFailed, where it is the last line taken before the
// error.
QString describe(ReadStatus status, qint64 line, const QString& detail)
{
    switch (status) {
    case ReadStatus::Completed:
    case ReadStatus::Stopped:
        return {};
    case ReadStatus::FileMissing:
        return QStringLiteral("The file does not exist.");
    case ReadStatus::OpenFailed:
        return QStringLiteral("The file cannot be opened: %1").arg(detail);
    case ReadStatus::ReadFailed:
        return QStringLiteral("Reading the file failed after line %1: %2").arg(line).arg(detail);
    case ReadStatus::NotText:
        return QStringLiteral("Line %1 holds NUL bytes: this is not a text file of addresses.").arg(line);
    case ReadStatus::SpacesOnlyLine:
        return QStringLiteral("Line %1 holds nothing but spaces.").arg(line);
    case ReadStatus::LineTooLong:
        return QStringLiteral("Line %1 is longer than %2 MB.")
            .arg(line)
            .arg(AddressFileReader::kMaxLineBytes / (1024 * 1024));
    }
    return {};
}

} // namespace

// The unread bytes are buf[pos, end); the vector itself may be larger. Nothing is read from the
// device before the first call of next().
struct AddressFileReader::Impl {
    std::unique_ptr<QFile> ownedFile;
    QIODevice* device = nullptr;
    std::vector<char> buf;
    qsizetype pos = 0; // first unread byte in buf
    qsizetype end = 0; // one past the last valid byte in buf
    bool eof = false;
    bool finished = false;
    bool firstFill = true;
    qint64 bytesRead = 0;
    qint64 total = 0;
    qint64 lineNo = 0;
    bool sawUtf8 = false; // a line (or the byte-order mark) was UTF-8
    bool sawCp1252 = false; // a line was not valid UTF-8
    std::optional<QStringDecoder> utf16; // set when the file starts with a UTF-16 byte-order mark
    ReadOutcome outcome;

    void finish(ReadStatus status, qint64 line, const QString& detail = {})
    {
        finished = true;
        outcome.status = status;
        outcome.lineNumber = line;
        outcome.description = describe(status, line, detail);
    }

    bool start(QIODevice* dev)
    {
        device = dev;
        // A sequential device has no known size, so its total stays 0.
        total = dev->isSequential() ? 0 : dev->size();
        buf.resize(static_cast<std::size_t>(kChunkBytes));
        return true;
    }

    // Appends the next chunk of the device to buf. False on a read error.
    // UTF-16 text is turned into UTF-8 here, so that lines split alike.
    bool fill()
    {
        // Moves the unread rest to the front, so the buffer grows with the longest line and not
        // with the file. This changes the offsets, and a resize may move the memory: pointers into
        // buf are void after fill().
        if (pos > 0) {
            std::memmove(buf.data(), buf.data() + pos, static_cast<std::size_t>(end - pos));
            end -= pos;
            pos = 0;
        }
        if (utf16) {
            // The raw bytes need a buffer of their own, since their UTF-8 form may differ in
            // length. The decoder keeps its state between calls, so a character cut by the end of
            // a chunk is completed by the next one.
            QByteArray raw(kChunkBytes, Qt::Uninitialized);
            const qint64 got = device->read(raw.data(), kChunkBytes);
            if (got < 0)
                return false;
            if (got == 0)
                eof = true;
            // Counts bytes of the device, not of the UTF-8 text, so that it can be compared with
            // `total`.
            bytesRead += got;
            append(QString(utf16->decode(QByteArrayView(raw.constData(), got))).toUtf8());
            return true;
        }
        // Room for a full chunk behind the rest: with 1000 bytes left over, the buffer grows to
        // 263144.
        if (static_cast<qsizetype>(buf.size()) - end < kChunkBytes)
            buf.resize(static_cast<std::size_t>(end + kChunkBytes));
        const qint64 got = device->read(buf.data() + end, kChunkBytes);
        if (got < 0)
            return false;
        if (got == 0)
            eof = true;
        end += got;
        bytesRead += got;
        if (firstFill) {
            firstFill = false;
            takeByteOrderMark();
        }
        return true;
    }

    void append(const QByteArray& bytes)
    {
        // Text outside ASCII can take three UTF-8 bytes for two of UTF-16, so a chunk may outgrow
        // the space it was read for.
        if (static_cast<qsizetype>(buf.size()) - end < bytes.size())
            buf.resize(static_cast<std::size_t>(end + bytes.size()));
        std::memcpy(buf.data() + end, bytes.constData(), static_cast<std::size_t>(bytes.size()));
        end += bytes.size();
    }

    // Skips a byte-order mark at the start of the file; after a UTF-16 one the
    // bytes read so far are turned into UTF-8 and so is all that follows.
    void takeByteOrderMark()
    {
        const auto starts = [this](const char* mark, qsizetype n) {
            return end >= n && std::memcmp(buf.data(), mark, static_cast<std::size_t>(n)) == 0;
        };
        if (starts("\xEF\xBB\xBF", 3)) {
            pos = 3;
            // The mark counts as UTF-8 seen: a later line in Windows-1252 makes the file Mixed.
            sawUtf8 = true;
            outcome.encoding = TextEncoding::Utf8;
            return;
        }
        const bool little = starts("\xFF\xFE", 2);
        if (!little && !starts("\xFE\xFF", 2))
            return;
        utf16.emplace(little ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE, QStringDecoder::Flag::Default);
        outcome.encoding = TextEncoding::Utf16;
        // The converted text is a separate copy, so the buffer can be emptied and refilled with
        // it. The two bytes of the mark are left out.
        const QByteArray text = QString(utf16->decode(QByteArrayView(buf.data() + 2, end - 2))).toUtf8();
        end = 0;
        append(text);
    }

    // Text of one line that is not plain ASCII.
    QString decodeLine(const char* s, qsizetype n)
    {
        // The buffer already holds UTF-8 made by fill(), and the encoding was settled by the
        // byte-order mark.
        if (utf16)
            return QString::fromUtf8(s, n);
        // Each line is judged by itself, so one stray Windows-1252 line does not spoil the UTF-8
        // ones. A lone E9 opens a three-byte character that never comes, so the line is read as
        // Windows-1252. ASCII lines do not get here and leave the encoding as it is.
        Utf8Validator v;
        v.feed(s, n);
        if (v.valid())
            sawUtf8 = true;
        else
            sawCp1252 = true;
        outcome.encoding = sawUtf8 && sawCp1252 ? TextEncoding::Mixed
                           : sawCp1252          ? TextEncoding::Windows1252
                                                : TextEncoding::Utf8;
        return v.valid() ? QString::fromUtf8(s, n) : decodeCp1252(s, n);
    }

    QString readError() const
    {
        const QString why = device->errorString();
        return why.isEmpty() ? QStringLiteral("unknown error") : why;
    }

    // Each round either finds the end of a line or reads another chunk and searches again from
    // pos.
    bool next(QString& out)
    {
        if (finished)
            return false;
        for (;;) {
            // Taken anew in each round, because fill() may have moved the buffer.
            const char* base = buf.data();
            const char* p = base + pos;
            const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - pos)));
            const char* scanEnd = lf ? lf : base + end;
            // Searched only up to the LF, so the earlier of the two breaks is the one used.
            const auto* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(scanEnd - p)));
            const char* brk = cr ? cr : lf;
            qsizetype lineEnd = -1;
            qsizetype nextPos = -1;
            if (brk) {
                const qsizetype after = base + end - brk - 1; // bytes after the break
                // At the end of the file nothing can follow, so the CR is then a break by itself.
                // Before that, deciding too early would leave the LF behind as an empty line,
                // which ends the list.
                if (*brk == '\r' && !eof && (after == 0 || (after == 1 && brk[1] == '\r'))) {
                    // A CR at the end of the buffer may be the start of CR LF or CR CR LF.
                } else {
                    lineEnd = brk - base;
                    qsizetype width = 1;
                    // CR LF and CR CR LF are one break, of 2 and 3 bytes. CR CR without LF is two
                    // breaks with an empty line between them.
                    if (*brk == '\r' && after >= 1 && brk[1] == '\n')
                        width = 2;
                    else if (*brk == '\r' && after >= 2 && brk[1] == '\r' && brk[2] == '\n')
                        width = 3;
                    nextPos = lineEnd + width;
                }
            } else if (eof) {
                // Reached when the last line had a break, or when the input was empty. Otherwise
                // the rest is a last line without a break.
                if (pos == end) {
                    finish(ReadStatus::Completed, 0);
                    return false;
                }
                lineEnd = end;
                nextPos = end;
            }
            if (lineEnd < 0) {
                // Keeps a line without a break from growing the buffer without end. The line is
                // not counted yet, hence lineNo + 1.
                if (end - pos > kMaxLineBytes) {
                    finish(ReadStatus::LineTooLong, lineNo + 1);
                    return false;
                }
                if (!fill()) {
                    finish(ReadStatus::ReadFailed, lineNo, readError());
                    return false;
                }
                continue;
            }
            const qsizetype lineStart = pos;
            // Moved past the break before any check, so the line counts as taken even when it is
            // refused below.
            pos = nextPos;
            ++lineNo;
            // A line that is completely empty ends the list.
            if (lineEnd == lineStart) {
                finish(ReadStatus::Completed, 0);
                return false;
            }
            // The check above sees only unfinished lines; a line completed by the last chunk can
            // exceed the limit as well.
            if (lineEnd - lineStart > kMaxLineBytes) {
                finish(ReadStatus::LineTooLong, lineNo);
                return false;
            }
            const char* s = base + lineStart;
            qsizetype n = lineEnd - lineStart;
            // Tested on the whole line before trimming. UTF-16 without a byte-order mark ends here
            // when it holds ASCII characters, as each of them has a zero byte.
            if (std::memchr(s, '\0', static_cast<std::size_t>(n))) {
                finish(ReadStatus::NotText, lineNo);
                return false;
            }
            // Only the space character is trimmed; tabs stay part of the line.
            while (n > 0 && *s == ' ') {
                ++s;
                --n;
            }
            while (n > 0 && s[n - 1] == ' ')
                --n;
            if (n == 0) {
                finish(ReadStatus::SpacesOnlyLine, lineNo);
                return false;
            }
            out = isAscii(s, n) ? QString::fromLatin1(s, n) : decodeLine(s, n);
            ++outcome.linesDelivered;
            return true;
        }
    }
};

AddressFileReader::AddressFileReader() : d(std::make_unique<Impl>())
{ }

AddressFileReader::~AddressFileReader() = default;

bool AddressFileReader::open(const QString& path)
{
    // A fresh Impl drops the file, buffer and outcome of an earlier run. When opening fails, its
    // device stays null and nextLine() returns false.
    d = std::make_unique<Impl>();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        d->finish(ReadStatus::FileMissing, 0);
        return false;
    }
    if (QFileInfo(path).isDir()) {
        d->finish(ReadStatus::OpenFailed, 0, QStringLiteral("it is a folder"));
        return false;
    }
    d->ownedFile = std::make_unique<QFile>(path);
    if (!d->ownedFile->open(QIODevice::ReadOnly)) {
        // The file may have gone between the check and the open.
        if (!QFileInfo::exists(path))
            d->finish(ReadStatus::FileMissing, 0);
        else
            d->finish(ReadStatus::OpenFailed, 0, d->ownedFile->errorString());
        return false;
    }
    return d->start(d->ownedFile.get());
}

bool AddressFileReader::open(QIODevice* device)
{
    // The device is only borrowed: it has to stay alive and open as long as lines are read.
    d = std::make_unique<Impl>();
    if (!device || !device->isReadable()) {
        d->finish(ReadStatus::OpenFailed, 0, QStringLiteral("the device is not open for reading"));
        return false;
    }
    return d->start(device);
}

bool AddressFileReader::nextLine(QString& line)
{
    return d->device && d->next(line);
}

void AddressFileReader::stop()
{
    // An outcome already reached, such as a read error, is not overwritten.
    if (!d->finished)
        d->finish(ReadStatus::Stopped, 0);
}

const ReadOutcome& AddressFileReader::outcome() const
{
    return d->outcome;
}

qint64 AddressFileReader::bytesRead() const
{
    return d->bytesRead;
}

qint64 AddressFileReader::totalBytes() const
{
    return d->total;
}

ReadOutcome readAddressFile(const QString& path, const LineHandler& onLine, const ProgressHandler& onProgress)
{
    AddressFileReader reader;
    if (!reader.open(path))
        return reader.outcome();
    // No byte count equals -1, so the first line always brings a report. Later ones come only
    // after another chunk was read, not for each line.
    qint64 reported = -1;
    QString line;
    while (reader.nextLine(line)) {
        if (onProgress && reader.bytesRead() != reported) {
            reported = reader.bytesRead();
            onProgress(reported, reader.totalBytes());
        }
        if (!onLine(line)) {
            // The line the handler turned down is already counted in linesDelivered.
            reader.stop();
            break;
        }
    }
    // Reports the final position once more, also after a stop or a failure; a file that could not
    // be opened brings no report.
    if (onProgress)
        onProgress(reader.bytesRead(), reader.totalBytes());
    return reader.outcome();
}

} // namespace sollerin::import
