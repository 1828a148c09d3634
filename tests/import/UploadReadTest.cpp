// Reading address files into the review grid of the import window.
#include "UploadTestSupport.h"
#include "support/Waits.h"

#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QTableWidget>
#include <QUrl>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace sollerin;
using Icon = widgets::Dialogs::Icon;

namespace {

// A case's description as a test name: letters and digits kept, the rest '_'.
std::string caseName(std::string n)
{
    // GoogleTest needs names made of letters, digits and underscores, so "UTF-8 with byte-order
    // mark" becomes UTF_8_with_byte_order_mark. Descriptions that differ only in punctuation would
    // become the same name, which a suite does not allow. The cast is there because isalnum is
    // undefined for negative char values.
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
}

// SOLLERIN_TEST_DIR has to expand to a string literal, since it is joined to the rest of the path
// at compile time.
const QString kFixtures = QStringLiteral(SOLLERIN_TEST_DIR "/import/fixtures/");
// These texts are compared letter for letter with what the window shows, so a change of wording
// there has to be made here as well.
const QString kDone = QStringLiteral("Successfully Completed!");
const QString kNothing = QStringLiteral("Email not found to import / Already Exist!");
const QString kInvalid = QStringLiteral("Invalid File Format");

// One address file and its outcome: rows are the addresses expected in the grid, in order, and
// message and title belong to the single dialog that closes the reading.
struct TextCase {
    const char* what;
    const char* name;
    QByteArray bytes;
    QStringList rows;
    QString message;
    QString title;
};

class TextFiles : public ::testing::TestWithParam<TextCase> { };

// The stamp comes first because importing is refused without a user and a country. Each case ends
// with exactly one information dialog, even the one about an invalid format; the critical icon is
// left to files that cannot be read, as in BadFiles.
TEST_P(TextFiles, FillTheGridAndSayHowItEnded)
{
    const TextCase& c = GetParam();
    test::UploadFixture f;
    f.stamp(QStringLiteral("ravi"), QStringLiteral("India"));
    f.importFile(f.write(QString::fromLatin1(c.name), c.bytes));
    EXPECT_EQ(f.addresses(), c.rows);
    EXPECT_EQ(f.t.dialogs.texts(), QStringList{c.message});
    ASSERT_FALSE(f.t.dialogs.shown.empty());
    EXPECT_EQ(f.t.dialogs.shown.back().title, c.title);
    EXPECT_EQ(f.t.dialogs.shown.back().icon, Icon::Information);
    EXPECT_EQ(f.contactCount(), 0) << "reading writes nothing";
    EXPECT_FALSE(f.ui().ProgressBar1->isVisible());
    // After a reading the cursor equals the number of filled rows, 0 for a file that gave none.
    EXPECT_EQ(f.w->fillCursor(), c.rows.size());
}

// The two dialog titles used in the table below: H goes with kInvalid, S with the other messages.
const QString S = QStringLiteral("Sollerin");
const QString H = QStringLiteral("Help");

INSTANTIATE_TEST_SUITE_P(
    Import, TextFiles,
    ::testing::Values(
        TextCase{"plain", "list.txt", "a@x.com\r\nb@y.org\r\n", {u"a@x.com"_s, u"b@y.org"_s}, kDone, S},
        TextCase{"csv without end of line", "list.csv", "a@x.com\nb@y.org", {u"a@x.com"_s, u"b@y.org"_s}, kDone, S},
        TextCase{"capital ending", "LIST.TXT", "a@x.com\n", {u"a@x.com"_s}, kDone, S},
        TextCase{"mixed-case ending", "list.Csv", "a@x.com\n", {u"a@x.com"_s}, kDone, S},
        TextCase{"empty first line", "list.txt", "\na@x.com\n", {}, kNothing, S},
        TextCase{"empty file", "list.txt", "", {}, kNothing, S},
        TextCase{"empty line in the middle", "list.txt", "a@x.com\n\nb@y.org\n", {u"a@x.com"_s}, kDone, S},
        TextCase{"line of spaces", "list.txt", "a@x.com\n   \nb@y.org\n", {u"a@x.com"_s}, kInvalid, H},
        TextCase{"spaces on the first line", "list.txt", "  \na@x.com\n", {}, kInvalid, H},
        TextCase{"spaces around an address", "list.txt", "  a@x.com  \n", {u"a@x.com"_s}, kDone, S},
        TextCase{"CSV gives its address column, not the whole line",
                 "list.csv",
                 "a@x.com,Anna,Pune\nb@y.org, Bob\n",
                 {u"a@x.com"_s, u"b@y.org"_s},
                 kDone,
                 S},
        TextCase{"same address twice, and in other case",
                 "list.txt",
                 "a@x.com\na@x.com\nA@X.com\n",
                 {u"a@x.com"_s, u"A@X.com"_s},
                 kDone,
                 S},
        TextCase{"only unacceptable addresses", "list.txt", "no address\nplain\nx@y\n", {}, kNothing, S},
        TextCase{"UTF-8 with byte-order mark",
                 "list.txt",
                 "\xEF\xBB\xBFm\xC3\xBCller@x.de\n",
                 {u"müller@x.de"_s},
                 kDone,
                 S},
        TextCase{"old Windows code page", "list.txt", "m\xFCller@x.de\n", {u"müller@x.de"_s}, kDone, S},
        TextCase{"a line of a megabyte",
                 "list.txt",
                 QByteArray(1 << 20, 'a') + "\nb@y.org\n",
                 {u"b@y.org"_s},
                 kDone,
                 S}),
    [](const auto& testInfo) { return caseName(testInfo.param.what); });

TEST(UploadRead, AddressesAlreadyStoredAreSkippedInAnyLetterCase)
{
    test::UploadFixture f;
    f.t.database.addContact(QStringLiteral("Known@X.com"), QStringLiteral("Admin"));
    f.w->loadUsers();
    f.stamp(QStringLiteral("ravi"), QStringLiteral("India"));
    f.importFile(f.write(QStringLiteral("l.txt"), "known@x.COM\nnew@x.com\n"));
    EXPECT_EQ(f.addresses(), QStringList{QStringLiteral("new@x.com")});
    EXPECT_EQ(f.contactCount(), 1);
}

TEST(UploadRead, RowsCarryTheStampAsTypedAndTheirNumber)
{
    test::UploadFixture f;
    // The stamp's values are user, country, city and category, which land in columns 2 to 5. The
    // blanks around India must survive, and the empty city must stay empty.
    f.stamp(QStringLiteral("ravi"), QStringLiteral(" India "), QString(), QStringLiteral("Press"));
    f.importFile(f.write(QStringLiteral("l.txt"), "a@x.com\nb@y.org\n"));
    // Changing the boxes afterwards leaves the rows as they were read.
    f.stamp(QStringLiteral("Admin"), QStringLiteral("Brazil"));
    // Row 0 holds the headers, so the data starts at row 1 and a row's index is also the number
    // shown in column 0.
    for (int r = 1; r <= 2; ++r) {
        EXPECT_EQ(f.fg().text(r, 0), QString::number(r));
        EXPECT_EQ(f.fg().text(r, 2), QStringLiteral("ravi"));
        EXPECT_EQ(f.fg().text(r, 3), QStringLiteral(" India "));
        EXPECT_EQ(f.fg().text(r, 4), QString());
        EXPECT_EQ(f.fg().text(r, 5), QStringLiteral("Press"));
    }
}

TEST(UploadRead, MoreThan499AddressesGrowTheGridRowByRow)
{
    test::UploadFixture f;
    f.stamp(QStringLiteral("ravi"), QStringLiteral("India"));
    QByteArray list;
    for (int i = 1; i <= 620; ++i)
        list += "p" + QByteArray::number(i) + "@x.com\n";
    f.importFile(f.write(QStringLiteral("l.txt"), list));
    // 620 addresses and the header row make 621 rows.
    EXPECT_EQ(f.fg().rows(), 621);
    EXPECT_EQ(f.addresses().size(), 620);
    // Rows 499 and 500 lie on either side of the point where the grid has to grow. The last row is
    // checked as well, to show that added rows get their number, address and stamp like the first
    // ones.
    EXPECT_EQ(f.fg().text(499, 1), QStringLiteral("p499@x.com"));
    EXPECT_EQ(f.fg().text(500, 0), QStringLiteral("500"));
    EXPECT_EQ(f.fg().text(620, 0), QStringLiteral("620"));
    EXPECT_EQ(f.fg().text(620, 1), QStringLiteral("p620@x.com"));
    EXPECT_EQ(f.fg().text(620, 2), QStringLiteral("ravi"));
}

TEST(UploadRead, ASecondImportDiscardsTheFirst)
{
    test::UploadFixture f;
    f.stamp(QStringLiteral("ravi"), QStringLiteral("India"));
    // 700 addresses push the grid past its initial size, so the second import has to shrink it
    // again as well as empty it.
    QByteArray big;
    for (int i = 0; i < 700; ++i)
        big += "first" + QByteArray::number(i) + "@x.com\n";
    f.importFile(f.write(QStringLiteral("one.txt"), big));
    f.importFile(f.write(QStringLiteral("two.txt"), "second@x.com\n"));
    EXPECT_EQ(f.addresses(), QStringList{QStringLiteral("second@x.com")});
    // With one address the grid is back at its initial row count; rows left over from the first
    // import would show here.
    EXPECT_EQ(f.fg().rows(), import::UploadWindow::kInitialRows);
    // An address dropped as a repeat in the first import counts again in the second.
    f.importFile(f.write(QStringLiteral("three.txt"), "first1@x.com\n"));
    EXPECT_EQ(f.addresses(), QStringList{QStringLiteral("first1@x.com")});
}

// A file of several columns: the box lists them, by header, with the address
// column chosen before the grid fills; choosing another reads the file again.
TEST(UploadRead, TheColumnBoxOffersTheColumnsAndAnotherChoiceRefillsTheGrid)
{
    test::UploadFixture f;
    f.stamp(QStringLiteral("ravi"), QStringLiteral("India"));
    QComboBox& box = *f.ui().cmbColumn;
    QStringList columnsWhenFirstRowCame;
    // Runs whenever the grid changes and notes the box's entries once row 1 has an address. After
    // entries have been noted it leaves them alone, so later changes to the box do not alter the
    // record.
    const auto look = [&] {
        if (columnsWhenFirstRowCame.isEmpty() && !f.fg().text(1, 1).isEmpty()) {
            for (int i = 0; i < box.count(); ++i)
                columnsWhenFirstRowCame << box.itemText(i);
        }
    };
    // Both signals are needed, since the first address may show up through single cells changing
    // or through a reset of the whole model. They are connected before the import so that the
    // first row is not missed.
    QObject::connect(f.fg().grid(), &QAbstractItemModel::dataChanged, &box, look);
    QObject::connect(f.fg().grid(), &QAbstractItemModel::modelReset, &box, look);
    f.importFile(f.write(QStringLiteral("contacts.csv"),
                         "Name,Work,E-mail\r\n\"Doe, Jane\",w1@x.example,jane@x.example\r\n"
                         "Bob,w2@x.example,bob@y.example\r\n"));
    const QStringList columns{QStringLiteral("A: Name"), QStringLiteral("B: Work"), QStringLiteral("C: E-mail")};
    EXPECT_EQ(columnsWhenFirstRowCame, columns);
    EXPECT_TRUE(box.isEnabled());
    // Index 2 is the column headed E-mail, chosen over Work although Work comes first and holds
    // addresses too.
    EXPECT_EQ(box.currentIndex(), 2);
    EXPECT_EQ(f.addresses(), (QStringList{QStringLiteral("jane@x.example"), QStringLiteral("bob@y.example")}));

    // setCurrentIndex does not emit activated, which Qt sends only when a user picks an entry, so
    // the test emits it itself to stand for the user's choice.
    box.setCurrentIndex(1);
    Q_EMIT box.activated(1);
    // The file is read again on the import thread, so the grid holds the new column only after
    // this wait.
    f.waitIdle();
    EXPECT_EQ(f.addresses(), (QStringList{QStringLiteral("w1@x.example"), QStringLiteral("w2@x.example")}));
    EXPECT_EQ(box.currentIndex(), 1);
    // The second reading must stamp its rows just as the first did.
    EXPECT_EQ(f.fg().text(1, 2), QStringLiteral("ravi"));

    // A list of one column leaves nothing to choose.
    f.importFile(f.write(QStringLiteral("list.txt"), "a@x.example\n"));
    EXPECT_FALSE(box.isEnabled());
    EXPECT_EQ(box.count(), 1);
    EXPECT_EQ(f.addresses(), QStringList{QStringLiteral("a@x.example")});
}

TEST(UploadRead, TheWindowRunsOnWhileReadingAndGoingAwayStopsTheReading)
{
    test::UploadFixture f;
    f.stamp(QStringLiteral("ravi"), QStringLiteral("India"));
    QByteArray list;
    for (int i = 1; i <= 300000; ++i)
        list += "many" + QByteArray::number(i) + "@x.com\n";
    // Queues the answer the file dialog will give. importRows() is then called directly because
    // importFile would wait for the end, and this test needs to look at the window in the middle
    // of the reading.
    f.t.dialogs.files.push_back(f.write(QStringLiteral("many.txt"), list));
    f.w->importRows();
    // The click returns at once; the window shows it is busy and keeps the
    // controls that start other work disabled.
    EXPECT_TRUE(f.w->busy());
    EXPECT_TRUE(f.ui().ProgressBar1->isVisible());
    for (QWidget* w : std::initializer_list<QWidget*>{f.ui().cmdImport, f.ui().cmdUpdate, f.ui().cmdClose})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // A request to close during a reading neither closes the window nor asks anything, which is
    // why f.w can still be used below.
    f.w->closeWindow();
    EXPECT_TRUE(f.t.dialogs.shown.empty()) << "closing waits for the reading";
    // Rows arrive while the event loop runs.
    ASSERT_TRUE(QTest::qWaitFor([&f] { return f.w->fillCursor() > 0; }, 30000));
    EXPECT_EQ(f.fg().text(1, 1), QStringLiteral("many1@x.com"));
    // The window going away in the middle stops the reading thread with it.
    f.w.reset();
    EXPECT_TRUE(test::threadsEnded(QStringLiteral("sollerin-import")));
    // A reading that is cut off this way must not report an end, neither by message nor by error.
    EXPECT_TRUE(f.t.dialogs.shown.empty());
}

// fixture is the file in the source tree and pickedAs the name it is copied to, so one workbook
// can be tried under endings in different letter case.
struct SheetCase {
    const char* fixture;
    const char* pickedAs;
    QStringList rows;
};

class Workbooks : public ::testing::TestWithParam<SheetCase> { };

TEST_P(Workbooks, FirstColumnOfTheFirstSheet)
{
    const SheetCase& c = GetParam();
    test::UploadFixture f;
    f.stamp(QStringLiteral("ravi"), QStringLiteral("India"));
    const QString picked = f.files.filePath(QString::fromLatin1(c.pickedAs));
    // QFile::copy does not overwrite, which does not matter here because each case has a folder of
    // its own. If the copy fails the test stops, since the import would then only report a missing
    // file.
    ASSERT_TRUE(QFile::copy(kFixtures + QString::fromLatin1(c.fixture), picked));
    f.importFile(picked);
    EXPECT_EQ(f.addresses(), c.rows);
    // A workbook always ends with the completion message, rows or not.
    EXPECT_EQ(f.t.dialogs.texts(), QStringList{kDone});
    EXPECT_EQ(f.contactCount(), 0);
}

// The same three addresses are expected from the .xls and the .xlsx fixture, so both readers are
// held to one result.
const QStringList kSheetRows = {QStringLiteral("first@example.com"), QStringLiteral("Spaced@Example.org"),
                                QStringLiteral("müller@beispiel.de")};

// The empty workbooks still end with kDone, where an empty text file ends with kNothing. No name
// function is given, so these cases are known by their index.
INSTANTIATE_TEST_SUITE_P(Import, Workbooks,
                         ::testing::Values(SheetCase{"addresses.xls", "book.xls", kSheetRows},
                                           SheetCase{"addresses.xlsx", "book.xlsx", kSheetRows},
                                           SheetCase{"addresses.xls", "BOOK.XLS", kSheetRows},
                                           SheetCase{"addresses.xlsx", "Book.XLSX", kSheetRows},
                                           SheetCase{"empty.xls", "empty.xls", {}},
                                           SheetCase{"empty.xlsx", "empty.xlsx", {}}));

// The bytes carry their own length where they contain zero bytes, because a plain literal would be
// cut off at the first one.
struct BadCase {
    const char* what;
    const char* name;
    QByteArray bytes;
    QStringList rows; // read before the failure, kept in the grid
};

class BadFiles : public ::testing::TestWithParam<BadCase> { };

// A file that cannot be read ends with one critical dialog, but the rows that came before the
// damage stay in the grid. The window must also be ready again afterwards, with the progress bar
// hidden and the import button enabled.
TEST_P(BadFiles, SayWhatIsWrongAndKeepTheRowsReadBefore)
{
    const BadCase& c = GetParam();
    test::UploadFixture f;
    f.stamp(QStringLiteral("ravi"), QStringLiteral("India"));
    f.importFile(f.write(QString::fromLatin1(c.name), c.bytes));
    EXPECT_EQ(f.addresses(), c.rows);
    ASSERT_EQ(f.t.dialogs.shown.size(), 1u);
    EXPECT_EQ(f.t.dialogs.shown[0].title, QStringLiteral("Error Message"));
    EXPECT_EQ(f.t.dialogs.shown[0].icon, Icon::Critical);
    // Only the presence of a text is checked, as its wording depends on the reader that failed.
    EXPECT_FALSE(f.t.dialogs.shown[0].text.isEmpty());
    EXPECT_EQ(f.contactCount(), 0);
    EXPECT_FALSE(f.ui().ProgressBar1->isVisible());
    EXPECT_TRUE(f.ui().cmdImport->isEnabled());
}

// Keeps the first half of a real workbook. An .xlsx is a zip archive whose directory stands at the
// end, so this piece begins like a workbook but lacks the list of its parts. It is called while
// the cases are being built, before a test body runs.
QByteArray truncatedWorkbook()
{
    QFile book(kFixtures + QStringLiteral("addresses.xlsx"));
    book.open(QIODevice::ReadOnly);
    const QByteArray all = book.readAll();
    return all.left(all.size() / 2);
}

// The length 21 is the two address lines of 8 bytes each plus 5 bytes of binary data. Text is read
// line by line, so its two addresses are kept, while the three workbook cases give no rows.
INSTANTIATE_TEST_SUITE_P(Import, BadFiles,
                         ::testing::Values(BadCase{"binary named txt",
                                                   "list.txt",
                                                   QByteArray("a@x.com\nb@y.org\n\x01\x00\x02\x00\xff", 21),
                                                   {u"a@x.com"_s, u"b@y.org"_s}},
                                           BadCase{"fake xls", "book.xls", "a@x.com\nb@y.org\n", {}},
                                           BadCase{"fake xlsx", "book.xlsx", "PK\x03\x04 not really a zip", {}},
                                           BadCase{"truncated xlsx", "book.xlsx", truncatedWorkbook(), {}}),
                         [](const auto& testInfo) { return caseName(testInfo.param.what); });

// Other programs often save web pages or XML under the ending .xls. The error must say what the
// file really is, which calls for a look at its content, since the ending is the same in both
// cases.
TEST(UploadRead, AnXlsThatIsReallyAWebPageOrAnXmlSpreadsheetIsNamedForWhatItIs)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        QString says;
    };
    const Case cases[] = {
        {"web export", "<html><body><table><tr><td>a@x.com</td></tr></table></body></html>",
         QStringLiteral("This file is a web page (HTML), not an Excel 97-2003 workbook")},
        {"XML Spreadsheet 2003",
         "<?xml version=\"1.0\"?>\n<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\">"
         "<Worksheet><Table><Row><Cell><Data>a@x.com</Data></Cell></Row></Table></Worksheet></Workbook>",
         QStringLiteral("This file is an XML Spreadsheet 2003, not an Excel 97-2003 workbook")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::UploadFixture f;
        f.stamp(QStringLiteral("ravi"), QStringLiteral("India"));
        f.importFile(f.write(QStringLiteral("export.xls"), c.bytes));
        ASSERT_EQ(f.t.dialogs.shown.size(), 1u);
        EXPECT_EQ(f.t.dialogs.shown[0].title, QStringLiteral("Error Message"));
        // Only the start of the text is fixed here; the message may go on with advice or details.
        EXPECT_TRUE(f.t.dialogs.shown[0].text.startsWith(c.says)) << f.t.dialogs.shown[0].text.toStdString();
        EXPECT_TRUE(f.addresses().isEmpty());
    }
}

