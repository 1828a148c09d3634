// The import engine without a window: reading and saving on its own thread,
// the test against the stored addresses, cancelling and going away in the
// middle of a reading.
#include "import/ImportRun.h"
#include "support/AnotherReader.h"
#include "support/TestEnv.h"
#include "support/Waits.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

using namespace sollerin;
using import::ContactRow;
using import::FileKind;
using import::ImportEnd;
using import::ImportRun;
using import::SaveEnd;

namespace {

QByteArray numbered(int count, const char* prefix)
{
    QByteArray list;
    list.reserve(count * 16);
    for (int i = 1; i <= count; ++i)
        list += prefix + QByteArray::number(i) + "@x.com\n";
    return list;
}

// Members are destroyed in reverse order, so the engine goes before the database whose connection
// it was given and before the folder it reads from. Tests drive it through readAll and saveAll,
// which wait for the end signal, or call it directly when they have to act in the middle of the
// work.
struct EngineFixture : ::testing::Test {
    test::TestDb database;
    QTemporaryDir files;
    std::unique_ptr<ImportRun> run = std::make_unique<ImportRun>(database.db(), rules::DomainRewrite{});
    // Addresses in the order they were reported, appended batch by batch until readAll clears
    // them.
    std::vector<QString> read;
    // Gets one entry for each batch of rows, not one for each row.
    std::vector<Qt::HANDLE> signalThreads;
    // Empty until the engine reports an end, so has_value() is also the test for having finished.
    std::optional<ImportEnd> readEnd;
    std::optional<SaveEnd> saveEnd;

    // The lambdas are connected without a context object, so Qt calls them directly on whichever
    // thread emits the signal. That is why the thread ids recorded here say something about the
    // engine. The connections belong to this one engine; a test that builds another gets nothing
    // through read, readEnd or saveEnd.
    void SetUp() override
    {
        QObject::connect(run.get(), &ImportRun::rowsRead, [this](const std::vector<import::ReadRow>& rows) {
            signalThreads.push_back(QThread::currentThreadId());
            for (const import::ReadRow& row : rows)
                read.push_back(row.address);
        });
        QObject::connect(run.get(), &ImportRun::readFinished, [this](const ImportEnd& end) { readEnd = end; });
        QObject::connect(run.get(), &ImportRun::saveFinished, [this](const SaveEnd& end) { saveEnd = end; });
    }

    // The file is closed when f goes out of scope, so the content is complete by the time the
    // caller has the path. Writing under a name used before replaces the old content.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = files.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Clears the results of an earlier reading, starts a new one and runs the event loop for up to
    // 30 seconds until its end arrives. A failed ASSERT leaves only this helper and not the test
    // that called it, so the ASSERT_TRUE(readEnd) in the tests is not redundant.
    void readAll(const QString& path, FileKind kind = FileKind::Text)
    {
        readEnd.reset();
        read.clear();
        run->startReading(path, kind);
        // Nothing is reported before the event loop runs again.
        EXPECT_FALSE(readEnd.has_value());
        EXPECT_TRUE(read.empty());
        ASSERT_TRUE(QTest::qWaitFor([this] { return readEnd.has_value(); }, 30000));
        EXPECT_FALSE(run->busy());
    }

    // The counterpart of readAll for saving. busy() has to be true as soon as startSaving returns,
    // before the event loop has run, and false once the end has been reported. The date is fixed
    // so that a test can compare the stored mdate with it.
    void saveAll(std::vector<ContactRow> rows)
    {
        saveEnd.reset();
        run->startSaving(std::move(rows), QDate(2026, 12, 16));
        EXPECT_TRUE(run->busy());
        ASSERT_TRUE(QTest::qWaitFor([this] { return saveEnd.has_value(); }, 30000));
        EXPECT_FALSE(run->busy());
    }

