// The import run from the command line: no window, a temporary database,
// small text and workbook files; the rows saved, the lines printed and the
// exit codes.
#include "import/ImportCommand.h"
#include "sheets/BiffBuilder.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

using namespace sollerin;
using import::ImportOptions;

namespace {

// The macro must expand to a string literal, because it is joined with the text after it at
// compile time.
const QString kFixtures = QStringLiteral(SOLLERIN_TEST_DIR "/import/fixtures/");

// GoogleTest builds a new fixture for each test, so each starts with its own database and folder.
// Within one test they are shared: rows saved by one run are there for the next, which the tests
// that import twice rely on.
struct CommandFixture : ::testing::Test {
    test::TestDb database;
    QTemporaryDir files;
    // What the latest call of run printed, as run empties both texts first. A test that calls
    // runImportCommand itself adds to whatever they already hold.
    QString out;
    QString err;

    // Replaces a file of the same name. The file is closed when f goes out of scope, so the bytes
    // are on disk before the caller hands the path to an import.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = files.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // The fields are filled by position: Retail is stored as the category, India as the country
    // and Pune as the city. The fixed date makes the stamp on the saved rows predictable. Tests
    // change single fields of the returned copy to set up their case.
    ImportOptions options(const QString& file)
    {
        return {file, QStringLiteral("ravi"), QStringLiteral("Retail"), QStringLiteral("India"), QStringLiteral("Pune"),
                {},   QDate(2026, 12, 16)};
    }

    int run(const ImportOptions& o)
    {
        // A text stream on a string appends to it, so without this a second run could pass its
        // checks on lines left by the first.
        out.clear();
        err.clear();
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        return import::runImportCommand(database.db(), o, outStream, errStream);
    }

