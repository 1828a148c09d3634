// The .xls reader against workbooks written record by record (BiffBuilder),
// files that only carry the .xls ending, reader processes that crash, hang or
// talk nonsense, and a bounded run of damaged workbooks.

#include "BiffBuilder.h"
#include "sheets/XlsReader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <ostream>
#include <random>

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

using namespace sollerin::sheets;
using namespace sollerin::test::biff;

namespace {

constexpr Version B8 = Version::Biff8;
constexpr Version B5 = Version::Biff5;

// Rows read before an error are kept beside it, so a test can check how far the reader came.
struct Read {
    bool opened = false;
    QStringList rows;
    QString error; // empty when the whole sheet was read
};

// Goes on to next() even when open() failed, which lets the tests check that a refused file yields
// no rows. Taking the reader by value lets a caller pass one with its own program and limits,
// while the default runs the regular one.
Read readXls(const QString& path, XlsReader reader = XlsReader())
{
    Read r;
    r.opened = reader.open(path);
    QString text;
    while (reader.next(text))
        r.rows << text;
    if (reader.failed())
        r.error = reader.error();
    return r;
}

// Truncates, so tests can write case after case to one path, and counts a short write as a
// failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The sheet keeps the default type 0, a worksheet. The globals come before the sheet list in the
// stream, so code page, formats and shared strings belong there and not among the cells.
Book oneSheet(Version version, Records globals, Records cells)
{
    Book book;
    book.version = version;
    book.globals = std::move(globals);
    book.sheets = {Sheet{QStringLiteral("Addresses"), std::move(cells)}};
    return book;
}

Records concat(Records a, const Records& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A STRING record whose text goes on in a CONTINUE record: the first piece
// one byte a character, the second, after its own option byte, two.
Records stringCutInTwo(const QString& head, const QString& tail)
{
    // The length in the first record covers both pieces. For "split.across@" and "пример.рф" it is
    // 13 + 9 = 22, with 13 bytes of text in the STRING record and 1 + 18 bytes in the CONTINUE.
    // The head must be Latin-1, as it is written one byte a character.
    QByteArray rest = u8(1);
    for (QChar c : tail)
        rest += u16(c.unicode());
    return {{0x0207, u16(int(head.size() + tail.size())) + u8(0) + head.toLatin1()}, {0x003C, rest}};
}

// One compound file, given as its named streams, and the texts column A must yield, with an empty
// string for each row that has no cell there.
struct BookCase {
    const char* what;
    std::vector<std::pair<QString, QByteArray>> streams;
    QStringList rows;
};

// Pairs each workbook with the rows it must give. The books are built in memory here and reach a
// file in the test, so a new case needs just its records and an entry in the returned list.
std::vector<BookCase> bookCases()
{
    const QString cyrillic = QStringLiteral(u"Жанна@пример.рф");
    // The dimension announces rows 0 to 11, though the last cell stands in row 10. Row 4 stores
    // 150 with the hundredths flag, 602 | 1 = 603, and must read as 1.5 like the shortened double
    // in row 3.
    const Records plain = {
        dimension(B8, 0, 12, 0, 2),
        label(B8, 0, 0, QStringLiteral("first@example.com")),
        label(B8, 0, 1, QStringLiteral("column B is not read")),
        number(1, 0, 42),
        rk(2, 0, rkInt(-7)),
        rk(3, 0, rkDouble(1.5)),
        rk(4, 0, rkInt(150) | 1), // hundredths
        mulrk(5, 0, {rkInt(9), rkInt(10)}),
        boolErr(6, 0, 1, false),
        boolErr(7, 0, 7, true),
        label(B8, 9, 1, QStringLiteral("row 9 has column B only")),
        label(B8, 10, 0, cyrillic),
    };
    // Twelve rows for the twelve announced. The second MULRK value, 10, falls into column B and is
    // dropped; row 8 has no cell, row 9 has one in column B and row 11 lies past the last cell, so
    // all three come out empty. Booleans and error codes show as their stored number.
    const QStringList plainRows = {QStringLiteral("first@example.com"),
                                   QStringLiteral("42"),
                                   QStringLiteral("-7"),
                                   QStringLiteral("1.5"),
                                   QStringLiteral("1.5"),
                                   QStringLiteral("9"),
                                   QStringLiteral("1"),
                                   QStringLiteral("7"),
                                   {},
                                   {},
                                   cyrillic,
                                   {}};

    // A table cut every 24 bytes: strings straddle the cuts, one of them turns
    // from one byte to two bytes a character at a cut.
    const QStringList shared = {QStringLiteral("first@example.com"), QStringLiteral("second.address@example.org"),
                                QStringLiteral(u"plain then Жанна@пример.рф"), cyrillic};
    // The last cell points at string 1 a second time, so a shared string has to stay available
    // after its first use. In the table, the third string fits 10 plain characters into its first
    // record and goes on in the next with two bytes each.
    const Records sstCells = {dimension(B8, 0, 5, 0, 1), labelSst(0, 0, 0), labelSst(1, 0, 1),
                              labelSst(2, 0, 2),         labelSst(3, 0, 3), labelSst(4, 0, 1)};

    // A text result stands in the STRING record after its formula, so the order of these entries
    // matters. The text of the formula in column B must not land in column A: row 5 stays empty.
    // Row 7 is announced by the dimension but has no cell.
    const Records formulas = concat(
        {
            dimension(B8, 0, 8, 0, 2),
            formula(0, 0, formulaString()),
            stringRecord(B8, QStringLiteral("lower@example.com")),
            formula(1, 0, formulaNumber(3.5)),
            formula(2, 0, formulaString()),
            {0x04BC, QByteArray(10, '\0')}, // a shared formula between the cell and its text
            stringRecord(B8, QStringLiteral("after.shared@example.com")),
            formula(3, 0, formulaBool(true)),
            formula(4, 0, formulaError(7)),
            formula(5, 1, formulaString()),
            stringRecord(B8, QStringLiteral("column B text")),
            formula(6, 0, formulaString()),
        },
        stringCutInTwo(QStringLiteral("split.across@"), QStringLiteral(u"пример.рф")));

    // Excel 95: 8-bit texts in the workbook's code page (1251: Cyrillic).
    const Book biff5 =
        oneSheet(B5, {codepage(1251)},
                 {dimension(B5, 0, 4, 0, 1), labelBytes(0, 0, QByteArray("\xE8\xE2\xE0\xED@x.ru")), number(1, 0, 2.25),
                  formula(2, 0, formulaString()), stringRecord(B5, QStringLiteral("from.formula@example.com")),
                  label(B5, 3, 0, QStringLiteral("plain@example.com"))});
    // The first text comes out right only if the CODEPAGE record is applied to the cell's bytes.
    // The others are plain ASCII and show that numbers, formula texts and ordinary labels work in
    // the older layout too.
    const QStringList biff5Rows = {QStringLiteral(u"иван@x.ru"), QStringLiteral("2.25"),
                                   QStringLiteral("from.formula@example.com"), QStringLiteral("plain@example.com")};

    // A double-byte code page (932: Japanese), in the page header as well.
    const QByteArray tesuto("\x83\x65\x83\x58\x83\x67");
    // The three characters take six bytes, and the length in the record counts bytes. No dimension
    // is given, so the row count of 1 has to come from the cell itself.
    const Book japanese =
        oneSheet(B5, {codepage(932)}, {{0x0014, u8(int(tesuto.size())) + tesuto}, labelBytes(0, 0, tesuto + "@x.jp")});

    // A chart sheet first; the worksheet holds a chart of its own, whose
    // records are not the sheet's.
    Book charted = oneSheet(B8, {codepage(1200)},
                            {label(B8, 0, 0, QStringLiteral("kept@example.com")),
                             {0x0809, u16(0x0600) + u16(0x0020) + QByteArray(12, '\0')},
                             label(B8, 5, 0, QStringLiteral("in the chart")),
                             {0x000A, {}},
                             label(B8, 1, 0, QStringLiteral("also.kept@example.com"))});
    // Placed first, so the reader must go by the sheet type rather than take the first entry.
    // Inside the worksheet, the EOF of the embedded chart must not end the sheet, as row 1 follows
    // it, and the chart's label in row 5 must not add rows: two are expected, without a dimension
    // to say so.
    charted.sheets.insert(charted.sheets.begin(), Sheet{QStringLiteral("Chart"), {}, 2});

    const Book plainBook = oneSheet(B8, {codepage(1200)}, plain);
    // Stream names appear in two spellings for each version. When a file has both streams, the
    // expected rows are those of "Workbook", although "Book" is written first.
    return {
        {"BIFF8 cells of every kind", {{QStringLiteral("Workbook"), stream(plainBook)}}, plainRows},
        {"stream named WORKBOOK", {{QStringLiteral("WORKBOOK"), stream(plainBook)}}, plainRows},
        {"shared strings cut by CONTINUE",
         {{QStringLiteral("Workbook"), stream(oneSheet(B8, concat({codepage(1200)}, sst(shared, 24)), sstCells))}},
         shared + QStringList{shared[1]}},
        {"formulas by their stored result",
         {{QStringLiteral("Workbook"), stream(oneSheet(B8, {}, formulas))}},
         {QStringLiteral("lower@example.com"),
          QStringLiteral("3.5"),
          QStringLiteral("after.shared@example.com"),
          QStringLiteral("1"),
          QStringLiteral("7"),
          {},
          QStringLiteral(u"split.across@пример.рф"),
          {}}},
        {"Excel 95 stream named Book", {{QStringLiteral("Book"), stream(biff5)}}, biff5Rows},
        {"Excel 95 stream named BOOK", {{QStringLiteral("BOOK"), stream(biff5)}}, biff5Rows},
        {"Excel 95 in a double-byte code page",
         {{QStringLiteral("Book"), stream(japanese)}},
         {QStringLiteral(u"テスト@x.jp")}},
        {"both streams: the newer one",
         {{QStringLiteral("Book"), stream(biff5)}, {QStringLiteral("Workbook"), stream(plainBook)}},
         plainRows},
        {"first worksheet after a chart sheet",
         {{QStringLiteral("Workbook"), stream(charted)}},
         {QStringLiteral("kept@example.com"), QStringLiteral("also.kept@example.com")}},
    };
}

// Each case overwrites the same file, so a reader gets its book from a fresh write. The total has
// to be known right after open(), before any row is read, and must count the empty rows, as the
// row number after the last text is compared with the same figure.
TEST(XlsReader, ReadsColumnAOfTheFirstWorksheet)
{
    QTemporaryDir dir;
    for (const BookCase& c : bookCases()) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("book.xls"));
        ASSERT_TRUE(writeCompound(path, c.streams));
        XlsReader reader;
        ASSERT_TRUE(reader.open(path)) << reader.error().toStdString();
        EXPECT_EQ(reader.progressTotal(), c.rows.size());
        QStringList rows;
        QString text;
        while (reader.next(text))
            rows << text;
        EXPECT_FALSE(reader.failed()) << reader.error().toStdString();
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(reader.rowNumber(), c.rows.size());
    }
}