    // Counts through the test's own connection, so rows the engine has written on its connection
    // but not yet committed are not in the number.
    int stored() { return database.value(QStringLiteral("SELECT COUNT(*) FROM EntryMaster")).toInt(); }
};

TEST_F(EngineFixture, ReadsInFileOrderOnItsOwnThreadAndCountsEveryLine)
{
    database.addContact(QStringLiteral("Stored@X.com"), QStringLiteral("Admin"));
    readAll(write(QStringLiteral("l.csv"),
                  "b@x.com\nno address\nSTORED@x.com\na@x.com\nb@x.com\nB@x.com\n" + numbered(5000, "p")));

    ASSERT_TRUE(readEnd);
    EXPECT_EQ(readEnd->kind, ImportEnd::Kind::Completed);
    ASSERT_EQ(read.size(), 5003u);
    EXPECT_EQ(read[0], QStringLiteral("b@x.com"));
    EXPECT_EQ(read[1], QStringLiteral("a@x.com"));
    EXPECT_EQ(read[2], QStringLiteral("B@x.com"));
    EXPECT_EQ(read[3], QStringLiteral("p1@x.com"));
    EXPECT_EQ(read.back(), QStringLiteral("p5000@x.com"));
    const auto& c = run->counts();
    // Each line is counted under one outcome: 1 invalid + 1 repeated + 1 existing + 5003 kept =
    // 5006 offered.
    EXPECT_EQ(c.offered, 5006);
    EXPECT_EQ(c.invalid, 1);
    EXPECT_EQ(c.repeated, 1);
    EXPECT_EQ(c.existing, 1);
    EXPECT_EQ(c.kept, 5003);
    EXPECT_EQ(stored(), 1) << "reading writes nothing";
    // The rows arrive on the thread that owns the engine.
    for (Qt::HANDLE thread : signalThreads)
        EXPECT_EQ(thread, QThread::currentThreadId());
}

TEST_F(EngineFixture, ReadingEndsAsTheFileDoes)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        ImportEnd::Kind kind;
        std::size_t rows; // read before the end, kept
    };
    const Case cases[] = {
        {"spaces.txt", "a@x.com\n   \nb@x.com\n", ImportEnd::Kind::InvalidFormat, 1},
        {"binary.txt", QByteArray("a@x.com\n\x01\x00\x02", 11), ImportEnd::Kind::Failed, 1},
        {"fake.xlsx", "PK\x03\x04 not a zip", ImportEnd::Kind::Failed, 0},
    };
    for (const Case& c : cases) {
        const QString path = write(QString::fromLatin1(c.name), c.bytes);
        // The kind follows from the name's ending, so fake.xlsx is read as a workbook although its
        // content is none.
        readAll(path, import::fileKindOf(path));
        ASSERT_TRUE(readEnd) << c.name;
        EXPECT_EQ(readEnd->kind, c.kind) << c.name;
        EXPECT_EQ(read.size(), c.rows) << c.name;
    }
    readAll(files.filePath(QStringLiteral("gone.txt")));
    EXPECT_EQ(readEnd->kind, ImportEnd::Kind::FileMissing);
}

// With the table renamed, the lookup of stored addresses fails. The empty list at the end shows
// that rows are not reported until they have been looked up.
TEST_F(EngineFixture, AFailingTableTestEndsTheReadingWithTheDatabasesReason)
{
    ASSERT_TRUE(database.db().exec(QStringLiteral("ALTER TABLE EntryMaster RENAME TO Elsewhere")));
    readAll(write(QStringLiteral("l.txt"), numbered(3000, "p")));
    ASSERT_TRUE(readEnd);
    EXPECT_EQ(readEnd->kind, ImportEnd::Kind::Failed);
    // SQLite names the missing table in its message, so finding the name here shows that the
    // database's own reason was passed on.
    EXPECT_TRUE(readEnd->description.contains(QStringLiteral("EntryMaster"))) << readEnd->description.toStdString();
    EXPECT_TRUE(read.empty());
}

TEST_F(EngineFixture, CancelStopsTheReadingAndTheNextOneStartsClean)
{
    readEnd.reset();
    // The list is this long so that the reading is still under way when the first batch arrives
    // and cancel() has something to stop.
    run->startReading(write(QStringLiteral("big.txt"), numbered(400000, "big")), FileKind::Text);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !read.empty(); }, 30000));
    run->cancel();
    // The engine counts as free at once, even if its thread is still finishing the line at hand;
    // the wait below covers that.
    EXPECT_FALSE(run->busy());
    const std::size_t atCancel = read.size();
    ASSERT_TRUE(test::threadsEnded(QStringLiteral("sollerin-import"))) << "the cancelled reading never stopped";
    EXPECT_EQ(read.size(), atCancel) << "nothing is reported after cancel";
    EXPECT_FALSE(readEnd.has_value());

    readAll(write(QStringLiteral("small.txt"), "big1@x.com\nother@x.com\n"));
    EXPECT_EQ(read, (std::vector<QString>{QStringLiteral("big1@x.com"), QStringLiteral("other@x.com")}));
    EXPECT_EQ(run->counts().offered, 2);
}