    QStringList storedAddresses() { return storedIn(database); }
    // Takes the database as an argument so that a test using one of its own, apart from the
    // fixture's, can read it the same way.
    static QStringList storedIn(test::TestDb& db)
    {
        QStringList list;
        // Row ids grow as rows are inserted, so the list shows the order of saving and the tests
        // can compare it with the order of the file.
        const Status s = db.db().forEach(QStringLiteral("SELECT EmailID FROM EntryMaster ORDER BY rowid"), {},
                                         [&list](const store::RowView& row) {
                                             list << row.text(0);
                                             return true;
                                         });
        EXPECT_TRUE(s.ok());
        return list;
    }
};

TEST_F(CommandFixture, SavesWhatTheWindowWouldWithTheStampAndPrintsTheCounts)
{
    database.addContact(QStringLiteral("Known@X.com"), QStringLiteral("Admin"));
    const QString list = write(QStringLiteral("list.csv"), "a@x.com\r\nno address\r\nknown@x.com\r\n"
                                                           "b@y.org\r\na@x.com\r\nA@x.com\r\n");
    EXPECT_EQ(run(options(list)), import::kImportDone) << err.toStdString();
    // As in the window, a later row differing only in letter case is skipped by the save.
    EXPECT_EQ(storedAddresses(), (QStringList{u"Known@X.com"_s, u"a@x.com"_s, u"b@y.org"_s}));
    // Joining the columns checks the whole stamp with one query. In SQL a NULL in any of them
    // makes the joined text NULL, so a column left unset fails the comparison as well.
    EXPECT_EQ(
        database.value(QStringLiteral("SELECT User || '|' || country || '|' || city || '|' || Category || '|' "
                                      "|| RemoveItem || '|' || mdate FROM EntryMaster WHERE EmailID = 'b@y.org'")),
        QStringLiteral("ravi|India|Pune|Retail|N|") + store::dateToDb(QDate(2026, 12, 16)));
    EXPECT_TRUE(out.contains(QStringLiteral("reading 100%"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("saving 100%"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral(
        "read 6 lines: 3 new, 1 refused by the address rule, 1 repeated in the file, 1 already stored\n")))
        << out.toStdString();
    EXPECT_TRUE(out.endsWith(QStringLiteral("summary: 6 lines read: 1 invalid, 1 repeated in the file, 1 already "
                                            "stored, 2 saved, 1 found stored when saving\n")))
        << out.toStdString();
    EXPECT_TRUE(err.isEmpty());

    // The same file again: everything is stored by now.
    EXPECT_EQ(run(options(list)), import::kImportDone);
    EXPECT_EQ(storedAddresses().size(), 3);
    EXPECT_TRUE(out.contains(QStringLiteral("read 6 lines: 0 new, 1 refused by the address rule, 1 repeated in the "
                                            "file, 4 already stored\n")))
        << out.toStdString();
    // No row reached the save this time, so the part about rows found stored when saving is left
    // out and the line ends with the saved count.
    EXPECT_TRUE(out.endsWith(QStringLiteral("summary: 6 lines read: 1 invalid, 1 repeated in the file, 4 already "
                                            "stored, 0 saved\n")))
        << out.toStdString();
}

TEST_F(CommandFixture, ReadsTheFirstColumnOfWorkbooks)
{
    for (const char* book : {"addresses.xlsx", "addresses.xls"}) {
        // Both workbooks hold the same addresses. With one database for the two, the second import
        // would find them stored and prove nothing.
        test::TestDb fresh;
        const QString path = files.filePath(QString::fromLatin1(book));
        // QFile::copy does not overwrite, so a file already at the target would make the copy
        // fail.
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(kFixtures + QString::fromLatin1(book), path));
        // The helper run always uses the fixture's database, so the command is called directly
        // here to reach the fresh one.
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        EXPECT_EQ(import::runImportCommand(fresh.db(), options(path), outStream, errStream), import::kImportDone)
            << book << err.toStdString();
        // The same list is expected from both formats, in the order of the rows, with capitals and
        // the umlaut unchanged.
        EXPECT_EQ(storedIn(fresh),
                  (QStringList{u"first@example.com"_s, u"Spaced@Example.org"_s, u"müller@beispiel.de"_s}))
            << book;
    }
}

TEST_F(CommandFixture, AnXlsColumnOfFormulasImportsTheirStoredResults)
{
    // Column A holds =LOWER(B1) and the like: the workbook stores each result
    // as a formula cell followed by its text.
    using namespace test::biff;
    Book book;
    book.sheets = {Sheet{QStringLiteral("Sheet1"),
                         {formula(0, 0, formulaString()), stringRecord(Version::Biff8, QStringLiteral("anna@x.com")),
                          label(Version::Biff8, 0, 1, QStringLiteral("Anna@X.com")), formula(1, 0, formulaString()),
                          stringRecord(Version::Biff8, QStringLiteral("ben@y.org")),
                          label(Version::Biff8, 1, 1, QStringLiteral("BEN@Y.ORG"))}}};
    const QString path = files.filePath(QStringLiteral("lowered.xls"));
    ASSERT_TRUE(writeXls(path, book));
    EXPECT_EQ(run(options(path)), import::kImportDone) << err.toStdString();
    EXPECT_EQ(storedAddresses(), (QStringList{u"anna@x.com"_s, u"ben@y.org"_s}));

    // A web page saved with the .xls ending is named for what it is.
    EXPECT_EQ(run(options(write(QStringLiteral("export.xls"), "<html><body><table><tr><td>c@z.net</td></tr>"
                                                              "</table></body></html>"))),
              import::kImportReadFailed);
    EXPECT_TRUE(err.contains(QStringLiteral("This file is a web page (HTML)"))) << err.toStdString();
    EXPECT_EQ(storedAddresses().size(), 2);
}

TEST_F(CommandFixture, BadOptionsAndUnreadableFilesSaveNothing)
{
    // One import that must fail: the exit code it has to return and a piece of text that must
    // appear among the errors.
    struct Case {
        const char* what;
        ImportOptions options;
        int exit;
        const char* said;
    };
    // This writes ok.txt, and the next options reuse the file by its path. Its content is a good
    // address, so the missing user or country is the one reason for the run to fail.
    ImportOptions noUser = options(write(QStringLiteral("ok.txt"), "a@x.com\n"));
    noUser.user.clear();
    ImportOptions noCountry = options(files.filePath(QStringLiteral("ok.txt")));
    noCountry.country.clear();
    // The files are written while this table is built, before the first run. The binary text gives
    // its length, 8 bytes for the address line plus 3, because a zero byte would otherwise end the
    // string early. The file with a line of spaces has good addresses on both sides of it and
    // still must be turned down as a whole.
    const Case cases[] = {
        {"no user", noUser, import::kImportBadOptions, "user"},
        {"no country", noCountry, import::kImportBadOptions, "country"},
        {"unknown ending", options(write(QStringLiteral("list.doc"), "a@x.com\n")), import::kImportBadOptions, ".doc"},
        {"missing file", options(files.filePath(QStringLiteral("gone.csv"))), import::kImportReadFailed,
         "File doesn't Exist"},
        {"binary named txt", options(write(QStringLiteral("bin.txt"), QByteArray("a@x.com\n\x01\x00\x02", 11))),
         import::kImportReadFailed, "Nothing was saved"},
        {"line of spaces", options(write(QStringLiteral("spaces.txt"), "a@x.com\n   \nb@x.com\n")),
         import::kImportReadFailed, "Invalid File Format"},
        {"fake workbook", options(write(QStringLiteral("book.xlsx"), "PK\x03\x04 not a zip")),
         import::kImportReadFailed, "book.xlsx"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.options), c.exit) << c.what;
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.said))) << c.what << ": " << err.toStdString();
        // The cases share one database, so a row saved by any of them would show here at once.
        EXPECT_TRUE(storedAddresses().isEmpty()) << c.what;
    }
}

