/*
 * Feeds the address file reader with exact bytes and checks the lines it delivers together with
 * the outcome it reports: status, line number, encoding, count and description. Most tests write a
 * temporary file and read it through readAddressFile, whose callback takes each line and says
 * whether to go on. Two use AddressFileReader directly, where open comes first, nextLine is called
 * until it returns false, and outcome then tells why reading ended. Large inputs are there to push
 * lines and characters across the reader's internal buffers.
 */
#include "import/AddressFileReader.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

using namespace Qt::StringLiterals;

using namespace sollerin::import;

namespace {

struct Read {
    std::vector<QString> lines;
    ReadOutcome outcome;
};

Read readFile(const QString& path)
{
    Read r;
    // The callback always returns true, so reading ends by the file's content or an error, not by
    // a stop from here. The lines taken before a failure stay in the result and can be checked
    // beside the status.
    r.outcome = readAddressFile(path, [&](const QString& line) {
        r.lines.push_back(line);
        return true;
    });
    return r;
}

class AddressFile : public ::testing::Test {
protected:
    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("list.txt"))
    {
        const QString path = dir.filePath(name);
        // The QFile is closed and flushed by its destructor when this function returns, so the
        // caller can read the path at once. WriteOnly also truncates: a second write under the
        // same name replaces the first file, and the tests that write repeatedly rely on it.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QTemporaryDir dir;
};

struct Case {
    const char* name;
    QByteArray bytes;
    std::vector<QString> lines;
    ReadStatus status;
    qint64 failedLine;
    // Lines of pure ASCII do not sway this value: ASCII lines beside UTF-8 ones still give Utf8.
    // Mixed needs at least one UTF-8 line and one Windows-1252 line in the same file.
    TextEncoding encoding;
};

// Takes the length from the literal, so NUL bytes inside it are kept. QByteArray built from a bare
// pointer would end at the first NUL and cut the UTF-16 and binary cases short.
QByteArray operator""_b(const char* s, std::size_t n)
{
    return QByteArray(s, static_cast<qsizetype>(n));
}

const std::vector<Case>& cases()
{
    // Some literals are split right after a hex escape because the next character is a hex digit
    // too: "\xFF\xFE" joined with "a" would be read as one longer escape. In the case cut in the
    // middle of a character, the lone \xC3 is not valid UTF-8, so that line falls back to
    // Windows-1252 and becomes "bÃ". The line before it is plain ASCII, so the file counts as
    // Windows1252 and not as Mixed.
    static const std::vector<Case> all = {
        {"plain list",
         "a@x.com\nb@y.com\n"_b,
         {u"a@x.com"_s, u"b@y.com"_s},
         ReadStatus::Completed,
         0,
         TextEncoding::Ascii},
        {"no final line break",
         "a@x.com\nb@y.com"_b,
         {u"a@x.com"_s, u"b@y.com"_s},
         ReadStatus::Completed,
         0,
         TextEncoding::Ascii},
        {"CR LF, LF and CR line ends",
         "a\r\nb\nc\rd"_b,
         {u"a"_s, u"b"_s, u"c"_s, u"d"_s},
         ReadStatus::Completed,
         0,
         TextEncoding::Ascii},
        {"spaces trimmed, tabs kept",
         "  a@x.com  \n\tb@y.com\t\n"_b,
         {u"a@x.com"_s, u"\tb@y.com\t"_s},
         ReadStatus::Completed,
         0,
         TextEncoding::Ascii},
        {"empty file", ""_b, {}, ReadStatus::Completed, 0, TextEncoding::Ascii},
        {"empty first line ends the file", "\na@x.com\n"_b, {}, ReadStatus::Completed, 0, TextEncoding::Ascii},
        {"empty line in the middle ends the file",
         "a@x.com\n\nb@y.com\n"_b,
         {u"a@x.com"_s},
         ReadStatus::Completed,
         0,
         TextEncoding::Ascii},
        {"empty CR LF line ends the file",
         "a@x.com\r\n\r\nb@y.com\r\n"_b,
         {u"a@x.com"_s},
         ReadStatus::Completed,
         0,
         TextEncoding::Ascii},
        {"line of spaces is a format error",
         "a@x.com\n   \nb@y.com\n"_b,
         {u"a@x.com"_s},
         ReadStatus::SpacesOnlyLine,
         2,
         TextEncoding::Ascii},
        {"single space line", " "_b, {}, ReadStatus::SpacesOnlyLine, 1, TextEncoding::Ascii},
        {"CSV line taken whole",
         "a@x.com,Bob Smith,3\n b@y.com;x \n"_b,
         {u"a@x.com,Bob Smith,3"_s, u"b@y.com;x"_s},
         ReadStatus::Completed,
         0,
         TextEncoding::Ascii},
        {"repeats and letter case are not the reader's business",
         "a@x.com\na@x.com\nA@X.com\n"_b,
         {u"a@x.com"_s, u"a@x.com"_s, u"A@X.com"_s},
         ReadStatus::Completed,
         0,
         TextEncoding::Ascii},
        {"UTF-8 with byte-order mark",
         "\xEF\xBB\xBFm\xC3\xBCller@x.de\n"_b,
         {QStringLiteral(u"müller@x.de")},
         ReadStatus::Completed,
         0,
         TextEncoding::Utf8},
        {"byte-order mark before an empty line",
         "\xEF\xBB\xBF\na@x.com\n"_b,
         {},
         ReadStatus::Completed,
         0,
         TextEncoding::Utf8},
        {"UTF-8 without mark",
         "a@x.com\nm\xC3\xBCller@x.de\n"_b,
         {u"a@x.com"_s, QStringLiteral(u"müller@x.de")},
         ReadStatus::Completed,
         0,
         TextEncoding::Utf8},
        {"Windows-1252",
         "m\xFCller@x.de\n\x80uro@x.com\n\x9C@x.fr"_b,
         {QStringLiteral(u"müller@x.de"), QStringLiteral(u"€uro@x.com"), QStringLiteral(u"œ@x.fr")},
         ReadStatus::Completed,
         0,
         TextEncoding::Windows1252},
        {"each line decides its encoding",
         "a\xC3\xA9@x.com\nb\xE9@x.com\n"_b,
         {QStringLiteral(u"aé@x.com"), QStringLiteral(u"bé@x.com")},
         ReadStatus::Completed,
         0,
         TextEncoding::Mixed},
        {"CR CR LF line ends",
         "a@x.com\r\r\nb@y.com\r\r\nc@z.com"_b,
         {u"a@x.com"_s, u"b@y.com"_s, u"c@z.com"_s},
         ReadStatus::Completed,
         0,
         TextEncoding::Ascii},
        {"CR CR without LF is a line end and an empty line",
         "a@x.com\r\rb@y.com\r\n"_b,
         {u"a@x.com"_s},
         ReadStatus::Completed,
         0,
         TextEncoding::Ascii},
        {"UTF-16 little-endian with byte-order mark",
         "\xFF\xFE"
         "a\0@\0x\0\r\0\n\0\xFC\0@\0y\0\r\0\n\0"_b,
         {u"a@x"_s, QStringLiteral(u"ü@y")},
         ReadStatus::Completed,
         0,
         TextEncoding::Utf16},
        {"UTF-16 big-endian with byte-order mark, no final line break",
         "\xFE\xFF"
         "\0a\0@\0x\0\n\x20\xAC\0@\0y"_b,
         {u"a@x"_s, QStringLiteral(u"€@y")},
         ReadStatus::Completed,
         0,
         TextEncoding::Utf16},
        {"UTF-16 empty line ends the file",
         "\xFF\xFE"
         "a\0\n\0\n\0b\0"_b,
         {u"a"_s},
         ReadStatus::Completed,
         0,
         TextEncoding::Utf16},
        {"UTF-8 cut in the middle of a character",
         "a@x.com\nb\xC3"_b,
         {u"a@x.com"_s, QStringLiteral(u"bÃ")},
         ReadStatus::Completed,
         0,
         TextEncoding::Windows1252},
        {"NUL bytes: not a text file",
         "a@x.com\nb\0c@y.com\nd@z.com\n"_b,
         {u"a@x.com"_s},
         ReadStatus::NotText,
         2,
         TextEncoding::Ascii},
        {"binary from the first byte",
         "\x7F"
         "ELF\x02\x01\x01\0\0\0\xFF\xFE"_b,
         {},
         ReadStatus::NotText,
         1,
         TextEncoding::Ascii},
    };
    return all;
}

TEST_F(AddressFile, ReadsLinesAsTheListRulesSay)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Read r = readFile(write(c.bytes));
        EXPECT_EQ(r.lines, c.lines);
        EXPECT_EQ(r.outcome.status, c.status);
        EXPECT_EQ(r.outcome.lineNumber, c.failedLine);
        EXPECT_EQ(r.outcome.encoding, c.encoding);
        EXPECT_EQ(r.outcome.linesDelivered, static_cast<qint64>(c.lines.size()));
        // A description is expected exactly when the status is not Completed. This holds for the
        // statuses in the table; a reading stopped by the caller has no description either, as a
        // later test shows.
        EXPECT_EQ(r.outcome.description.isEmpty(), c.status == ReadStatus::Completed);
    }
}