TEST_F(EngineFixture, GoingAwayInTheMiddleOfAReadingStopsItsThread)
{
    const std::size_t lines = 400000;
    run->startReading(write(QStringLiteral("big.txt"), numbered(int(lines), "big")), FileKind::Text);
    ASSERT_TRUE(test::eventually([this] { return !read.empty(); }));
    // A reading that had already finished by itself would leave nothing to stop, and the checks
    // after the reset would prove nothing.
    ASSERT_FALSE(readEnd.has_value()) << "the file was read to its end before the engine went";
    ASSERT_EQ(test::threadsNamed(QStringLiteral("sollerin-import")), 1);
    run.reset(); // waits for the thread, which stops after the line at hand
    EXPECT_TRUE(test::threadsEnded(QStringLiteral("sollerin-import"))) << "the reading outlived its engine";
    EXPECT_LT(read.size(), lines);
    EXPECT_FALSE(readEnd.has_value()) << "an engine that went away reported an end";
}

TEST_F(EngineFixture, SavesInGroupsSkippingStoredAndRepeatedAddresses)
{
    database.addContact(QStringLiteral("Known@x.com"), QStringLiteral("Admin"));
    std::vector<ContactRow> rows;
    for (int i = 1; i <= 2500; ++i)
        rows.push_back({QStringLiteral("s%1@x.com").arg(i), QStringLiteral("ravi"), QStringLiteral("India"),
                        QStringLiteral("Pune"), QStringLiteral("Retail")});
    rows.insert(rows.begin() + 10, {QStringLiteral("known@X.com"), QStringLiteral("ravi"), {}, {}, {}});
    rows.push_back({QStringLiteral("S1@x.com"), QStringLiteral("ravi"), {}, {}, {}});
    // The spy has to exist before the save starts, or it would miss signals.
    QSignalSpy progress(run.get(), &ImportRun::progressChanged);
    saveAll(rows);

    ASSERT_TRUE(saveEnd);
    EXPECT_FALSE(saveEnd->failed);
    // Skipped rows count as handled: 2500 written + 2 skipped = 2502. The table holds one row more
    // than was written, the contact added at the start.
    EXPECT_EQ(saveEnd->handled, 2502);
    EXPECT_EQ(saveEnd->written, 2500);
    EXPECT_EQ(saveEnd->skipped, 2);
    EXPECT_EQ(stored(), 2501);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last().at(0).toInt(), 100);
    // Joins the fields of one row into a single string to compare them together. RemoveItem and
    // mdate are not among the five values a row is built from; the date is the one handed to
    // startSaving.
    EXPECT_EQ(
        database.value(QStringLiteral("SELECT User || '|' || country || '|' || city || '|' || Category || '|' "
                                      "|| RemoveItem || '|' || mdate FROM EntryMaster WHERE EmailID = 's7@x.com'")),
        QStringLiteral("ravi|India|Pune|Retail|N|") + store::dateToDb(QDate(2026, 12, 16)));
}

// The save works on a connection of its own; another program reading the
// file afterwards (and between two saves) leaves the window's connection
// whole.
TEST_F(EngineFixture, AnotherProgramReadingTheFileAfterASaveLeavesItWhole)
{
    // The passes need different prefixes, otherwise the second save would skip its 300 addresses
    // as already stored.
    for (const char* prefix : {"first", "second"}) {
        std::vector<ContactRow> rows;
        for (int i = 1; i <= 300; ++i)
            rows.push_back(
                {QStringLiteral("%1%2@x.com").arg(QLatin1String(prefix)).arg(i), QStringLiteral("ravi"), {}, {}, {}});
        saveAll(rows);
        ASSERT_TRUE(saveEnd && !saveEnd->failed);
        EXPECT_TRUE(test::standsAnotherReader(database.db(), test::TestDb::key())) << prefix;
    }
    EXPECT_EQ(stored(), 600);
}