// Writes a single cell per case and compares the text it gives. Dates come out as year-month-day
// whatever order the format asks for, and other numbers keep their stored value, so 0.25 under a
// percent format stays 0.25.
TEST(XlsReader, NumbersShowAsTheirCellFormatSays)
{
    struct Case {
        const char* what;
        int formatIndex;
        QString code; // for formats of the workbook's own (index 164)
        double value;
        bool from1904;
        QString shown;
    };
    // The fraction is the part of a day: 0.25 is 06:00 and 0.75 is 18:00. A pure date format drops
    // it. The 1904 system counts from a start 1462 days later, which moves 45000 from 2023-03-15
    // to 2027-03-16. The quoted "days" holds the letters d and y, yet has to be taken as text and
    // not as a date.
    const Case cases[] = {
        {"general", 0, {}, 45000.25, false, QStringLiteral("45000.25")},
        {"built-in date", 14, {}, 45000.25, false, QStringLiteral("2023-03-15")},
        {"built-in date and time", 22, {}, 45000.25, false, QStringLiteral("2023-03-15 06:00:00")},
        {"built-in time", 20, {}, 0.75, false, QStringLiteral("18:00:00")},
        {"1904 date system", 14, {}, 45000, true, QStringLiteral("2027-03-16")},
        {"own date format", 164, QStringLiteral("dd/mm/yyyy"), 45000, false, QStringLiteral("2023-03-15")},
        {"elapsed hours", 164, QStringLiteral("[h]:mm"), 0.25, false, QStringLiteral("06:00:00")},
        {"percent", 164, QStringLiteral("0.00%"), 0.25, false, QStringLiteral("0.25")},
        {"quoted letters are not a date", 164, QStringLiteral("0 \"days\""), 12, false, QStringLiteral("12")},
        {"long numbers whole", 0, {}, 4915112345678.0, false, QStringLiteral("4915112345678")},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Records globals;
        if (c.from1904)
            globals.push_back(dateMode1904());
        if (!c.code.isEmpty())
            globals.push_back(format(B8, 164, c.code));
        // The builder's cells name format record 15, counted from zero. Fifteen plain records fill
        // places 0 to 14, so the one under test must be the sixteenth; with one more or fewer the
        // cell would show another format.
        for (int i = 0; i < 15; ++i)
            globals.push_back(xf(0));
        globals.push_back(xf(c.formatIndex));
        const QString path = dir.filePath(QStringLiteral("numbers.xls"));
        ASSERT_TRUE(writeXls(path, oneSheet(B8, globals, {number(0, 0, c.value)})));
        const Read r = readXls(path);
        EXPECT_EQ(r.error, QString());
        EXPECT_EQ(r.rows, QStringList{c.shown});
    }
}