TEST(UploadRead, AMissingFileIsNamedAndFocusGoesBackToImport)
{
    test::UploadFixture f;
    f.w->activateWindow();
    // A widget has focus only while its window is active, so without this wait the hasFocus()
    // check below could fail for reasons outside the import.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.w.get()));
    f.stamp(QStringLiteral("ravi"), QStringLiteral("India"));
    f.importFile(f.files.filePath(QStringLiteral("gone.txt")));
    EXPECT_EQ(f.t.dialogs.texts(), QStringList{QStringLiteral("File doesn't Exist")});
    EXPECT_EQ(f.t.dialogs.shown[0].title, QStringLiteral("Help"));
    EXPECT_TRUE(f.ui().cmdImport->hasFocus());
    EXPECT_TRUE(f.addresses().isEmpty());

    // A vanished workbook is a failure of the workbook reader.
    f.t.dialogs.reset();
    f.importFile(f.files.filePath(QStringLiteral("gone.xls")));
    ASSERT_EQ(f.t.dialogs.shown.size(), 1u);
    EXPECT_EQ(f.t.dialogs.shown[0].title, QStringLiteral("Error Message"));
}

TEST(UploadRead, ChecksBeforeTheFileDialog)
{
    // Each case lacks one thing: the user, the country, or a file. dialogShown tells whether the
    // checks were passed and the file dialog was reached.
    struct Case {
        QString user, country;
        QStringList files;
        QString message, title;
        bool dialogShown;
    };
    const Case cases[] = {
        {{},
         QStringLiteral("India"),
         {},
         QStringLiteral("Please Select User to proceed!"),
         QStringLiteral("Sollerin"),
         false},
        {QStringLiteral("ravi"),
         {},
         {},
         QStringLiteral("Please Select cmbCountry to proceed!"),
         QStringLiteral("Sollerin"),
         false},
        {QStringLiteral("ravi"),
         QStringLiteral("India"),
         {},
         QStringLiteral("Please Browse For Any Email File!"),
         QStringLiteral("Help"),
         true},
    };
    for (const Case& c : cases) {
        test::UploadFixture f;
        f.stamp(c.user, c.country, {}, {});
        // No file was queued for the dialog, so in the third case it returns without a choice, as
        // if the user had cancelled.
        f.w->importRows();
        EXPECT_EQ(f.t.dialogs.texts(), QStringList{c.message});
        EXPECT_EQ(f.t.dialogs.shown[0].title, c.title);
        EXPECT_EQ(f.t.dialogs.shown[0].icon, Icon::Information);
        // One filter is recorded each time the file dialog opens, so a size of 0 means the check
        // failed before it was reached.
        EXPECT_EQ(f.t.dialogs.fileFilters.size(), c.dialogShown ? 1u : 0u) << c.message.toStdString();
    }
}