TEST_F(CommandFixture, WithoutACopyOfTheDatabaseNothingIsSaved)
{
    const QString list = write(QStringLiteral("list.txt"), "a@x.com\nb@x.com\n");
    // The list holds two good addresses, so the blocked copy is what stops the run. The empty
    // table at the end shows that the copy has to succeed before the first row is inserted.
    test::blockBackups(database.path());
    EXPECT_EQ(run(options(list)), import::kImportNoCopy);
    EXPECT_TRUE(err.contains(QStringLiteral("No copy of the database could be kept"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Nothing was saved"))) << err.toStdString();
    EXPECT_EQ(storedAddresses(), QStringList());
}

TEST_F(CommandFixture, AFailingRowIsNamedAndTheRowsBeforeItStaySaved)
{
    QByteArray list;
    for (int i = 1; i <= 1500; ++i)
        list += "p" + QByteArray::number(i) + "@x.com\n";
    // In SQLite, ABORT undoes the statement that raised it and leaves earlier changes of the same
    // transaction in place. The trigger therefore refuses p1200 without itself removing the rows
    // before it.
    ASSERT_TRUE(database.db().exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON EntryMaster WHEN NEW.EmailID = 'p1200@x.com' "
                       "BEGIN SELECT RAISE(ABORT, 'disk quota exceeded'); END")));
    EXPECT_EQ(run(options(write(QStringLiteral("l.txt"), list))), import::kImportSaveFailed);
    // Every line is a new, valid address, so the row number in the message equals the number in
    // the address. Rows 1 to 1199 stay, and p1201 to p1500 are not saved although the trigger
    // would let them through.
    EXPECT_EQ(storedAddresses().size(), 1199);
    EXPECT_TRUE(err.contains(QStringLiteral("Row 1200 (p1200@x.com) could not be saved: ")) &&
                err.contains(u"disk quota exceeded"_s))
        << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("saved 1199, skipped 0 "))) << out.toStdString();
}