// Rows taken from the owner a slice at a time reach the table in their order,
// a group per transaction, each row with its own tags, also where the tags
// change inside a statement's worth of rows.
TEST_F(EngineFixture, SavesManyGroupsInOrderWithEachRowsTags)
{
    // Two full groups and 5000 rows more, so the save crosses at least two group boundaries.
    const int count = int(ImportRun::kSaveGroup) * 2 + 5000;
    const int otherFrom = int(ImportRun::kSaveGroup) + 61; // not on a statement's edge
    std::vector<ContactRow> rows;
    rows.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const bool other = i >= otherFrom;
        // Row 7 alone is India/Pune/Single, the other rows below otherFrom are India/Pune/Retail,
        // and from there on they are Nepal/Pokhara/Retail. A single odd row among equal ones shows
        // whether a row could pick up its neighbour's tags.
        rows.push_back({QStringLiteral("m%1@x.com").arg(i), QStringLiteral("ravi"),
                        other ? QStringLiteral("Nepal") : QStringLiteral("India"),
                        other ? QStringLiteral("Pokhara") : QStringLiteral("Pune"),
                        i == 7 ? QStringLiteral("Single") : QStringLiteral("Retail")});
    }
    saveAll(rows);

    ASSERT_TRUE(saveEnd);
    EXPECT_FALSE(saveEnd->failed) << saveEnd->error.toStdString();
    EXPECT_EQ(saveEnd->written, count);
    EXPECT_EQ(stored(), count);
    // Counts the rows for each combination of tags, in alphabetical order. Row 7 is the one taken
    // off otherFrom, and the remaining count - otherFrom rows are the Nepal ones.
    EXPECT_EQ(database.value(QStringLiteral("SELECT group_concat(n || ' ' || c, ', ') FROM (SELECT country || '/' || "
                                            "city || '/' || Category AS c, COUNT(*) AS n FROM EntryMaster GROUP BY c "
                                            "ORDER BY c)")),
              QStringLiteral("%1 India/Pune/Retail, 1 India/Pune/Single, %2 Nepal/Pokhara/Retail")
                  .arg(otherFrom - 1)
                  .arg(count - otherFrom));
    // The table's own order is the rows' order.
    EXPECT_EQ(database.value(QStringLiteral("SELECT COUNT(*) FROM EntryMaster a JOIN EntryMaster b ON b.rowid = "
                                            "a.rowid + 1 WHERE CAST(substr(b.EmailID, 2) AS INTEGER) <> "
                                            "CAST(substr(a.EmailID, 2) AS INTEGER) + 1")),
              QStringLiteral("0"));
    // EntryTotals keeps a count of its own beside the table, which has to agree with the rows
    // after a large save too.
    EXPECT_EQ(database.value(QStringLiteral("SELECT addresses FROM EntryTotals WHERE id = 1")), QString::number(count));
}

// A save that cannot keep its copy ends while the rows are still being
// taken, writes nothing, and leaves the engine ready for the next save.
TEST_F(EngineFixture, NoCopyEndsTheSaveWhileRowsAreTakenAndTheNextSaveStartsClean)
{
    test::blockBackups(database.path());
    // Far more rows than should be taken before the copy fails, so that taken < count can tell an
    // early end from a late one.
    const int count = 600000;
    int taken = 0;
    saveEnd.reset();
    // This form of startSaving gets a count and a function that makes the row for an index, where
    // saveAll hands over a finished list. taken is captured by reference and so has to outlive the
    // save.
    run->startSaving(
        count,
        [&taken](int i) {
            ++taken;
            return ContactRow{QStringLiteral("n%1@x.com").arg(i), QStringLiteral("ravi"), {}, {}, {}};
        },
        QDate(2026, 12, 16));
    ASSERT_TRUE(QTest::qWaitFor([this] { return saveEnd.has_value(); }, 30000));
    EXPECT_FALSE(run->busy());
    EXPECT_TRUE(saveEnd->failed);
    EXPECT_TRUE(saveEnd->noCopy);
    EXPECT_EQ(saveEnd->handled, 0);
    EXPECT_LT(taken, count) << "no row is taken once the save has ended";
    EXPECT_EQ(stored(), 0);

    saveEnd.reset();
    // CopyFirst::No leaves out the step that made the first save fail. One row written is enough
    // to show that nothing of that failure lingers in the engine.
    run->startSaving({{QStringLiteral("after@x.com"), QStringLiteral("ravi"), {}, {}, {}}}, QDate(2026, 12, 16),
                     import::CopyFirst::No);
    ASSERT_TRUE(QTest::qWaitFor([this] { return saveEnd.has_value(); }, 30000));
    EXPECT_FALSE(saveEnd->failed);
    EXPECT_EQ(stored(), 1);
}