TEST_F(AddressFile, OneStrayByteFarIntoTheFileSpoilsOnlyItsOwnLine)
{
    // A UTF-8 first line, 2 MB of ASCII, then one Windows-1252 byte.
    QByteArray bytes = "caf\xC3\xA9@x.com\n"_b;
    const QByteArray filler = "someone@example.com\n";
    // The filler is 20 bytes long, so this adds over 100,000 ASCII lines. The stray byte then lies
    // far beyond anything a look at the start of the file could cover, and the first line must
    // still have been decoded as UTF-8.
    while (bytes.size() < 2 * 1024 * 1024)
        bytes += filler;
    bytes += "last\xE9@x.com\n";
    const Read r = readFile(write(bytes));
    ASSERT_TRUE(r.outcome.completed());
    EXPECT_EQ(r.outcome.encoding, TextEncoding::Mixed);
    EXPECT_EQ(r.lines.front(), QStringLiteral(u"café@x.com"));
    EXPECT_EQ(r.lines.back(), QStringLiteral(u"lasté@x.com"));
    EXPECT_EQ(r.lines[1], QStringLiteral("someone@example.com"));
}

TEST_F(AddressFile, Utf16SpanningManyBuffersIsReadWhole)
{
    // Characters outside the BMP and CR LF pairs cross the reader's buffer
    // boundaries somewhere in 100,000 lines.
    QString text;
    // The emoji takes two UTF-16 code units, four bytes in the file, so a buffer may end between
    // its halves as well as between CR and LF.
    for (int i = 0; i < 100000; ++i)
        text += QStringLiteral(u"user%1\U0001F600é@example.com\r\n").arg(i);
    for (const bool little : {true, false}) {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        QByteArray bytes = little ? "\xFF\xFE"_b : "\xFE\xFF"_b;
        // Goes through code units, not characters, so both halves of a surrogate pair are written
        // in order, each with its own byte order. For é, 0x00E9, that is E9 00 in little-endian
        // and 00 E9 in big-endian.
        for (const QChar ch : text) {
            const char hi = char(ch.unicode() >> 8);
            const char lo = char(ch.unicode() & 0xFF);
            bytes.append(little ? lo : hi);
            bytes.append(little ? hi : lo);
        }
        const Read r = readFile(write(bytes));
        ASSERT_TRUE(r.outcome.completed()) << r.outcome.description.toStdString();
        ASSERT_EQ(r.lines.size(), 100000u);
        EXPECT_EQ(r.lines[54321], QStringLiteral(u"user54321\U0001F600é@example.com"));
        EXPECT_EQ(r.lines.back(), QStringLiteral(u"user99999\U0001F600é@example.com"));
    }
}