TEST(UploadRead, TheDialogOffersEveryReadableKindAndOtherEndingsDoNothing)
{
    test::UploadFixture f;
    f.stamp(QStringLiteral("ravi"), QStringLiteral("India"));
    f.importFile(f.write(QStringLiteral("l.txt"), "a@x.com\n"));
    ASSERT_EQ(f.t.dialogs.fileFilters.size(), 1u);
    // The first entry, chosen by default, shows every kind at once.
    const QString first = f.t.dialogs.fileFilters[0].section(QStringLiteral(";;"), 0, 0);
    EXPECT_EQ(first, QStringLiteral("All readable files (*.txt *.csv *.xlsx *.xls)"));
    // The closing bracket is part of the search because "*.xls" alone would also be found inside
    // "*.xlsx".
    for (const char* pattern : {"*.txt", "*.xls", "*.csv", "*.xlsx"})
        EXPECT_TRUE(f.t.dialogs.fileFilters[0].contains(QLatin1String(pattern) + QLatin1Char(')'))) << pattern;
    f.t.dialogs.reset();
    // An ending that is not readable is ignored without a message, and the rows of the import
    // before stay in the grid.
    f.importFile(f.write(QStringLiteral("l.doc"), "b@x.com\n"));
    EXPECT_TRUE(f.t.dialogs.shown.empty());
    EXPECT_EQ(f.addresses(), QStringList{QStringLiteral("a@x.com")});
}

