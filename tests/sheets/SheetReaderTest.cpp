/*
 * Runs the .xls and .xlsx readers through the same checks by way of the SheetReader interface.
 * formats() supplies a factory for each reader, and each test loops over it, opens a fixture or a
 * damaged copy and drains it with readAll(). The order matters: open() first, then next() until it
 * returns false, and then failed(), since the end of the rows and an error both end the loop.
 */
#include "sheets/XlsReader.h"
#include "sheets/XlsxReader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

using namespace sollerin::sheets;

namespace {

const QString kFixtures = QStringLiteral(SOLLERIN_IMPORT_FIXTURES);

// The extension picks the fixture, and make gives a fresh reader, so no state passes from one file
// to the next.
struct Format {
    const char* name;
    QString ext;
    std::function<std::unique_ptr<SheetReader>()> make;
};

const std::vector<Format>& formats()
{
    static const std::vector<Format> all = {
        {"xls", QStringLiteral("xls"), [] { return std::make_unique<XlsReader>(); }},
        {"xlsx", QStringLiteral("xlsx"), [] { return std::make_unique<XlsxReader>(); }},
    };
    return all;
}

struct Rows {
    std::vector<QString> texts;
    std::vector<qint64> numbers;
};

// Stops at the first false from next(), which may mean the end or an error; the caller has to ask
// failed() to tell them apart. rowNumber() is read right after next(), while it still belongs to
// that text.
Rows readAll(SheetReader& reader)
{
    Rows r;
    QString text;
    while (reader.next(text)) {
        r.texts.push_back(text);
        r.numbers.push_back(reader.rowNumber());
    }
    return r;
}

// EXPECT is used because ASSERT cannot return from a function with a result; a fixture that does
// not open fails the test and yields no bytes.
QByteArray fixture(const QString& name)
{
    QFile f(kFixtures + u'/' + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

TEST(SheetReader, FirstColumnOfFirstWorksheetEveryRowInOrder)
{
    // Column A of the fixtures' first sheet; column B and the second sheet are never read.
    const std::vector<QString> expected = {
        QStringLiteral("first@example.com"),
        QStringLiteral("  Spaced@Example.org  "),
        QString(),
        QStringLiteral(u"müller@beispiel.de"),
        QStringLiteral("42"),
        QStringLiteral("1.5"),
        QStringLiteral("a@b.com, second field"),
    };
    for (const Format& f : formats()) {
        SCOPED_TRACE(f.name);
        auto reader = f.make();
        ASSERT_TRUE(reader->open(kFixtures + QStringLiteral("/addresses.") + f.ext)) << reader->error().toStdString();
        EXPECT_GT(reader->progressTotal(), 0);
        const Rows rows = readAll(*reader);
        EXPECT_FALSE(reader->failed()) << reader->error().toStdString();
        // Guards the next line, which would run past the end of a shorter result. More rows than
        // expected are allowed here.
        ASSERT_GE(rows.texts.size(), expected.size());
        EXPECT_EQ(std::vector<QString>(rows.texts.begin(), rows.texts.begin() + expected.size()), expected);
        EXPECT_EQ(rows.numbers.front(), 1);
        // Numbers start at 1 and count blank rows, so the last one equals the number of texts.
        EXPECT_EQ(rows.numbers.back(), static_cast<qint64>(rows.texts.size()));
        EXPECT_EQ(reader->progressDone(), reader->progressTotal());
    }
    // The .xlsx fixture ends with a boolean cell.
    XlsxReader xlsx;
    ASSERT_TRUE(xlsx.open(kFixtures + QStringLiteral("/addresses.xlsx")));
    EXPECT_EQ(readAll(xlsx).texts.back(), QStringLiteral("TRUE"));
}

// A sheet without rows must open and end at once, and failed() has to stay false, or callers would
// report an empty list as damage.
TEST(SheetReader, WorkbookWithoutRowsReadsNothingWithoutError)
{
    for (const Format& f : formats()) {
        SCOPED_TRACE(f.name);
        auto reader = f.make();
        ASSERT_TRUE(reader->open(kFixtures + QStringLiteral("/empty.") + f.ext)) << reader->error().toStdString();
        EXPECT_TRUE(readAll(*reader).texts.empty());
        EXPECT_FALSE(reader->failed()) << reader->error().toStdString();
    }
}

TEST(SheetReader, DamagedFakeOrMissingFilesGiveAClearError)
{
    QTemporaryDir dir;
    for (const Format& f : formats()) {
        const QByteArray good = fixture(QStringLiteral("addresses.") + f.ext);
        const QByteArray other =
            fixture(QStringLiteral("addresses.") + (f.ext == u"xls" ? QStringLiteral("xlsx") : QStringLiteral("xls")));
        // Changes every 97th byte from the first quarter on. XOR with a value other than zero
        // alters each byte it touches.
        QByteArray flipped = good;
        for (qsizetype i = good.size() / 4; i < good.size(); i += 97)
            flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
        const std::vector<std::pair<const char*, QByteArray>> bad = {
            {"empty file", QByteArray()},
            {"text file with the ending", QByteArray("first@example.com\nsecond@example.com\n")},
            {"the other workbook format", other},
            {"first half", good.left(good.size() / 2)},
            {"all but the last 100 bytes", good.left(good.size() - 100)},
            {"bytes damaged", flipped},
        };
        for (const auto& [what, bytes] : bad) {
            SCOPED_TRACE(testing::Message() << f.name << ": " << what);
            const QString path = dir.filePath(QStringLiteral("bad.") + f.ext);
            {
                // The inner scope closes the file, which flushes it, before the reader opens the
                // same path.
                QFile out(path);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
                out.write(bytes);
            }
            auto reader = f.make();
            // Damage may show in open() or while reading; both have to end in failed(), so a
            // successful open is read to its end.
            if (reader->open(path))
                readAll(*reader);
            // Damage that leaves column A readable may pass; anything else must say so.
            if (reader->failed()) {
                EXPECT_FALSE(reader->error().isEmpty());
            }
            // Compares the text, not the pointers.
            if (std::string_view(what) != "bytes damaged") {
                EXPECT_TRUE(reader->failed());
            }
        }
        SCOPED_TRACE(f.name);
        auto reader = f.make();
        EXPECT_FALSE(reader->open(dir.filePath(QStringLiteral("missing.") + f.ext)));
        EXPECT_TRUE(reader->failed());
        EXPECT_FALSE(reader->error().isEmpty());
        // A directory exists but cannot be read as a workbook, and must fail like the missing
        // file.
        EXPECT_FALSE(reader->open(dir.path()));
        EXPECT_TRUE(reader->failed());
    }
}

} // namespace