// A workbook of the newer kind with the given rows (inline texts), zipped by
// Python's standard library; `backwards` writes the cells of a row from the
// last column to the first, each named by its reference, as some programs do.
bool writeXlsx(const QString& path, const std::vector<QStringList>& rows, bool backwards = false)
{
    QByteArray sheet;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        sheet += "<row r=\"" + QByteArray::number(qulonglong(r) + 1) + "\">";
        QByteArrayList cells;
        for (qsizetype c = 0; c < rows[r].size(); ++c) {
            if (rows[r][c].isEmpty())
                continue;
            // Columns count from 0, so 2 gives the letter C; one letter covers 26 columns, A to Z.
            // Escaping keeps characters such as & and < from breaking the XML.
            cells << "<c r=\"" + QByteArray(1, char('A' + c)) + QByteArray::number(qulonglong(r) + 1) +
                         "\" t=\"inlineStr\"><is><t>" + rows[r][c].toHtmlEscaped().toUtf8() + "</t></is></c>";
        }
        if (backwards)
            std::reverse(cells.begin(), cells.end());
        sheet += cells.join() + "</row>";
    }
    // The smallest package that opens as a workbook with one sheet. The rows arrive on standard
    // input and the target path is argv[1], since Python started with -c puts "-c" itself in
    // argv[0].
    const char* script = R"(import sys, zipfile
main = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
rels = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
pkg = 'http://schemas.openxmlformats.org/package/2006/relationships'
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
    z.writestr('_rels/.rels', f'<Relationships xmlns="{pkg}"><Relationship Id="rId1" Type="{rels}/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    z.writestr('xl/workbook.xml', f'<workbook {main} xmlns:r="{rels}"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
    z.writestr('xl/_rels/workbook.xml.rels', f'<Relationships xmlns="{pkg}"><Relationship Id="rId1" Type="{rels}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
    z.writestr('xl/worksheets/sheet1.xml', f'<worksheet {main}><sheetData>' + sys.stdin.read() + '</sheetData></worksheet>')
)";
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(script), path});
    python.write(sheet);
    // The script reads to the end of its input. Without closing the channel it would wait for more
    // until the time limit below runs out.
    python.closeWriteChannel();
    // False when Python cannot be started, takes longer than 30 seconds, crashes or ends with an
    // error, so the calling test stops before importing a missing or partial workbook.
    return python.waitForFinished(30000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

// An .xls workbook with the given rows as text cells.
bool writeXlsRows(const QString& path, const std::vector<QStringList>& rows)
{
    using namespace test::biff;
    Book book;
    Sheet sheet{QStringLiteral("Sheet1"), {}};
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (qsizetype c = 0; c < rows[r].size(); ++c) {
            // Rows and columns count from 0 here, unlike the references in the .xlsx writer. Empty
            // texts are left out in the same way, so later cells keep their column number and a
            // gap remains.
            if (!rows[r][c].isEmpty())
                sheet.records.push_back(label(Version::Biff8, int(r), int(c), rows[r][c]));
        }
    }
    book.sheets = {sheet};
    return writeXls(path, book);
}

// One file to import and what must come of it. A case fills either text or rows to suit the ending
// of its file and leaves the other empty.
struct ColumnCase {
    // Becomes part of the test's name, so GoogleTest needs it to be unique and made of letters,
    // digits or underscores.
    const char* name;
    const char* file; // its ending picks the reader
    QByteArray text; // of a text file
    std::vector<QStringList> rows; // of a workbook
    QString column; // --column; empty: found
    QStringList stored;
    const char* said; // in the output; "" when the file has one column
    const char* counted = ""; // in the output's counts when given
    bool backwards = false; // the workbook's cells from the last column to the first
};

// Built on the fixture, so each case runs as a test of its own with an empty database, and several
// cases can use the same file name.
class Columns : public CommandFixture, public ::testing::WithParamInterface<ColumnCase> { };