// A file dropped on the window is read as if picked in the dialog, after the
// same checks; a drag of anything else is refused and reads nothing.
TEST(UploadRead, ADroppedFileIsRead)
{
    // accepted is about the kind of file alone. The third case is accepted because .csv can be
    // read, and only then does the missing user stop the import with a message.
    struct Case {
        const char* what;
        const char* file;
        QString user;
        bool accepted;
        QStringList rows;
        QStringList messages;
    };
    const Case cases[] = {
        {"a text file",
         "drop.txt",
         QStringLiteral("ravi"),
         true,
         {QStringLiteral("a@x.com"), QStringLiteral("b@y.org")},
         {kDone}},
        {"a file of another kind", "drop.doc", QStringLiteral("ravi"), false, {}, {}},
        {"no user chosen", "drop.csv", QString(), true, {}, {QStringLiteral("Please Select User to proceed!")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::UploadFixture f;
        f.stamp(c.user, QStringLiteral("India"));
        f.w->show();
        // The events only point to this object, so it has to live until both have been sent.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(f.write(QString::fromLatin1(c.file), "a@x.com\nb@y.org\n"))});
        const QPointF at(f.w->width() / 2, f.w->height() / 2);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // sendEvent calls the handlers before it returns, so isAccepted() can be read straight
        // away. A drop follows the drag even where it was refused, to show that nothing is read
        // then either.
        QCoreApplication::sendEvent(f.w.get(), &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(f.w.get(), &drop);
        EXPECT_EQ(drop.isAccepted(), c.accepted);
        // Gives work that the drop handler may have posted a chance to start, so that waitIdle
        // does not find the window idle too early.
        QCoreApplication::processEvents();
        f.waitIdle();
        EXPECT_EQ(f.addresses(), c.rows);
        EXPECT_EQ(f.t.dialogs.texts(), c.messages);
        EXPECT_TRUE(f.t.dialogs.fileFilters.empty()) << "no file dialog";
    }
}

// The file dialog opens where the last address file came from, picked or dropped.
TEST(UploadRead, TheDialogOpensWhereTheLastFileCameFrom)
{
    test::UploadFixture f;
    QTemporaryDir settings;
    // Points the settings to a file in a temporary folder, which keeps the remembered folder away
    // from other tests and from the user's own settings.
    f.t.settings.settingsFile = settings.filePath(QStringLiteral("Sollerin.ini"));
    f.stamp(QStringLiteral("ravi"), QStringLiteral("India"));
    f.importFile(f.write(QStringLiteral("l.txt"), "a@x.com\n"));
    f.t.dialogs.reset();
    // No file is queued, so this call only opens the dialog and records the folder it was opened
    // in.
    f.w->importRows(); // cancelled
    ASSERT_EQ(f.t.dialogs.fileFolders.size(), 1u);
    EXPECT_EQ(f.t.dialogs.fileFolders[0], f.files.path());

    QTemporaryDir elsewhere;
    const QString dropped = elsewhere.filePath(QStringLiteral("d.txt"));
    QFile file(dropped);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("b@x.com\n") > 0);
    // Closing writes out what QFile still holds in its buffer; otherwise the import could find the
    // file empty.
    file.close();
    // The drop path is called directly, without events. It has to store the folder just as a
    // picked file does, which the next opening of the dialog shows.
    f.w->importDroppedFile(dropped);
    f.waitIdle();
    f.t.dialogs.reset();
    f.w->importRows();
    ASSERT_EQ(f.t.dialogs.fileFolders.size(), 1u);
    EXPECT_EQ(f.t.dialogs.fileFolders[0], elsewhere.path());
}

} // namespace

// A file of several columns with a header row: the table shows what each
// column holds before the grid fills, the grid shows the person's fields, a
// changed choice reads the file again and the window remembers it for the
// next file with the same headers; the save stores every field.
TEST(UploadRead, TheColumnMapFillsTheFieldsAndIsRememberedForTheSameHeaders)
{
    test::UploadFixture f;
    // The window's choice of columns outlives the window, so it needs a settings file that both
    // windows of this test share.
    QTemporaryDir state;
    f.t.settings.settingsFile = state.filePath(QStringLiteral("Sollerin.ini"));
    f.stamp(QStringLiteral("ravi"), QStringLiteral("India"), QStringLiteral("Pune"), QStringLiteral("Retail"));
    // The fields are separated by semicolons and the umlauts are UTF-8 bytes. The second person
    // has neither company nor city, which leaves the city to be filled from the box.
    const QByteArray german = "Vorname;Nachname;E-Mail;Firma;Ort\r\n"
                              "J\xC3\xBCrgen;Gro\xC3\x9F;j@x.example;M\xC3\xBCller GmbH;M\xC3\xBCnchen\r\n"
                              "Eva;Roth;eva@x.example;;\r\n";
    QTableWidget& table = *f.ui().tblColumnMap;
    QStringList rolesWhenFirstRowCame;
    // Column 1 of the table holds a combo box for each column of the file, and its current text is
    // the field that column goes to.
    const auto roleOf = [&table](int row) { return qobject_cast<QComboBox*>(table.cellWidget(row, 1))->currentText(); };
    const auto look = [&] {
        if (rolesWhenFirstRowCame.isEmpty() && !f.fg().text(1, 1).isEmpty()) {
            for (int r = 0; r < table.rowCount(); ++r)
                rolesWhenFirstRowCame << roleOf(r);
        }
    };
    // Connected before the import for the same reason as above: the roles have to be there when
    // the first address appears, not only at the end.
    QObject::connect(f.fg().grid(), &QAbstractItemModel::dataChanged, &table, look);
    QObject::connect(f.fg().grid(), &QAbstractItemModel::modelReset, &table, look);
    f.importFile(f.write(QStringLiteral("kunden.csv"), german));
    EXPECT_TRUE(table.isVisibleTo(f.w.get()));
    EXPECT_EQ(rolesWhenFirstRowCame,
              (QStringList{u"First name"_s, u"Last name"_s, u"Address"_s, u"Company"_s, u"City"_s}));
    EXPECT_EQ(f.addresses(), (QStringList{u"j@x.example"_s, u"eva@x.example"_s}));
    // Looks for the column by its header so that the test does not depend on its position. If the
    // header is missing the loop stops at cols(), and the assertion ends the test before a cell
    // outside the grid is read.
    int first = 0;
    while (first < f.fg().cols() && f.fg().text(0, first) != u"First Name"_s)
        ++first;
    ASSERT_LT(first, f.fg().cols());
    EXPECT_EQ(f.fg().text(1, first), u"Jürgen"_s);
    // Last name and company follow the first name, so the company is two columns further on.
    EXPECT_EQ(f.fg().text(1, first + 2), u"Müller GmbH"_s);
    // The row's own city; the box fills the row that has none.
    EXPECT_EQ(f.fg().text(1, 4), u"München"_s);
    EXPECT_EQ(f.fg().text(2, 4), u"Pune"_s);

    // The company is not wanted: the file is read again without it.
    auto* company = qobject_cast<QComboBox*>(table.cellWidget(3, 1));
    company->setCurrentIndex(company->findText(QStringLiteral("Ignored")));
    // Choosing an entry in code does not emit activated, so the signal is sent by hand to start
    // the second reading.
    Q_EMIT company->activated(company->currentIndex());
    f.waitIdle();
    EXPECT_TRUE(f.fg().text(1, first + 2).isEmpty());
    EXPECT_EQ(f.fg().text(1, first), u"Jürgen"_s);

    // The next window, and a file with the same headers, start from that choice.
    f.w = std::make_unique<import::UploadWindow>(*f.t.ctx);
    f.w->show();
    f.stamp(QStringLiteral("ravi"), QStringLiteral("India"));
    // The headers match the first file's apart from letter case, VORNAME for Vorname and E-mail
    // for E-Mail, and must still count as the same. Ada has a company in the file but no city.
    f.importFile(
        f.write(QStringLiteral("more.csv"), "VORNAME;Nachname;E-mail;Firma;Ort\r\nAda;Lee;ada@x.example;Acme;\r\n"));
    QTableWidget& again = *f.ui().tblColumnMap;
    EXPECT_EQ(qobject_cast<QComboBox*>(again.cellWidget(3, 1))->currentText(), QStringLiteral("Ignored"));
    f.w->saveImportedRows();
    f.waitIdle();
    // COALESCE is needed because joining a NULL company would make the whole string NULL. The gap
    // between the bars shows that Acme was left out on saving too, and Pune comes from the box, as
    // the row's own city is empty.
    EXPECT_EQ(f.t.database.value(QStringLiteral("SELECT firstname || '|' || lastname || '|' || COALESCE(company, '')"
                                                " || '|' || city FROM EntryMaster WHERE EmailID = 'ada@x.example'")),
              QStringLiteral("Ada|Lee||Pune"));
}