TEST_F(AddressFile, LongLinesAreReadWholeUpToTheLimit)
{
    const QByteArray megabyte(1024 * 1024, 'x');
    const Read r = readFile(write(megabyte + "@y.com\r\nz@w.com\n"));
    ASSERT_TRUE(r.outcome.completed()) << r.outcome.description.toStdString();
    ASSERT_EQ(r.lines.size(), 2u);
    // The 6 is the length of "@y.com". The CR LF after it must not be counted, even though it
    // comes a megabyte after the line began.
    EXPECT_EQ(r.lines[0].size(), megabyte.size() + 6);
    EXPECT_EQ(r.lines[1], QStringLiteral("z@w.com"));

    // Ten bytes over the limit without the line break, so the line is too long however the break
    // is counted. The short line before it must still be delivered, which makes the failing line
    // number 2.
    const QByteArray tooLong(AddressFileReader::kMaxLineBytes + 10, 'y');
    const Read big = readFile(write("a@x.com\n" + tooLong + "\n"));
    EXPECT_EQ(big.outcome.status, ReadStatus::LineTooLong);
    EXPECT_EQ(big.outcome.lineNumber, 2);
    EXPECT_EQ(big.lines, std::vector<QString>{u"a@x.com"_s});
}

TEST_F(AddressFile, MissingFileAndFolderAreClearErrors)
{
    const Read missing = readFile(dir.filePath(u"gone.txt"_s));
    EXPECT_EQ(missing.outcome.status, ReadStatus::FileMissing);
    EXPECT_FALSE(missing.outcome.description.isEmpty());
    EXPECT_TRUE(missing.lines.empty());

    // An empty path is reported as a missing file. The folder below does exist, so it must give a
    // different status, OpenFailed.
    const Read empty = readFile(QString());
    EXPECT_EQ(empty.outcome.status, ReadStatus::FileMissing);

    const Read folder = readFile(dir.path());
    EXPECT_EQ(folder.outcome.status, ReadStatus::OpenFailed);
    EXPECT_FALSE(folder.outcome.description.isEmpty());
}