// These files must be refused by open() itself, with a message naming what was found. The messages
// are searched for a part of their text, so their endings may change without breaking the test.
TEST(XlsReader, FilesThatAreNoReadableWorkbookSayWhatTheyAre)
{
    QTemporaryDir dir;
    const QString locked = dir.filePath(QStringLiteral("locked.xls"));
    ASSERT_TRUE(writeXls(locked, oneSheet(B8, {filepass(), codepage(1200)}, {label(B8, 0, 0, QStringLiteral("x"))})));
    const QString lockedPackage = dir.filePath(QStringLiteral("package.xls"));
    ASSERT_TRUE(writeCompound(lockedPackage, {{QStringLiteral("EncryptionInfo"), QByteArray(64, '\1')},
                                              {QStringLiteral("EncryptedPackage"), QByteArray(600, '\2')}}));
    const QString document = dir.filePath(QStringLiteral("document.xls"));
    ASSERT_TRUE(writeCompound(document, {{QStringLiteral("WordDocument"), QByteArray(600, '\3')}}));

    // Starts with the little-endian byte order mark, then follows each ASCII character with a zero
    // byte, which is its UTF-16 form.
    QByteArray utf16Html("\xFF\xFE");
    for (char c : QByteArray("<html><body><table><tr><td>a@b.example</td></tr></table></body></html>"))
        utf16Html += QByteArray(1, c) + QByteArray(1, '\0');
    struct Case {
        const char* what;
        QString path;
        QByteArray bytes; // written to path when not empty
        QString says;
    };
    const QString protectedText = QStringLiteral("The workbook is protected by a password.");
    // Cases without bytes use the files written above. The Excel 4.0 bytes carry an explicit
    // length, as a QByteArray made from a bare literal ends at the first zero byte.
    const Case cases[] = {
        {"password (FILEPASS)", locked, {}, protectedText},
        {"password (encrypted package)", lockedPackage, {}, protectedText},
        {"web page", dir.filePath(QStringLiteral("page.xls")),
         "\r\n<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body><table><tr><td>a@b.example</td>"
         "</tr></table></body></html>\n",
         QStringLiteral("This file is a web page (HTML), not an Excel 97-2003 workbook")},
        {"web page in UTF-16", dir.filePath(QStringLiteral("page16.xls")), utf16Html,
         QStringLiteral("This file is a web page (HTML)")},
        {"XML Spreadsheet 2003", dir.filePath(QStringLiteral("xml.xls")),
         "<?xml version=\"1.0\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n<Workbook "
         "xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\n "
         "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n<Worksheet ss:Name=\"Sheet1\"><Table><Row>"
         "<Cell><Data ss:Type=\"String\">a@b.example</Data></Cell></Row></Table></Worksheet></Workbook>\n",
         QStringLiteral("This file is an XML Spreadsheet 2003, not an Excel 97-2003 workbook")},
        {"newer workbook", dir.filePath(QStringLiteral("new.xls")), "PK\x03\x04\x14\0\0\0",
         QStringLiteral("a newer Excel workbook (.xlsx)")},
        {"text", dir.filePath(QStringLiteral("text.xls")), "a@b.example;Anna\nc@d.example;Ben\n",
         QStringLiteral("This file is plain text")},
        {"Excel 4.0 worksheet", dir.filePath(QStringLiteral("old.xls")), QByteArray("\x09\x04\x06\0\0\0\x10\0\0\0", 10),
         QStringLiteral("Excel 4.0 or older")},
        {"compound file of another kind", document, {}, QStringLiteral("without a workbook")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.bytes.isEmpty()) {
            ASSERT_TRUE(writeFile(c.path, c.bytes));
        }
        const Read r = readXls(c.path);
        // The rows are checked as well, since readXls() asks for them even after a refused open.
        EXPECT_FALSE(r.opened);
        EXPECT_TRUE(r.rows.isEmpty());
        EXPECT_TRUE(r.error.contains(c.says)) << r.error.toStdString();
    }
}

