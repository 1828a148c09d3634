// The .xlsx reader against packages the test zips itself: what real packages
// hold beyond the plain layout, and hostile ones that must end in a refusal
// naming the bound, within bounded memory and time.
#include "BiffBuilder.h"
#include "sheets/XlsxReader.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

#include <map>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

using namespace sollerin::sheets;

#if defined(__SANITIZE_ADDRESS__)
// GCC defines this macro when built with -fsanitize=address. The flag only switches off the memory
// check of the hostile packages; their time limit applies in both builds.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

namespace {

// One member of a package: head, then `unit` `count` times, then tail, so that
// hundreds of megabytes of repetitive XML are written without being held.
struct Part {
    // With `count` left at 0, `unit` is not touched and may stay empty. With a count above 0 it
    // must hold at least one byte, because writeZip() divides by its size.
    QByteArray head;
    QByteArray unit;
    qint64 count = 0;
    QByteArray tail;
};
using Parts = std::map<QString, std::optional<Part>>; // nullopt: leave the member out

// This is a complete attribute with its quotes, ready to drop into a start tag, while kRelNs is
// the bare URI: that one serves both as the value of xmlns:r and as the prefix of the relationship
// types.
const QByteArray kMain = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
const QByteArray kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// With no unit and no tail, the whole text goes out in one write as the head.
Part whole(const QByteArray& xml)
{
    return {xml, {}, 0, {}};
}

Part relationships(const QByteArray& body)
{
    return whole("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
                 "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                 body + "</Relationships>");
}

// The type is the last step of the URI, so "worksheet" becomes kRelNs followed by "/worksheet".
// The target goes in unescaped and must already be fit for an attribute.
QByteArray rel(const char* id, const char* type, const QByteArray& target)
{
    return "<Relationship Id=\"" + QByteArray(id) + "\" Type=\"" + kRelNs + '/' + type + "\" Target=\"" + target +
           "\"/>";
}

// The rows are raw XML and are not escaped, which lets a case pass exactly the markup it wants to
// test.
Part sheetOf(const QByteArray& rows)
{
    return whole("<worksheet " + kMain + "><sheetData>" + rows + "</sheetData></worksheet>");
}

Part sharedOf(const QByteArray& items)
{
    return whole("<sst " + kMain + ">" + items + "</sst>");
}

// A plain package: one sheet, a shared-string table; `changes` replace or drop members.
Parts package(const Parts& changes)
{
    Parts parts = {
        {u"[Content_Types].xml"_s,
         whole("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>")},
        {u"_rels/.rels"_s, relationships(rel("rId1", "officeDocument", "xl/workbook.xml"))},
        {u"xl/workbook.xml"_s,
         whole("<workbook " + kMain + " xmlns:r=\"" + kRelNs +
               "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>")},
        {u"xl/_rels/workbook.xml.rels"_s, relationships(rel("rId1", "worksheet", "worksheets/sheet1.xml") +
                                                        rel("rId2", "sharedStrings", "sharedStrings.xml"))},
        {u"xl/worksheets/sheet1.xml"_s, sheetOf("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")},
        {u"xl/sharedStrings.xml"_s, sharedOf("<si><t>a@x.com</t></si>")},
    };
    for (const auto& [name, part] : changes)
        parts[name] = part;
    return parts;
}

// Returns true only if every step worked. After a failure `ok` holds back further writes, but the
// open member and the archive are still closed. Members go out in the map's order of names.
bool writeZip(const QString& path, const Parts& parts)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const auto& [name, part] : parts) {
        if (!part)
            continue;
        // The final argument of the call below asks for zip64, and the fastest deflate level keeps
        // the packing of huge members short.
        zip_fileinfo info{};
        ok = ok && zipOpenNewFileInZip64(zip, name.toUtf8().constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                         Z_DEFLATED, Z_BEST_SPEED, 1) == ZIP_OK;
        const auto put = [&](const QByteArray& bytes) {
            ok = ok && zipWriteInFileInZip(zip, bytes.constData(), unsigned(bytes.size())) == ZIP_OK;
        };
        put(part->head);
        if (part->count > 0) {
            // About a megabyte of units per write.
            const qint64 perBlock = std::max<qint64>(1, (1 << 20) / part->unit.size());
            const QByteArray block = part->unit.repeated(perBlock);
            qint64 left = part->count;
            for (; left >= perBlock; left -= perBlock)
                put(block);
            // The rest may be 0 units, which writes an empty array and changes nothing.
            put(part->unit.repeated(left));
        }
        put(part->tail);
        // The close call stands before `ok` so that it runs even after an earlier failure; the
        // other way round, && would skip it.
        ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Starts the peak resident memory of this process afresh.
void resetPeak()
{
    // Linux sets VmHWM back to the current resident size when "5" is written here. If the file
    // cannot be opened, the old peak silently stays.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}
// A figure of /proc/self/status in megabytes: "VmHWM:" the peak since resetPeak(), "VmRSS:" now.
qint64 statusMb(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmRSS:   51200 kB" is cut after the field name, trimmed and split at the
    // space, and 51200 / 1024 gives 50. A result of -1 means the figure is not to be had, and the
    // caller then skips its check.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').front().toLongLong() / 1024;
    }
    return -1;
}

// Rows read before a failure stay in `rows`, so a filled list alone does not mean success; look at
// `failed` too.
struct Outcome {
    std::vector<QString> rows;
    bool failed = false;
    QString error;
};

// The reader comes from the caller, who can set limits and a progress hook first. next() returns
// false both at the end and on an error, so failed() is asked only after the loop.
Outcome readAll(XlsxReader& reader, const QString& path)
{
    Outcome out;
    if (reader.open(path)) {
        QString text;
        while (reader.next(text))
            out.rows.push_back(text);
    }
    out.failed = reader.failed();
    out.error = reader.error();
    return out;
}

class Xlsx : public ::testing::Test {
protected:
    QString write(const Parts& parts, const QString& name = QStringLiteral("book.xlsx"))
    {
        const QString path = dir.filePath(name);
        // Cases in a loop share one file name, so the package of the case before is removed first.
        QFile::remove(path);
        // A function that returns a value cannot use ASSERT_TRUE, so a failed write is recorded
        // here and the path is returned all the same.
        EXPECT_TRUE(writeZip(path, parts));
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(Xlsx, ReadsWhatRealPackagesHoldBeyondThePlainLayout)
{
    struct Case {
        const char* what;
        Parts changes;
        std::vector<QString> rows;
    };
    const Part escapedTexts = sharedOf("<si><t>first_x0040_x.com</t></si><si><t>tab_x0009_in_x005F_x0041_</t></si>"
                                       "<si><r><t>ru</t></r><r><t>n_x00fc_@y.de</t></r></si><si><t>_xZZ12_</t></si>");
    const std::vector<Case> cases = {
        {"an empty <v/> in a shared-string cell is an empty cell",
         {{u"xl/worksheets/sheet1.xml"_s, sheetOf("<row r=\"1\"><c r=\"A1\" t=\"s\"><v/></c></row>"
                                                  "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c></row>")}},
         {QString(), u"a@x.com"_s}},
        {"_xHHHH_ escapes in shared, inline and formula texts",
         {{u"xl/sharedStrings.xml"_s, escapedTexts},
          {u"xl/worksheets/sheet1.xml"_s, sheetOf("<row><c t=\"s\"><v>0</v></c></row><row><c t=\"s\"><v>1</v></c></row>"
                                                  "<row><c t=\"s\"><v>2</v></c></row><row><c t=\"s\"><v>3</v></c></row>"
                                                  "<row><c t=\"inlineStr\"><is><t>in_x0040_line.org</t></is></c></row>"
                                                  "<row><c t=\"str\"><f>LOWER(B6)</f><v>f_x0040_x.com</v></c></row>")}},
         {u"first@x.com"_s, u"tab\tin_x0041_"_s, QStringLiteral(u"runü@y.de"), u"_xZZ12_"_s, u"in@line.org"_s,
          u"f@x.com"_s}},
        {"the workbook part found through the package relationships",
         {{u"_rels/.rels"_s, relationships(rel("rId7", "officeDocument", "/book/main.xml"))},
          {u"xl/workbook.xml"_s, std::nullopt},
          {u"xl/_rels/workbook.xml.rels"_s, std::nullopt},
          {u"book/main.xml"_s, whole("<workbook " + kMain + " xmlns:r=\"" + kRelNs +
                                     "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"s1\"/></sheets></workbook>")},
          {u"book/_rels/main.xml.rels"_s,
           relationships(rel("s1", "worksheet", "../data/first.xml") + rel("t", "sharedStrings", "texts.xml"))},
          {u"xl/worksheets/sheet1.xml"_s, std::nullopt},
          {u"data/first.xml"_s, sheetOf("<row><c t=\"s\"><v>0</v></c></row>")},
          {u"xl/sharedStrings.xml"_s, std::nullopt},
          {u"book/texts.xml"_s, sharedOf("<si><t>moved@x.com</t></si>")}},
         {u"moved@x.com"_s}},
        {"cells written after their right neighbour go where their reference puts them",
         {{u"xl/worksheets/sheet1.xml"_s, sheetOf("<row r=\"8\"><c r=\"B8\" t=\"inlineStr\"><is><t>Jane</t></is></c>"
                                                  "<c r=\"A8\" t=\"s\"><v>0</v></c></row>")}},
         {QString(), QString(), QString(), QString(), QString(), QString(), QString(), u"a@x.com"_s}},
        {"no package relationships: the usual place", {{u"_rels/.rels"_s, std::nullopt}}, {u"a@x.com"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XlsxReader reader;
        const Outcome out = readAll(reader, write(package(c.changes)));
        EXPECT_FALSE(out.failed) << out.error.toStdString();
        EXPECT_EQ(out.rows, c.rows);
    }
}

TEST_F(Xlsx, APasswordProtectedWorkbookSaysSo)
{
    // A protected package is a compound file holding the encrypted zip.
    const QString locked = dir.filePath(QStringLiteral("locked.xlsx"));
    ASSERT_TRUE(
        sollerin::test::biff::writeCompound(locked, {{QStringLiteral("EncryptionInfo"), QByteArray(200, '\x04')},
                                                     {QStringLiteral("EncryptedPackage"), QByteArray(5000, '\x9C')}}));
    XlsxReader reader;
    EXPECT_EQ(readAll(reader, locked).error, QStringLiteral("The workbook is protected by a password."));

    // An old workbook given the new ending is not called protected.
    const QString old = dir.filePath(QStringLiteral("old.xlsx"));
    ASSERT_TRUE(sollerin::test::biff::writeCompound(old, {{QStringLiteral("Workbook"), QByteArray(5000, '\0')}}));
    const Outcome out = readAll(reader, old);
    EXPECT_TRUE(out.failed);
    EXPECT_FALSE(out.error.contains(QStringLiteral("password"))) << out.error.toStdString();
}

TEST_F(Xlsx, HostileWorkbooksAreRefusedNamingTheBoundWithinBoundedMemoryAndTime)
{
    const QByteArray laughs =
        "<!DOCTYPE sst [<!ENTITY a \"aaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
        "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
        "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>";
    XlsxLimits small;
    small.cells = 100000;
    small.partBytes = 8 * 1024 * 1024;
    small.sharedChars = 1000000;
    struct Case {
        const char* what;
        Parts changes;
        XlsxLimits limits;
        const char* said;
    };
    const std::vector<Case> cases = {
        {"200 texts of 1,000,000 characters",
         {{u"xl/sharedStrings.xml"_s,
           Part{"<sst " + kMain + ">", "<si><t>" + QByteArray(1000000, 'x') + "</t></si>", 200, "</sst>"}}},
         {},
         "longer than 32,767 characters"},
        {"one text of 200 MB without markup",
         {{u"xl/sharedStrings.xml"_s,
           Part{"<sst " + kMain + "><si><t>", QByteArray(1 << 20, 'y'), 200, "</t></si></sst>"}}},
         {},
         "longer than 32,767 characters"},
        {"20 million one-character texts",
         {{u"xl/sharedStrings.xml"_s, Part{"<sst " + kMain + ">", "<si><t>a</t></si>", 20000000, "</sst>"}}},
         {},
         "more than 4,000,000 different texts"},
        {"texts beyond the characters of the table",
         {{u"xl/sharedStrings.xml"_s,
           Part{"<sst " + kMain + ">", "<si><t>" + QByteArray(1000, 'z') + "</t></si>", 5000, "</sst>"}}},
         small,
         "more than 1,000,000 characters"},
        {"a column of cells beyond the cell bound",
         {{u"xl/worksheets/sheet1.xml"_s, Part{"<worksheet " + kMain + "><sheetData><row r=\"1\">",
                                               "<c t=\"b\"><v>1</v></c>", 300000, "</row></sheetData></worksheet>"}}},
         small,
         "more than 100,000 cells"},
        {"a worksheet unpacking beyond the part bound",
         {{u"xl/worksheets/sheet1.xml"_s,
           Part{"<worksheet " + kMain + "><sheetData>", "<row/>", 4000000, "</sheetData></worksheet>"}}},
         small,
         "(xl/worksheets/sheet1.xml) unpacks to more than 8 MB"},
        {"entity bomb in the shared strings",
         {{u"xl/sharedStrings.xml"_s, whole(laughs + "<sst " + kMain + "><si><t>&i;</t></si></sst>")}},
         {},
         "DTD"},
        {"entity bomb in the workbook part",
         {{u"xl/workbook.xml"_s,
           whole(QByteArray(laughs).replace("sst", "workbook") + "<workbook " + kMain + " xmlns:r=\"" + kRelNs +
                 "\"><sheets><sheet name=\"&i;\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>")}},
         {},
         "DTD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = write(package(c.changes));
        XlsxReader reader(c.limits);
        qint64 reports = 0;
        reader.setProgressHook([&](qint64, qint64) {
            ++reports;
            return true;
        });
        const qint64 before = statusMb("VmRSS:");
        resetPeak();
        QElapsedTimer clock;
        clock.start();
        const Outcome out = readAll(reader, path);
        const qint64 ms = clock.elapsed();
        const qint64 peak = statusMb("VmHWM:");
        EXPECT_TRUE(out.failed);
        EXPECT_TRUE(out.error.contains(QString::fromUtf8(c.said))) << out.error.toStdString();
        // A guard against a read that runs away, not a speed goal: generous
        // enough for a sanitized build on a busy machine.
        EXPECT_LT(ms, 120000);
        // The sanitizer keeps freed memory in quarantine: the peak says nothing there.
        if (before > 0 && peak > 0 && !kSanitized) {
            EXPECT_LT(peak - before, 200) << "megabytes more at the peak";
        }
        EXPECT_GT(reports, 0) << "progress from the first bytes on";
    }
}

TEST_F(Xlsx, ProgressMovesWhileTheTableOfTextsIsReadAndAStopEndsIt)
{
    // A million texts before the first row: progress comes while open() reads them.
    const QString path =
        write(package({{u"xl/sharedStrings.xml"_s,
                        Part{"<sst " + kMain + ">", "<si><t>someone@example.com</t></si>", 1000000, "</sst>"}}}));
    XlsxReader reader;
    std::vector<qint64> seen;
    qint64 total = 0;
    reader.setProgressHook([&](qint64 done, qint64 size) {
        seen.push_back(done);
        total = size;
        return true;
    });
    ASSERT_TRUE(reader.open(path)) << reader.error().toStdString();
    ASSERT_GE(seen.size(), 10u);
    EXPECT_GT(total, 30000000);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GT(seen[seen.size() / 2], 0);
    QString text;
    ASSERT_TRUE(reader.next(text));
    EXPECT_EQ(text, QStringLiteral("someone@example.com"));

    int calls = 0;
    XlsxReader stopped;
    stopped.setProgressHook([&](qint64, qint64) { return ++calls < 5; });
    EXPECT_FALSE(stopped.open(path));
    EXPECT_TRUE(stopped.stopped());
    EXPECT_EQ(calls, 5);
}

} // namespace
