// The import run from the command line: no window, a temporary database,
// small text and workbook files; the rows saved, the lines printed and the
// exit codes.
#include "import/ImportCommand.h"
#include "sheets/BiffBuilder.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

using namespace sollerin;
using import::ImportOptions;

namespace {

const QString kFixtures = QStringLiteral(SOLLERIN_TEST_DIR "/import/fixtures/");

struct CommandFixture : ::testing::Test {
    test::TestDb database;
    QTemporaryDir files;
    QString out;
    QString err;

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = files.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    ImportOptions options(const QString& file)
    {
        return {file, QStringLiteral("ravi"), QStringLiteral("Retail"), QStringLiteral("India"), QStringLiteral("Pune"),
                {},   QDate(2026, 12, 16)};
    }

    int run(const ImportOptions& o)
    {
        out.clear();
        err.clear();
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        return import::runImportCommand(database.db(), o, outStream, errStream);
    }

    QStringList storedAddresses() { return storedIn(database); }
    static QStringList storedIn(test::TestDb& db)
    {
        QStringList list;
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
    EXPECT_EQ(storedAddresses(), (QStringList{"Known@X.com", "a@x.com", "b@y.org"}));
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
    EXPECT_TRUE(out.endsWith(QStringLiteral("summary: 6 lines read: 1 invalid, 1 repeated in the file, 4 already "
                                            "stored, 0 saved\n")))
        << out.toStdString();
}

TEST_F(CommandFixture, ReadsTheFirstColumnOfWorkbooks)
{
    for (const char* book : {"addresses.xlsx", "addresses.xls"}) {
        test::TestDb fresh;
        const QString path = files.filePath(QString::fromLatin1(book));
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(kFixtures + QString::fromLatin1(book), path));
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        EXPECT_EQ(import::runImportCommand(fresh.db(), options(path), outStream, errStream), import::kImportDone)
            << book << err.toStdString();
        EXPECT_EQ(storedIn(fresh), (QStringList{"first@example.com", "Spaced@Example.org", "müller@beispiel.de"}))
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
    EXPECT_EQ(storedAddresses(), (QStringList{"anna@x.com", "ben@y.org"}));

    // A web page saved with the .xls ending is named for what it is.
    EXPECT_EQ(run(options(write(QStringLiteral("export.xls"), "<html><body><table><tr><td>c@z.net</td></tr>"
                                                              "</table></body></html>"))),
              import::kImportReadFailed);
    EXPECT_TRUE(err.contains(QStringLiteral("This file is a web page (HTML)"))) << err.toStdString();
    EXPECT_EQ(storedAddresses().size(), 2);
}

TEST_F(CommandFixture, BadOptionsAndUnreadableFilesSaveNothing)
{
    struct Case {
        const char* what;
        ImportOptions options;
        int exit;
        const char* said;
    };
    ImportOptions noUser = options(write(QStringLiteral("ok.txt"), "a@x.com\n"));
    noUser.user.clear();
    ImportOptions noCountry = options(files.filePath(QStringLiteral("ok.txt")));
    noCountry.country.clear();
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
        EXPECT_TRUE(storedAddresses().isEmpty()) << c.what;
    }
}

TEST_F(CommandFixture, WithoutACopyOfTheDatabaseNothingIsSaved)
{
    const QString list = write(QStringLiteral("list.txt"), "a@x.com\nb@x.com\n");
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
    ASSERT_TRUE(database.db().exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON EntryMaster WHEN NEW.EmailID = 'p1200@x.com' "
                       "BEGIN SELECT RAISE(ABORT, 'disk quota exceeded'); END")));
    EXPECT_EQ(run(options(write(QStringLiteral("l.txt"), list))), import::kImportSaveFailed);
    EXPECT_EQ(storedAddresses().size(), 1199);
    EXPECT_TRUE(err.contains(QStringLiteral("Row 1200 (p1200@x.com) could not be saved: ")) &&
                err.contains("disk quota exceeded"))
        << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("saved 1199, skipped 0 "))) << out.toStdString();
}

} // namespace