TEST_P(Columns, TheAddressColumnIsFoundOrNamedAndTheHeaderIsNoAddress)
{
    const ColumnCase& c = GetParam();
    const QString path = files.filePath(QString::fromLatin1(c.file));
    if (path.endsWith(QLatin1String(".xlsx"))) {
        ASSERT_TRUE(writeXlsx(path, c.rows, c.backwards));
    } else if (path.endsWith(QLatin1String(".xls"))) {
        ASSERT_TRUE(writeXlsRows(path, c.rows));
    } else {
        write(QString::fromLatin1(c.file), c.text);
    }
    ImportOptions o = options(path);
    // Without a named column the option keeps its default, and the import has to find the column
    // itself.
    if (!c.column.isEmpty())
        o.column = import::ColumnRequest::parse(c.column);
    EXPECT_EQ(run(o), import::kImportDone) << err.toStdString();
    EXPECT_EQ(storedAddresses(), c.stored) << out.toStdString();
    if (*c.said) {
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.said))) << out.toStdString();
    } else {
        // For a file of one column there is no choice to report, so the word must not appear
        // anywhere in the output.
        EXPECT_FALSE(out.contains(QStringLiteral("column"))) << out.toStdString();
    }
    if (*c.counted) {
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.counted))) << out.toStdString();
    }
}

// In the order of the file, since the comparison includes the order of saving.
const QStringList kJaneBob = {u"jane@x.example"_s, u"bob@y.example"_s};