// A stand-in for the reader program, written as a shell script.
QString fakeReader(const QTemporaryDir& dir, const char* name, const QByteArray& script)
{
    // The case's name becomes the file name, spaces included, so each case has its own script. The
    // owner's execute permission has to be set, or the script could not be started as a program.
    const QString path = dir.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(writeFile(path, "#!/bin/sh\n" + script + '\n'));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Replaces the reader program by shell scripts to test the side that starts it and listens.
// Whatever the program does, the caller has to get an error with the common opening words, and
// rows delivered before that are kept: the crash after a cell still yields its one text, without
// blanks for the rows that did not come.
TEST(XlsReader, AReaderThatCrashesHangsOrTalksNonsenseEndsInAnError)
{
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("book.xls"));
    // The scripts ignore the book, so its content is free.
    ASSERT_TRUE(writeFile(book, "not read by the stand-ins"));
    // Three rows; the first cell, then the reader dies.
    const QByteArray twoFramesThenCrash =
        "printf 'N\\004\\0\\0\\0\\003\\0\\0\\0C\\015\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0a@b.c'; kill -SEGV $$";
    struct Case {
        const char* what;
        QByteArray script;
        XlsReader::Limits limits;
        QStringList rows;
        QString says;
    };
    // Memory in bytes, processor time in seconds, and the longest silence in milliseconds, in this
    // order.
    const XlsReader::Limits quick{256ll * 1024 * 1024, 1, 1000};
    // Each limit is tested with the others out of the way. The busy loop prints nothing either, so
    // its silence limit is raised to 10 seconds to let the 1 second of processor time run out
    // first. The sleep uses hardly any processor time and meets the half second of silence; exec
    // makes it replace the shell, so no child is left when the reader is ended.
    const Case cases[] = {
        {"crash", "kill -SEGV $$", quick, {}, QStringLiteral("its reader crashed (segmentation fault)")},
        {"crash after a cell",
         twoFramesThenCrash,
         quick,
         {QStringLiteral("a@b.c")},
         QStringLiteral("its reader crashed (segmentation fault)")},
        {"endless loop",
         "while :; do :; done",
         {256ll * 1024 * 1024, 1, 10000},
         {},
         QStringLiteral("more than 1 seconds of processor time")},
        {"silence",
         "exec sleep 30",
         {256ll * 1024 * 1024, 30, 500},
         {},
         QStringLiteral("gave no answer for 0.5 seconds")},
        {"nonsense", "echo hello", quick, {}, QStringLiteral("its reader sent output that makes no sense")},
        {"early end", "exit 4", quick, {}, QStringLiteral("its reader ended early (exit code 4)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QElapsedTimer clock;
        clock.start();
        const Read r = readXls(book, XlsReader(fakeReader(dir, c.what, c.script), c.limits));
        EXPECT_EQ(r.rows, c.rows);
        EXPECT_TRUE(r.error.startsWith(QStringLiteral("The workbook cannot be read: ")) && r.error.contains(c.says))
            << r.error.toStdString();
        // Well below the 30 seconds of the sleeping script, so waiting for it to finish would fail
        // here.
        EXPECT_LT(clock.elapsed(), 10000);
    }
    // A program that cannot be found must be named in the error instead of looking like a damaged
    // workbook.
    const Read missing = readXls(book, XlsReader(dir.filePath(QStringLiteral("no-such-reader"))));
    EXPECT_TRUE(missing.error.contains(QStringLiteral("no-such-reader is missing"))) << missing.error.toStdString();
}

TEST(XlsReader, AWorkbookTooLargeForTheMemoryLimitEndsInAnError)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's reserved address space leaves no room for a memory limit";
#endif
    // 39 MB of shared texts against a 96 MB address space.
    QStringList texts;
    const QString big(30000, u'x');
    // 1300 strings of 30000 one-byte characters make 39,000,000 bytes. sst() cuts them into
    // records of at most 8224 bytes, so each string spans several records, and the only cell uses
    // the first one.
    for (int i = 0; i < 1300; ++i)
        texts << big;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.xls"));
    ASSERT_TRUE(writeXls(path, oneSheet(B8, sst(texts), {labelSst(0, 0, 0)})));
    const Read limited = readXls(path, XlsReader(XlsReader::readerProgram(), {96ll * 1024 * 1024, 30, 30000}));
    EXPECT_EQ(limited.error, QStringLiteral("The workbook needs more memory than the reader may use."));
    // The same file with the default limits has to be read, which shows that the error above came
    // from the limit and not from the workbook.
    const Read unlimited = readXls(path);
    EXPECT_EQ(unlimited.error, QString());
    EXPECT_EQ(unlimited.rows, QStringList{big});
}

// Damaged copies of a workbook with most kinds of records: bytes changed at
// random in the container and in the workbook stream. Every copy must end in
// its sheet or in an error the reader gives itself, quickly; never in a crash.
TEST(XlsReader, DamagedWorkbooksEndInRowsOrAnErrorNeverInACrash)
{
    Records cells = {dimension(B8, 0, 400, 0, 2)};
    QStringList shared;
    for (int row = 0; row < 400; ++row) {
        switch (row % 6) {
        case 0:
            // The index is taken before the string is added, so it names the entry about to be
            // appended: row 0 gets 0, row 6 gets 1. Swapping the two lines would point each cell
            // one entry too far.
            cells.push_back(labelSst(row, 0, quint32(shared.size())));
            shared << QStringLiteral(u"shared%1@пример.рф").arg(row);
            break;
        case 1:
            cells.push_back(label(B8, row, 0, QStringLiteral("label%1@example.com").arg(row)));
            break;
        case 2:
            cells.push_back(formula(row, 0, formulaString()));
            cells.push_back(stringRecord(B8, QStringLiteral("formula%1@example.com").arg(row)));
            break;
        case 3:
            cells.push_back(mulrk(row, 0, {rkInt(row), rkDouble(0.5)}));
            break;
        case 4:
            cells.push_back(number(row, 0, row + 0.25));
            break;
        default:
            cells.push_back(boolErr(row, 0, 1, false));
            break;
        }
    }
    const Book book =
        oneSheet(B8, concat({codepage(1200), format(B8, 164, QStringLiteral("dd/mm/yyyy"))}, sst(shared, 200)), cells);
    // The bare stream is kept beside the finished container, so that damage can be aimed at either
    // of them.
    const QByteArray workbook = stream(book);
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("original.xls"));
    ASSERT_TRUE(writeXls(original, book));
    QFile in(original);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray container = in.readAll();

    // A new seed for each run covers new damage over time. The trace prints it with a failure;
    // putting that number here repeats the same changes.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    // Both time limits lie above the 4 seconds allowed per round below, so a reader that hangs
    // fails the test even though it is stopped in the end.
    const XlsReader::Limits limits{1024ll * 1024 * 1024, 5, 5000};
    QElapsedTimer whole;
    whole.start();
    int read = 0;
    // Starts no new round after two minutes, which keeps a slow machine from running all 200.
    for (int round = 0; round < 200 && whole.elapsed() < 120000; ++round) {
        // Odd rounds damage the stream and wrap it in an intact container, so the damage reaches
        // the record parser. Even rounds damage the finished file, where the container's own
        // structures can be hit too.
        const bool inStream = round % 2 == 1;
        QByteArray bytes = inStream ? workbook : container;
        const int changes = 1 + int(random() % 4);
        for (int i = 0; i < changes; ++i) {
            const auto at = qsizetype(random() % quint32(bytes.size()));
            // About a third of the changes flip the top bit, turning 0x09 into 0x89; the rest
            // write a random byte, which may happen to equal the old one.
            bytes[at] = char(random() % 3 == 0 ? bytes[at] ^ 0x80 : random());
        }
        const QString path = dir.filePath(QStringLiteral("damaged.xls"));
        ASSERT_TRUE(inStream ? writeCompound(path, {{QStringLiteral("Workbook"), bytes}}) : writeFile(path, bytes));
        QElapsedTimer clock;
        clock.start();
        const Read r = readXls(path, XlsReader(XlsReader::readerProgram(), limits));
        EXPECT_LT(clock.elapsed(), 4000) << "round " << round;
        // This opening belongs to the messages for a program that crashed, hung or talked
        // nonsense, as in the test with the scripts. Other errors are the reader's own verdict on
        // the damage and are accepted.
        EXPECT_FALSE(r.error.startsWith(QStringLiteral("The workbook cannot be read:")))
            << "round " << round << ": " << r.error.toStdString();
        if (r.error.isEmpty())
            ++read;
        // Keeps the bytes outside the temporary directory, which is removed with the test, and
        // stops at the first bad round so they are not overwritten. After an odd round they are
        // the bare workbook stream and need writeCompound() before a reader can open them.
        if (HasFailure()) {
            writeFile(QDir::temp().filePath(QStringLiteral("sollerin-damaged.xls")), bytes);
            FAIL() << "kept as " << QDir::temp().filePath(QStringLiteral("sollerin-damaged.xls")).toStdString();
        }
    }
    // Most damage leaves the sheet readable; a run in which nothing was read
    // would say the fixture is no workbook at all.
    EXPECT_GT(read, 0);
}

} // namespace