TEST_F(AddressFile, FileRemovedAfterChoosingIsMissing)
{
    const QString path = write("a@x.com\n");
    ASSERT_TRUE(QFile::remove(path));
    AddressFileReader reader;
    EXPECT_FALSE(reader.open(path));
    EXPECT_EQ(reader.outcome().status, ReadStatus::FileMissing);
}

// A device that hands out its data and then reports a failure, like a disk or
// network share going away half way.
class FailingDevice : public QBuffer {
public:
    // setData has to come before open, since QBuffer refuses new data while it is open. The test
    // opens the device itself before it hands it to the reader.
    FailingDevice(const QByteArray& data, qint64 failAfter) : failAfter_(failAfter) { setData(data); }

protected:
    qint64 readData(char* out, qint64 max) override
    {
        if (pos() >= failAfter_) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        // Cuts the read at the failure point, so the data before it is handed out in full and only
        // the next call fails. With failAfter 100 and the position at 90, a request for 64 bytes
        // gets 10, and the one after it gets -1.
        return QBuffer::readData(out, std::min(max, failAfter_ - pos()));
    }

private:
    qint64 failAfter_;
};

TEST_F(AddressFile, ReadErrorHalfWayKeepsTheLinesBefore)
{
    QByteArray data;
    for (int i = 0; i < 50000; ++i)
        data += "user" + QByteArray::number(i) + "@example.com\n";
    const qint64 failAfter = data.size() / 2;
    FailingDevice device(data, failAfter);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    AddressFileReader reader;
    ASSERT_TRUE(reader.open(&device));
    std::vector<QString> lines;
    QString line;
    while (reader.nextLine(line))
        lines.push_back(line);
    EXPECT_EQ(reader.outcome().status, ReadStatus::ReadFailed);
    EXPECT_TRUE(reader.outcome().description.contains(QStringLiteral("Input/output error")));
    ASSERT_FALSE(lines.empty());
    // Every line wholly before the failure point was delivered, intact.
    const qint64 complete = data.left(failAfter).count('\n');
    // Only a lower bound, because the failure point may fall inside a line and the test leaves
    // open whether that cut piece is delivered. Line i holds "user" and i, so the last whole line,
    // at index complete - 1, carries that same number.
    EXPECT_GE(static_cast<qint64>(lines.size()), complete);
    EXPECT_EQ(lines.front(), QStringLiteral("user0@example.com"));
    EXPECT_EQ(lines[complete - 1], QStringLiteral("user%1@example.com").arg(complete - 1));
    EXPECT_EQ(reader.outcome().linesDelivered, static_cast<qint64>(lines.size()));
}

TEST_F(AddressFile, ProgressReachesTheFileSizeAndStopEndsReading)
{
    QByteArray data;
    for (int i = 0; i < 100000; ++i)
        data += "user" + QByteArray::number(i) + "@example.com\n";
    const QString path = write(data);

    std::vector<qint64> seen;
    qint64 total = -1;
    const ReadOutcome all = readAddressFile(
        path, [](const QString&) { return true; },
        [&](qint64 done, qint64 size) {
            seen.push_back(done);
            total = size;
        });
    EXPECT_TRUE(all.completed());
    EXPECT_EQ(total, data.size());
    // The file is about 2 MB. Three or more reports show that progress comes during the reading
    // and not just at its start and end.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), data.size());

    int taken = 0;
    // Returns true for the first two lines and false for the third. The line on which the callback
    // says stop has already been handed over, so linesDelivered is 3 and not 2.
    const ReadOutcome stopped = readAddressFile(path, [&](const QString&) { return ++taken < 3; });
    EXPECT_EQ(stopped.status, ReadStatus::Stopped);
    EXPECT_EQ(stopped.linesDelivered, 3);
    EXPECT_TRUE(stopped.description.isEmpty());
}

} // namespace