INSTANTIATE_TEST_SUITE_P(
    Import, Columns,
    ::testing::Values(
        ColumnCase{"OutlookExport",
                   "contacts.csv",
                   "First Name,Last Name,E-mail Display Name,E-mail Address,Company\r\n"
                   "Jane,Doe,\"Doe, Jane (jane@x.example)\",jane@x.example,ACME\r\n"
                   "Bob,Ray,Bob Ray,bob@y.example,\r\n",
                   {},
                   {},
                   kJaneBob,
                   "column 4 (\"E-mail Address\") of 5"},
        ColumnCase{"SemicolonsAndAnAccentedHeader",
                   "liste.csv",
                   "Nom;Société;Courriel\nDupont;\"ACME; SA\";jane@x.example\nMartin;;bob@y.example\n",
                   {},
                   {},
                   kJaneBob,
                   "column 3 (\"Courriel\") of 3"},
        ColumnCase{"TabsAndAHeaderInCapitals",
                   "export.txt",
                   "Name\tCORREO ELECTRÓNICO\tCity\nJane\tjane@x.example\tPune\nBob\tbob@y.example\tGoa\n",
                   {},
                   {},
                   kJaneBob,
                   "column 2 (\"CORREO ELECTRÓNICO\") of 3"},
        ColumnCase{"QuotedSeparatorsQuotesAndLineBreaks",
                   "notes.csv",
                   "Name,Notes,Email\n\"Doe, Jane\",\"first line\nsecond, line\",jane@x.example\n"
                   "\"Bob \"\"the\"\" Ray\",\"\"\"quoted\"\"\",bob@y.example\n",
                   {},
                   {},
                   kJaneBob,
                   "column 3 (\"Email\") of 3"},
        ColumnCase{"NoHeaderAddressesInColumnB",
                   "plain.csv",
                   "Jane,jane@x.example\nBob,bob@y.example\n",
                   {},
                   {},
                   kJaneBob,
                   "column 2 of 2"},
        ColumnCase{"XlsxColumnC",
                   "book.xlsx",
                   {},
                   {{u"Name"_s, u"Phone"_s, u"Mail"_s},
                    {u"Jane"_s, u"123"_s, u"jane@x.example"_s},
                    {u"Bob"_s, u""_s, u"bob@y.example"_s}},
                   {},
                   kJaneBob,
                   "column 3 (\"Mail\") of 3"},
        ColumnCase{"XlsColumnC",
                   "book.xls",
                   {},
                   {{u"Name"_s, u"Phone"_s, u"E-Mail-Adresse"_s},
                    {u"Jane"_s, u"123"_s, u"jane@x.example"_s},
                    {u"Bob"_s, u""_s, u"bob@y.example"_s}},
                   {},
                   kJaneBob,
                   "column 3 (\"E-Mail-Adresse\") of 3"},
        ColumnCase{"NamedByNumber",
                   "two.csv",
                   "Work,Home\nw@x.example,jane@x.example\nv@x.example,bob@y.example\n",
                   {},
                   QStringLiteral("2"),
                   kJaneBob,
                   "column 2 (\"Home\") of 2"},
        ColumnCase{"NamedByHeaderInOtherLettersAndAccents",
                   "two.csv",
                   "Courriel,Adresse électronique\nw@x.example,jane@x.example\nv@x.example,bob@y.example\n",
                   {},
                   QStringLiteral("ADRESSE ELECTRONIQUE"),
                   kJaneBob,
                   "column 2"},
        // A comma in the first field of every line splits each line in two
        // as well, but leaves no cell that is an address.
        ColumnCase{"SemicolonsWithACommaInEveryName",
                   "noms.csv",
                   "Dupont, Jean;jane@x.example\nRay, Bob;bob@y.example\n",
                   {},
                   {},
                   kJaneBob,
                   "column 2 of 2",
                   "2 new, 0 refused"},
        ColumnCase{"OneLineWithACommaInTheName",
                   "one.csv",
                   "Dupont, Jean;jean.dupont@example.fr\n",
                   {},
                   {},
                   {u"jean.dupont@example.fr"_s},
                   "column 2 of 2"},
        ColumnCase{"Bars", "bars.txt", "Jane|jane@x.example\nBob|bob@y.example\n", {}, {}, kJaneBob, "column 2 of 2"},
        // A file of one column: the whole line is the address; a first line
        // naming the column is its header, neither an address nor refused.
        ColumnCase{"OneColumnWithAHeader",
                   "list.csv",
                   "email\njane@x.example\nbob@y.example\n",
                   {},
                   {},
                   kJaneBob,
                   "",
                   "read 2 lines: 2 new, 0 refused"},
        ColumnCase{"OneColumnFirstLineNoHeader",
                   "list.txt",
                   "Jane\njane@x.example\nbob@y.example\n",
                   {},
                   {},
                   kJaneBob,
                   "",
                   "read 3 lines: 2 new, 1 refused"},
        ColumnCase{"OneColumnWorkbook",
                   "one.xlsx",
                   {},
                   {{u"jane@x.example"_s}, {u"bob@y.example"_s}},
                   {},
                   kJaneBob,
                   ""},
        ColumnCase{"OneColumnWorkbookWithAHeader",
                   "one.xlsx",
                   {},
                   {{u"E-mail"_s}, {u"jane@x.example"_s}, {u"bob@y.example"_s}},
                   {},
                   kJaneBob,
                   "",
                   "read 2 lines: 2 new, 0 refused"},
        ColumnCase{"XlsxCellsAfterTheirRightNeighbour",
                   "back.xlsx",
                   {},
                   {{u"jane@x.example"_s, u"Jane"_s}, {u"bob@y.example"_s, u"Bob"_s}},
                   {},
                   kJaneBob,
                   "column 1 of 2",
                   "",
                   true}),
    [](const ::testing::TestParamInfo<ColumnCase>& testInfo) { return std::string(testInfo.param.name); });

TEST_F(CommandFixture, AColumnThatIsNotThereIsNamedAndNothingIsSaved)
{
    const QString path = write(QStringLiteral("two.csv"), "Name,Email\nJane,jane@x.example\n");
    // The file has two columns, so 3 lies just past the last one, and Phone matches neither
    // header. The Email column could be found without help, so the failure shows that a request
    // that cannot be met does not fall back to searching.
    for (const QString& column : {QStringLiteral("3"), QStringLiteral("Phone")}) {
        ImportOptions o = options(path);
        o.column = import::ColumnRequest::parse(column);
        EXPECT_EQ(run(o), import::kImportReadFailed);
        // A request by number is answered with the number of columns the file has, a request by
        // name with the name that was looked for.
        EXPECT_TRUE(err.contains(column == QLatin1String("3") ? QStringLiteral("The file has no column 3: it has 2.")
                                                              : QStringLiteral("no column named \"Phone\"")))
            << err.toStdString();
    }
    EXPECT_EQ(storedAddresses(), QStringList());
}

} // namespace