// Going away in the middle of a save, while rows are still being taken or
// groups written, stops its thread; what is in the table is whole groups.
TEST_F(EngineFixture, GoingAwayInTheMiddleOfASaveKeepsWholeGroups)
{
    // The moment at which the engine is destroyed: straight after the start, once a row has been
    // asked for, or once a group can be seen in the table.
    enum class Until {
        Started,
        RowsTaken,
        GroupWritten
    };
    for (const Until until : {Until::Started, Until::RowsTaken, Until::GroupWritten}) {
        // Each stage needs a new engine because the one before was destroyed. SetUp's connections
        // are not made for it, so the stages are judged by the table alone.
        run = std::make_unique<ImportRun>(database.db(), rules::DomainRewrite{});
        const int before = stored();
        const int count = int(ImportRun::kSaveGroup) * 5;
        const int stage = int(until);
        int taken = 0;
        run->startSaving(
            count,
            [stage, &taken](int i) {
                ++taken;
                return ContactRow{QStringLiteral("g%1-%2@x.com").arg(stage).arg(i), QStringLiteral("ravi"), {}, {}, {}};
            },
            QDate(2026, 12, 16));
        if (until == Until::RowsTaken) {
            ASSERT_TRUE(test::eventually([&taken] { return taken > 0; }));
        }
        if (until == Until::GroupWritten) {
            ASSERT_TRUE(test::eventually([&] { return stored() > before; }));
        }
        run.reset(); // waits for the thread, which stops after the group at hand
        const int added = stored() - before;
        // No rows at all and all five groups pass as well; what must not be left behind is part of
        // a group.
        EXPECT_EQ(added % int(ImportRun::kSaveGroup), 0) << "stage " << stage << ": " << added;
        EXPECT_EQ(database.value(QStringLiteral("SELECT addresses FROM EntryTotals WHERE id = 1")),
                  QString::number(stored()));
    }
}

TEST_F(EngineFixture, AddressesWithLettersBeyondAsciiAreKnownInEveryLetterCase)
{
    database.addContact(QString::fromUtf8("jörg@exämple.de"), QStringLiteral("Admin"));
    database.addContact(QString::fromUtf8("ölaf@x.de"), QStringLiteral("Admin")); // no ASCII lead
    database.addContact(QStringLiteral("strasse@x.de"), QStringLiteral("Admin"));
    std::vector<ContactRow> rows;
    for (const char* typed :
         {"JÖRG@EXÄMPLE.DE", "ÖLAF@X.DE", "STRAßE@X.DE", "Ärger@x.de", "ÄRGER@X.DE", "jorg@example.de"})
        rows.push_back({QString::fromUtf8(typed), QStringLiteral("ravi"), {}, {}, {}});
    saveAll(rows);

    ASSERT_TRUE(saveEnd);
    EXPECT_FALSE(saveEnd->failed);
    EXPECT_EQ(saveEnd->written, 2); // "Ärger@x.de" as typed, and the ASCII "jorg@example.de"
    EXPECT_EQ(saveEnd->skipped, 4);
    EXPECT_EQ(database.value(QStringLiteral("SELECT group_concat(EmailID, ' ') FROM (SELECT EmailID FROM EntryMaster"
                                            " WHERE User = 'ravi' ORDER BY EmailID)")),
              QString::fromUtf8("jorg@example.de Ärger@x.de"));
}

TEST_F(EngineFixture, AFailingRowEndsTheSaveThereAndKeepsTheRowsBefore)
{
    // RAISE(ABORT) undoes the statement that met it but leaves the transaction open. Rows 1 to
    // 1699 must end up in the table even where some of them were sent in one statement with row
    // 1700.
    ASSERT_TRUE(database.db().exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON EntryMaster WHEN NEW.EmailID = 'p1700@x.com' "
                       "BEGIN SELECT RAISE(ABORT, 'disk quota exceeded'); END")));
    std::vector<ContactRow> rows;
    for (int i = 1; i <= 2600; ++i)
        rows.push_back({QStringLiteral("p%1@x.com").arg(i), QStringLiteral("ravi"), {}, {}, {}});
    saveAll(rows);
    ASSERT_TRUE(saveEnd);
    EXPECT_TRUE(saveEnd->failed);
    // The refused row itself is not counted as handled, and the rows after it are not written.
    EXPECT_EQ(saveEnd->handled, 1699);
    EXPECT_EQ(saveEnd->written, 1699);
    EXPECT_TRUE(saveEnd->error.contains(QStringLiteral("disk quota exceeded")));
    EXPECT_EQ(stored(), 1699);
}

} // namespace
