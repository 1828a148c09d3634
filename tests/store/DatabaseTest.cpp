/*
 * Tests of the store layer against real database files: how a keyed file opens and is refused,
 * what the schema, views and totals hold after changes, how connections share one file, and how
 * passwords and the send log are kept. The first tests make their own files in a temporary
 * directory through newDatabase; the rest work on a TestDb, either from the Store fixture or made
 * in the test. Many checks compare a stored result with one worked out afresh by SQL, so a writer
 * and its bookkeeping are tested together. Several tests run ensureSchema twice over a table put
 * back to an older shape, since a start must be repeatable. Within a test the order of steps
 * matters, as later steps use the rows that earlier ones left.
 */
#include "store/Contacts.h"
#include "store/PasswordHash.h"
#include "db/SqlCipherDb.h"
#include "import/ImportSaver.h"
#include "store/OutcomeLog.h"
#include "store/Lookups.h"
#include "store/Schema.h"
#include "store/SendLog.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <atomic>
#include <functional>

#include <gtest/gtest.h>

#include <thread>

using namespace sollerin;
using db::SqlCipherDb;
using test::TestDb;

namespace {

// A new database with its tables, keyed with `key`.
std::unique_ptr<SqlCipherDb> newDatabase(const QString& path, const QString& key)
{
    // The mode has to be given: the tests below show that an open without it reports a missing
    // file as not found and creates nothing.
    auto db = SqlCipherDb::open(path, key, SqlCipherDb::OpenMode::CreateIfMissing);
    // The first star unwraps the result and the second the pointer inside it. A failed open and a
    // failed table setup both end as a null pointer, so callers must test it before use, and the
    // error text is lost.
    if (!db || !store::initialiseNewDatabase(**db, QString()))
        return nullptr;
    // Ownership passes to the caller. The connection closes when the caller's pointer goes, which
    // the encryption test relies on.
    return std::move(*db);
}

TEST(Database, FileIsEncryptedAndWrongKeyIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Brimtack.mdb"));
    {
        // The inner scope closes the connection before the file is read raw. With it still open
        // the row could sit in the write-ahead log, and a search of the main file would prove
        // nothing.
        const std::unique_ptr<SqlCipherDb> db = newDatabase(path, QStringLiteral("right"));
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->exec(QStringLiteral("INSERT INTO EntryMaster (EmailID) VALUES (?)"),
                             {QStringLiteral("plain-text-marker@example.com")}));
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The address was bound as text and stored whole, so an unencrypted page would show it byte
    // for byte.
    EXPECT_FALSE(bytes.contains("plain-text-marker"));
    // A plain SQLite file begins with this text, so its absence shows that the header page is
    // encrypted too.
    EXPECT_FALSE(bytes.startsWith("SQLite format 3"));

    auto wrong = SqlCipherDb::open(path, QStringLiteral("wrong"));
    ASSERT_FALSE(wrong);
    // The engine has no separate answer for a wrong key: the first page does not decrypt to a
    // valid one, and the file is reported as not being a database.
    EXPECT_TRUE(wrong.error().is(ErrorKind::Engine, db::kNotADatabase));
    EXPECT_TRUE(wrong.error().message.contains(QStringLiteral("not a database")));
    // Opening again with the right key shows that the refused attempt left the file usable.
    EXPECT_TRUE(SqlCipherDb::open(path, QStringLiteral("right")));
}

TEST(Database, ForeignAndMissingFilesGiveClearErrors)
{
    QTemporaryDir dir;
    const QString junk = dir.filePath(QStringLiteral("junk.mdb"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file must have content, because SQLite takes a file of zero length for a new, empty
    // database and would not refuse it.
    f.write(QByteArray(8192, 'x'));
    f.close();
    auto notDb = SqlCipherDb::open(junk, QStringLiteral("k"));
    ASSERT_FALSE(notDb);
    EXPECT_FALSE(notDb.error().message.isEmpty());

    auto missing = SqlCipherDb::open(dir.filePath(QStringLiteral("none.mdb")), QStringLiteral("k"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.contains(QStringLiteral("not found")));
    // The failed open must not leave an empty file behind, or the next open would find something
    // there and give a different answer.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.mdb"))));
}

TEST(Database, FurtherConnectionsUseTheKeyThePasswordGivesTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Brimtack.mdb"));
    const std::unique_ptr<SqlCipherDb> db = newDatabase(path, QStringLiteral("right"));
    ASSERT_TRUE(db);

    // The key worked out here is the one the engine derives from the password.
    const QByteArray derived = SqlCipherDb::derivedKeyFor(path, QStringLiteral("right"));
    // x' opens the engine's notation for a ready key in hex digits. The failure message prints
    // just two characters, which keeps the key itself out of the test output.
    ASSERT_TRUE(derived.startsWith("x'")) << derived.left(2).toStdString();
    // Given in this form the key is used as it stands, without being derived again, so the open
    // succeeds only if it equals the key the file was made with.
    EXPECT_TRUE(SqlCipherDb::open(path, QString::fromLatin1(derived)));
    // An empty result means that no fitting key was found. A wrong password and a missing file
    // both end this way, so callers need no separate error path.
    EXPECT_TRUE(SqlCipherDb::derivedKeyFor(path, QStringLiteral("wrong")).isEmpty());
    EXPECT_TRUE(
        SqlCipherDb::derivedKeyFor(dir.filePath(QStringLiteral("none.mdb")), QStringLiteral("right")).isEmpty());

    // Connections opened from another, and from those, read what the first wrote.
    ASSERT_TRUE(db->exec(QStringLiteral("INSERT INTO template (mtemplate) VALUES ('seen')")));
    auto second = db->openAnother();
    ASSERT_TRUE(second) << second.error().message.toStdString();
    // The third connection comes from the second, which shows that a connection made by
    // openAnother can itself open more and does not depend on having been given the password.
    auto third = (*second)->openAnother();
    ASSERT_TRUE(third) << third.error().message.toStdString();
    EXPECT_EQ((*third)->getValue(QStringLiteral("SELECT mtemplate FROM template")).valueOr({}), QStringLiteral("seen"));

    // A file keyed with a ready key rather than a password: the derived key
    // does not fit, and the key as given opens the further connections.
    const QString ready = dir.filePath(QStringLiteral("ready.mdb"));
    // 64 hex digits make a 32-byte key; with the x and the two quotes the text is 67 characters
    // long.
    const QString readyKey = QStringLiteral("x'") + QString(64, QLatin1Char('7')) + QStringLiteral("'");
    const std::unique_ptr<SqlCipherDb> keyed = newDatabase(ready, readyKey);
    ASSERT_TRUE(keyed);
    // The second round asks the same connection again after it has already had to settle which key
    // fits, so anything it keeps from the first round is covered as well.
    for (int i = 0; i < 2; ++i) {
        auto another = keyed->openAnother();
        ASSERT_TRUE(another) << i << ": " << another.error().message.toStdString();
    }
}

// The test framework builds a new fixture for each test, so rows added by one test are not seen by
// another.
class Store : public ::testing::Test {
protected:
    TestDb t;
    store::Db& db() { return t.db(); }
};

TEST_F(Store, GetValueReadsNullAndMissingRowsAsEmptyText)
{
    // No row matches, yet the result is a success holding empty text. Callers therefore cannot
    // tell a missing row from a NULL by the value alone; the pace test further down uses COALESCE
    // for that reason.
    EXPECT_EQ(
        *db().getValue(QStringLiteral("SELECT EmailID FROM EntryMaster WHERE EmailID = ?"), {QStringLiteral("x")}),
        QString());
    EXPECT_EQ(*db().getValue(QStringLiteral("SELECT NULL")), QString());
    EXPECT_EQ(*db().getValue(QStringLiteral("SELECT 41 + 1")), QStringLiteral("42"));
    // A statement that cannot be prepared is an error and not empty text, so a mistake in the SQL
    // does not pass for a missing row.
    EXPECT_FALSE(db().getValue(QStringLiteral("SELECT nonsense FROM nowhere")));
}

TEST_F(Store, TextComparesWithoutLetterCaseAndValuesAreBoundNotPasted)
{
    // The address has a single quote, a double quote, a statement separator and a comment mark.
    // Pasted into the SQL text it would end the literal early; bound, it is plain data.
    const QString tricky = QStringLiteral("o'brien\"; DROP TABLE EntryMaster; --@x.com");
    t.addContact(QStringLiteral("a@b.com"), QStringLiteral("Admin"));
    t.addContact(tricky, QStringLiteral("Zoë's"));
    // The match ignores case, but the address comes back in the case it was stored in.
    EXPECT_EQ(t.value(QStringLiteral("SELECT EmailID FROM EntryMaster WHERE EmailID = ?"), {QStringLiteral("A@B.COM")}),
              QStringLiteral("a@b.com"));
    EXPECT_EQ(t.value(QStringLiteral("SELECT User FROM EntryMaster WHERE EmailID = ?"), {tricky}),
              QStringLiteral("Zoë's"));
    // Both rows are still there, so the DROP TABLE in the address was not run.
    EXPECT_EQ(t.value(QStringLiteral("SELECT count(*) FROM EntryMaster")), QStringLiteral("2"));
}

TEST_F(Store, DatesCompareAsDatesNotText)
{
    t.addContact(QStringLiteral("dec@x.com"), QStringLiteral("u"), QStringLiteral("c"), {}, QStringLiteral("N"),
                 QDate(2026, 12, 1));
    t.addContact(QStringLiteral("feb@x.com"), QStringLiteral("u"), QStringLiteral("c"), {}, QStringLiteral("N"),
                 QDate(2027, 2, 3));
    // As day/month/year text "03/02/2027" sorts before "01/12/2026"; as dates it is later.
    EXPECT_EQ(t.value(QStringLiteral("SELECT EmailID FROM EntryMaster WHERE mdate > ?"), {QDate(2026, 12, 15)}),
              QStringLiteral("feb@x.com"));
    // BETWEEN includes both ends: the contact of 1 December equals the upper bound and counts, the
    // one of 3 February lies outside, which gives 1.
    EXPECT_EQ(t.value(QStringLiteral("SELECT count(*) FROM EntryMaster WHERE mdate BETWEEN ? AND ?"),
                      {QDate(2026, 11, 30), QDate(2026, 12, 1)}),
              QStringLiteral("1"));
}

TEST_F(Store, LookupListsGroupWithoutCaseAndSkipWhatTheyShould)
{
    t.addContact(QStringLiteral("1@x.com"), QStringLiteral("u"), QStringLiteral("News"), {}, QStringLiteral("N"),
                 QDate(2026, 1, 1), {}, QString());
    t.addContact(QStringLiteral("2@x.com"), QStringLiteral("u"), QStringLiteral("news"), {}, QStringLiteral("N"),
                 QDate(2026, 1, 1), {}, QStringLiteral("India"));
    t.addContact(QStringLiteral("3@x.com"), QStringLiteral("u"), QString(), {}, QStringLiteral("N"));
    // Three contacts give one entry: News and news fold together, and the contact without a
    // category adds nothing.
    EXPECT_EQ(store::loadLookup(db(), store::Lookup::Category)->size(), 1);
    // An empty country shows as one empty entry; the category list never has one.
    EXPECT_EQ(*store::loadLookup(db(), store::Lookup::Country), (QStringList{QString(), QStringLiteral("India")}));
    // All three contacts belong to u, which is not in the list, so the names are not taken from
    // the contacts.
    EXPECT_EQ(*store::loadLookup(db(), store::Lookup::User), QStringList{QStringLiteral("Admin")});
}

TEST_F(Store, SummaryViewCountsAddressesAndSentPerGroup)
{
    t.addContact(QStringLiteral("1@x.com"), QStringLiteral("ann"), QStringLiteral("A"), QStringLiteral("SEND"));
    t.addContact(QStringLiteral("2@x.com"), QStringLiteral("ann"), QStringLiteral("A"));
    t.addContact(QStringLiteral("3@x.com"), QStringLiteral("bob"), QStringLiteral("A"), QStringLiteral("SEND"),
                 QStringLiteral("Y"));
    // ann has two addresses and one of them has the status SEND, hence 2/1. The view has a row per
    // group, so a figure for one user has to be summed over that user's rows.
    EXPECT_EQ(t.value(QStringLiteral("SELECT SUM(E1) || '/' || SUM(status1) FROM EntryMasterSum WHERE user1 = ?"),
                      {QStringLiteral("ann")}),
              QStringLiteral("2/1"));
    // The lower-case a finds category A, and the sum takes in both users: two addresses of ann and
    // one of bob.
    EXPECT_EQ(t.value(QStringLiteral("SELECT SUM(E1) FROM EntryMasterSum WHERE C1 = ?"), {QStringLiteral("a")}),
              QStringLiteral("3"));
}

TEST_F(Store, TotalsRowFollowsEveryKindOfChange)
{
    // Compares the kept totals with a fresh count over the table. COUNT of a column skips NULL, so
    // a row without an address must not be in the first figure, though its status may still be in
    // the second.
    auto expectTotalsMatch = [&](const char* after) {
        EXPECT_EQ(t.value(QStringLiteral("SELECT addresses || '/' || sent FROM EntryTotals")),
                  t.value(QStringLiteral("SELECT (SELECT COUNT(EmailID) FROM EntryMaster) || '/' ||"
                                         " (SELECT COUNT(status) FROM EntryMaster WHERE status = 'SEND')")))
            << after;
    };
    t.addContact(QStringLiteral("a@x.com"), QStringLiteral("u"));
    t.addContact(QStringLiteral("b@x.com"), QStringLiteral("u"), QStringLiteral("c"), QStringLiteral("SEND"));
    t.addContact(QStringLiteral("c@x.com"), QStringLiteral("u"), QStringLiteral("c"), QStringLiteral("send"));
    // A row with no address at all: the table gains a row while the address total must stay at 3.
    test::must(db().exec(QStringLiteral("INSERT INTO EntryMaster (User) VALUES ('no address')")));
    expectTotalsMatch("inserts");
    // The updates take the status through its transitions: a gets SEND, b goes from SEND to empty
    // text, and c goes to NULL, which a comparison with 'SEND' treats differently from empty text.
    test::must(db().exec(QStringLiteral("UPDATE EntryMaster SET status = 'SEND' WHERE EmailID = ?"),
                         {QStringLiteral("A@X.COM")}));
    test::must(
        db().exec(QStringLiteral("UPDATE EntryMaster SET status = '' WHERE EmailID = ?"), {QStringLiteral("b@x.com")}));
    test::must(db().exec(QStringLiteral("UPDATE EntryMaster SET status = NULL WHERE EmailID = ?"),
                         {QStringLiteral("c@x.com")}));
    // Taking the address away while the status stays SEND lowers one total and not the other:
    // after these updates the row reads 2/1.
    test::must(db().exec(QStringLiteral("UPDATE EntryMaster SET EmailID = NULL WHERE EmailID = ?"),
                         {QStringLiteral("a@x.com")}));
    expectTotalsMatch("updates");
    // This removes a's row as well, although it has no address any more, because its user is still
    // u. The row without a user u or an address remains, and both totals come to 0.
    test::must(db().exec(QStringLiteral("DELETE FROM EntryMaster WHERE User = 'u'")));
    expectTotalsMatch("deletes");
}

// Rows are added to the totals by their writers, not by trigger: every
// writer of EntryMaster, one after another on the same rows, must leave the
// totals row equal to a fresh count.
TEST_F(Store, TotalsRowMatchesACountAfterEveryWriter)
{
    const QDate day(2026, 12, 16);
    // The starting point is 3/1: three addresses, of which one is sent. The pair that differs only
    // in case is there for the duplicate sweep.
    t.addContact(QStringLiteral("kept@x.com"), QStringLiteral("u"), QStringLiteral("c"), QStringLiteral("SEND"));
    t.addContact(QStringLiteral("twice@x.com"), QStringLiteral("u"));
    t.addContact(QStringLiteral("TWICE@x.com"), QStringLiteral("v"));
    auto rows = [](std::initializer_list<const char*> addresses) {
        std::vector<import::ContactRow> out;
        for (const char* a : addresses)
            out.push_back({QString::fromLatin1(a), QStringLiteral("u"), QStringLiteral("India"), QStringLiteral("Pune"),
                           QStringLiteral("c")});
        return out;
    };
    using Writer = std::function<Status(store::Db&)>;
    // The order is part of the test, since later writers act on rows made earlier: the outcomes
    // need i1, i2 and r1 from the imports, and set aside and restore need the single save. Insert
    // a new writer where the rows it needs exist.
    const std::pair<const char*, Writer> writers[] = {
        {"single save",
         [&](store::Db& db) {
             store::Transaction tx(db);
             const store::NewContact row{QStringLiteral("single@x.com"), QStringLiteral("c"),    QStringLiteral("u"),
                                         QStringLiteral("India"),        QStringLiteral("Pune"), day};
             // Returning here leaves the transaction uncommitted, so its destructor rolls the
             // insert back.
             if (Status s = store::insertContact(db, row); !s)
                 return s;
             return tx.commit();
         }},
        {"import save (a stored address and a repeat skipped)",
         [&](store::Db& db) {
             // Five rows go in and three are written: KEPT matches a stored address and I1 repeats
             // the first row, both without regard to case.
             const auto out = import::ImportSaver(db, day).save(
                 rows({"i1@x.com", "KEPT@x.com", "i2@x.com", "I1@X.COM", "i3@x.com"}));
             EXPECT_EQ(out.written, 3);
             return out.failed ? Status(Error{0, out.error}) : Status();
         }},
        {"import save, group refused and written row by row up to the failing row",
         [&](store::Db& db) {
             // The engine refuses one address; the rows before it are kept.
             test::must(
                 db.exec(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON EntryMaster"
                                        " WHEN NEW.EmailID = 'bad@x.com' BEGIN SELECT RAISE(ABORT, 'no'); END")));
             // The bad address makes the group fail as a whole, and the rows are then tried
             // singly: r1 and r2 are kept, bad stops the run, and r3 is not reached, which gives 2
             // written.
             const auto out =
                 import::ImportSaver(db, day).save(rows({"r1@x.com", "r2@x.com", "bad@x.com", "r3@x.com"}));
             // Dropped before the checks, so the trigger is gone for the writers that follow.
             test::must(db.exec(QStringLiteral("DROP TRIGGER refuse")));
             EXPECT_TRUE(out.failed);
             EXPECT_EQ(out.written, 2);
             // The failure was expected and has been checked, so success is returned; passing it
             // on would end the loop below.
             return Status();
         }},
        {"outcome writer (delivered and refused)",
         [&](store::Db& db) {
             return store::takeInOutcomes(
                 db, {{1, true, day, QStringLiteral("i1@x.com"), QStringLiteral("S"), std::nullopt},
                      {2, false, day, QStringLiteral("i2@x.com"), QString(), std::nullopt}});
         }},
        {"single send's outcome",
         [&](store::Db& db) { return store::writeDelivered(db, QStringLiteral("r1@x.com"), {}, day); }},
        {"set aside", [&](store::Db& db) { return store::setAside(db, QStringLiteral("single@x.com"), day); }},
        {"restore", [&](store::Db& db) { return store::restoreAddress(db, QStringLiteral("single@x.com")); }},
        {"clear status of a category",
         [&](store::Db& db) { return store::clearSendStatus(db, store::ClearScope::Category, QStringLiteral("c")); }},
        {"duplicate sweep", [&](store::Db& db) { return store::sweepDuplicates(db); }},
        {"clear all sent",
         [&](store::Db& db) { return store::clearSendStatus(db, store::ClearScope::AllSent, QString()); }},
        {"delete", [&](store::Db& db) { return store::deleteAddress(db, QStringLiteral("twice@x.com")); }},
    };
    for (const auto& [name, write] : writers) {
        const QString before = t.value(QStringLiteral("SELECT addresses || '/' || sent FROM EntryTotals"));
        // A failing writer stops the test, because the writers after it would work on rows that
        // are not there.
        ASSERT_TRUE(write(db())) << name;
        const QString count = t.value(QStringLiteral("SELECT (SELECT COUNT(EmailID) FROM EntryMaster) || '/' ||"
                                                     " (SELECT COUNT(status) FROM EntryMaster WHERE status = 'SEND')"));
        // Guards against an empty pass: if a writer touched no counted row, the old totals would
        // still match and the next check would show nothing.
        EXPECT_NE(count, before) << name << ": the writer changed nothing to count";
        EXPECT_EQ(t.value(QStringLiteral("SELECT addresses || '/' || sent FROM EntryTotals")), count) << name;
    }
}

// A database of an earlier version: its extra indexes and triggers go at the
// next start, and the totals it kept stay.
TEST_F(Store, StartDropsIndexesAndTriggerOfEarlierVersions)
{
    t.addContact(QStringLiteral("a@x.com"), QStringLiteral("u"), QStringLiteral("c"), QStringLiteral("SEND"));
    test::must(db().exec(QStringLiteral("CREATE INDEX ix_entry_category ON EntryMaster(Category)")));
    test::must(db().exec(QStringLiteral("CREATE INDEX ix_entry_status_user ON EntryMaster(status, User, Category)")));
    // The two triggers add to the totals blindly, so if they stayed in place beside this version's
    // own counting, a change would be counted twice.
    test::must(db().exec(QStringLiteral("CREATE TRIGGER trg_totals_insert AFTER INSERT ON EntryMaster BEGIN"
                                        " UPDATE EntryTotals SET addresses = addresses + 1 WHERE id = 1; END")));
    test::must(db().exec(QStringLiteral("CREATE TRIGGER trg_totals_update AFTER UPDATE OF status ON EntryMaster BEGIN"
                                        " UPDATE EntryTotals SET sent = sent + 1 WHERE id = 1; END")));
    ASSERT_TRUE(store::ensureSchema(db()));
    EXPECT_EQ(t.value(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name IN"
                                     " ('ix_entry_category', 'ix_entry_status_user', 'trg_totals_insert',"
                                     " 'trg_totals_update')")),
              QStringLiteral("0"));
    // One sent contact was added before the old triggers existed, and its count must come through
    // the start unchanged.
    EXPECT_EQ(t.value(QStringLiteral("SELECT addresses || '/' || sent FROM EntryTotals")), QStringLiteral("1/1"));
    // A send is counted once, by the trigger of this version alone.
    t.addContact(QStringLiteral("b@x.com"), QStringLiteral("u"));
    test::must(db().exec(QStringLiteral("UPDATE EntryMaster SET status = 'SEND' WHERE EmailID = 'b@x.com'")));
    // One more address and one more send take 1/1 to 2/2. With the two old triggers still there it
    // would read 3/3.
    EXPECT_EQ(t.value(QStringLiteral("SELECT addresses || '/' || sent FROM EntryTotals")), QStringLiteral("2/2"));
    // Every index left on the table is one the schema makes.
    EXPECT_EQ(t.value(QStringLiteral("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master"
                                     " WHERE type = 'index' AND tbl_name = 'EntryMaster' ORDER BY name)")),
              QStringLiteral(
                  "ix_entry_email ix_entry_inbox_names ix_entry_removed_names ix_entry_sdate_user ix_entry_sent_names"
                  " ix_entry_summary ix_entry_user_mdate"));
}

TEST_F(Store, PrinterTableIsCreatedOnceAndStaysEmpty)
{
    store::createPrinterTable(db());
    store::createPrinterTable(db()); // the second call fails quietly
    EXPECT_EQ(t.value(QStringLiteral("SELECT count(*) FROM Printer")), QStringLiteral("0"));
}

TEST_F(Store, TransactionRollsBackUnlessCommitted)
{
    {
        // The block ends without a commit, so the destructor undoes the insert and the count is
        // back at 0.
        store::Transaction tx(db());
        test::must(db().exec(QStringLiteral("INSERT INTO template (mtemplate) VALUES ('t')")));
    }
    EXPECT_EQ(t.value(QStringLiteral("SELECT count(*) FROM template")), QStringLiteral("0"));
}

TEST_F(Store, AnotherConnectionSharesTheFileAndAWriterIsWaitedFor)
{
    auto other = db().openAnother();
    ASSERT_TRUE(other) << other.error().message.toStdString();
    // The insert after this begin takes the write lock and holds it until the commit in the thread
    // below.
    test::must((*other)->begin());
    test::must((*other)->exec(QStringLiteral("INSERT INTO template (mtemplate) VALUES ('from the other')")));
    EXPECT_EQ(t.value(QStringLiteral("SELECT count(*) FROM template")), QStringLiteral("0")) << "not before its commit";
    // The commit needs a thread of its own because the insert below blocks this one. The pause
    // gives that insert time to meet the lock while it is still held.
    std::thread committer([&other] {
        QThread::msleep(200);
        test::must((*other)->commit());
    });
    // The other connection holds the write lock: this change waits for it
    // instead of failing as busy.
    const Status here = db().exec(QStringLiteral("INSERT INTO template (mtemplate) VALUES ('from here')"));
    committer.join();
    // The result is checked after the join: leaving the test with a thread still joinable would
    // end the whole program.
    EXPECT_TRUE(here.ok()) << here.error().message.toStdString();
    // One row from each connection: the insert here neither failed nor hid the other's commit.
    EXPECT_EQ(t.value(QStringLiteral("SELECT count(*) FROM template")), QStringLiteral("2"));
}

TEST_F(Store, AConnectionOpenedWhileAnotherClosesWaitsForIt)
{
    // A connection that closes after reading much tries to copy the log back
    // into the file and, as others still read, gives up; for that moment the
    // file is marked for a writer, and a connection opened meanwhile must wait.
    test::must(db().exec(QStringLiteral("CREATE TABLE bulk (b BLOB)")));
    {
        // One transaction around all inserts puts about 16 MB (4000 rows of 4000 bytes) into the
        // log with a single commit.
        store::Transaction tx(db());
        for (int i = 0; i < 4000; ++i)
            test::must(db().exec(QStringLiteral("INSERT INTO bulk VALUES (randomblob(4000))")));
        test::must(tx.commit());
    }
    // Whether the open meets the close is a matter of timing, so the attempt is repeated to make
    // an overlap likely.
    for (int round = 0; round < 10; ++round) {
        auto reader = db().openAnother();
        ASSERT_TRUE(reader) << reader.error().message.toStdString();
        ASSERT_TRUE((*reader)->getValue(QStringLiteral("SELECT sum(length(b)) FROM bulk")));
        std::atomic<bool> closing{false};
        std::thread closer([&] {
            // Set just before the connection is closed, so the main thread goes on as the close
            // begins.
            closing = true;
            reader->reset();
        });
        // Spins instead of sleeping, since a sleep could outlast the short moment that the test
        // wants to hit.
        while (!closing) { }
        auto opened = db().openAnother();
        // Joined before the assertion, which may leave the function: the thread must have ended by
        // then, and it still uses the reader.
        closer.join();
        ASSERT_TRUE(opened) << "round " << round << ": " << opened.error().message.toStdString();
    }
}

TEST_F(Store, LookupsByAddressUseAnIndex)
{
    const QString plan = t.value(QStringLiteral("EXPLAIN QUERY PLAN SELECT EmailID FROM EntryMaster WHERE EmailID = ?"),
                                 {QStringLiteral("a")});
    // getValue reads the first column; read the whole plan instead.
    QString detail;
    test::must(db().forEach(QStringLiteral("EXPLAIN QUERY PLAN SELECT EmailID FROM EntryMaster WHERE EmailID = ?"),
                            {QStringLiteral("a")}, [&](const store::RowView& r) {
                                // The readable description of a plan step is in the last column;
                                // the ones before it are numbers.
                                detail += r.text(r.columnCount() - 1);
                                return true;
                            }));
    // A plain scan of the table is described without the word INDEX. The value from getValue
    // serves just as extra text in the failure message.
    EXPECT_TRUE(detail.contains(QStringLiteral("INDEX"))) << detail.toStdString() << plan.toStdString();
}

struct PasswordCase {
    const char* stored;
    const char* typed;
    bool accepted;
};

TEST(PasswordHash, StoredHashesAreSaltedAndVerified)
{
    const QString h1 = store::hashPassword(QStringLiteral("pässword'"));
    const QString h2 = store::hashPassword(QStringLiteral("pässword'"));
    // The same password hashed twice gives different texts because of the salt, so stored hashes
    // cannot be compared with each other; verifyPassword has to be used.
    EXPECT_NE(h1, h2);
    EXPECT_FALSE(h1.contains(QStringLiteral("pässword")));
    EXPECT_TRUE(store::verifyPassword(QStringLiteral("pässword'"), h1));
    // Unlike addresses, passwords are case-sensitive, in letters outside ASCII as well as within
    // it.
    EXPECT_FALSE(store::verifyPassword(QStringLiteral("Pässword'"), h1));
    EXPECT_FALSE(store::verifyPassword(QString(), h1));
    // An empty stored password means "no password".
    EXPECT_TRUE(store::verifyPassword(QString(), QString()));
    // No password is not a wildcard: an empty stored text accepts an empty entry and refuses other
    // input.
    EXPECT_FALSE(store::verifyPassword(QStringLiteral("x"), QString()));
    // A stored text that is not one of our hashes never matches, not even itself.
    EXPECT_FALSE(store::verifyPassword(QStringLiteral("plain"), QStringLiteral("plain")));
}

} // namespace

namespace {

// The history of an address reads back whatever case it was logged in, in the
// order of the attempts; old rows go, recent ones stay.
// A database made before profiles had a pace gets the columns at start,
// once, with its rows kept; a later start changes nothing.
TEST_F(Store, OlderUserTableGetsThePaceColumns)
{
    // Returns the names of the user table's columns that begin with pace, joined in table order,
    // or empty text if there are none. In table_info the second column, index 1, holds the name.
    const auto columns = [this] {
        QStringList pace;
        test::must(db().forEach(QStringLiteral("PRAGMA table_info(user)"), {}, [&](const store::RowView& row) {
            if (row.text(1).startsWith(QStringLiteral("pace")))
                pace << row.text(1);
            return true;
        }));
        return pace.join(QLatin1Char(','));
    };
    // Checks the new table first, so that the same text after the upgrade means an old table ends
    // up like a new one.
    ASSERT_EQ(columns(), QStringLiteral("pacepermin,paceperhour"));
    // The table as older versions made it, with its rows.
    test::must(db().exec(QStringLiteral("ALTER TABLE user RENAME TO user_now")));
    test::must(db().exec(QStringLiteral("CREATE TABLE user (username TEXT COLLATE NOCASE, pw TEXT, mailserver TEXT,"
                                        " useremail TEXT, password TEXT, port TEXT, fromemail TEXT,"
                                        " mtxtsendlimit TEXT)")));
    // The columns are named so that the pace columns are left out and the values land in the right
    // places whatever their order in the renamed table.
    test::must(db().exec(QStringLiteral("INSERT INTO user SELECT username, pw, mailserver, useremail, password, port,"
                                        " fromemail, mtxtsendlimit FROM user_now")));
    test::must(db().exec(QStringLiteral("DROP TABLE user_now")));
    ASSERT_EQ(columns(), QString());
    // The first start adds the columns and the second must notice them, as SQLite refuses to add a
    // column that already exists.
    for (int start = 0; start < 2; ++start) {
        test::must(store::ensureSchema(db()));
        EXPECT_EQ(columns(), QStringLiteral("pacepermin,paceperhour"));
    }
    // COALESCE tells the two empty cases apart: a kept row without a pace gives the text null,
    // while a lost row would give empty text.
    EXPECT_EQ(*db().getValue(QStringLiteral("SELECT COALESCE(pacepermin, 'null') FROM user WHERE username = 'Admin'")),
              QStringLiteral("null"));
}

TEST(SendLog, HistoryLookupAndPruning)
{
    TestDb t;
    store::Db& db = t.db();
    // A fixed moment in UTC makes the ages of the rows, and with them the pruning, independent of
    // the day and place of the run.
    const QDateTime now(QDate(2026, 12, 1), QTime(12, 0), QTimeZone::utc());
    const store::SendLogEntry rows[] = {
        {now.addDays(-200), QStringLiteral("Admin"), QStringLiteral("a@example.com"),
         QString::fromLatin1(store::SendLogOutcome::Sent), 250, QStringLiteral("OK"),
         QStringLiteral("old.1@example.org"), QStringLiteral("run-1")},
        {now.addSecs(-60), QStringLiteral("Admin"), QStringLiteral("A@EXAMPLE.COM"),
         QString::fromLatin1(store::SendLogOutcome::Refused), 550, QStringLiteral("no such user"),
         QStringLiteral("new.2@example.org"), QStringLiteral("run-2")},
        {now, QString(), QStringLiteral("b@example.com"), QString::fromLatin1(store::SendLogOutcome::Bounced), 0,
         QStringLiteral("5.1.1"), QString(), QString()},
    };
    for (const auto& row : rows)
        ASSERT_TRUE(store::appendSendLog(db, row));

    // The two rows were logged in different case and the query uses a third spelling; both must be
    // found.
    auto history = store::sendLogOf(db, QStringLiteral("a@Example.com"));
    ASSERT_TRUE(history);
    ASSERT_EQ(history->size(), 2u);
    // Index 0 is the row of 200 days ago, so the oldest attempt comes first. The comparison also
    // shows that the time survives being stored.
    EXPECT_EQ((*history)[0].at, rows[0].at);
    EXPECT_EQ((*history)[1].outcome, QLatin1String(store::SendLogOutcome::Refused));
    EXPECT_EQ((*history)[1].code, 550);

    auto byId = store::sendLogByMessageId(db, QStringLiteral("new.2@example.org"));
    ASSERT_TRUE(byId);
    ASSERT_TRUE(byId->has_value());
    EXPECT_EQ((*byId)->address, QStringLiteral("A@EXAMPLE.COM"));
    // An unknown message id is a success with nothing in it, so callers have to test both the
    // result and the optional inside.
    auto none = store::sendLogByMessageId(db, QStringLiteral("missing@example.org"));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());

    auto pruned = store::pruneSendLog(db, now, 180);
    ASSERT_TRUE(pruned);
    // Counting 180 days back from 1 December 2026 gives 4 June. The first row is of 15 May and
    // goes; the other two are a minute old or new and stay.
    EXPECT_EQ(*pruned, 1);
    EXPECT_EQ(store::sendLogOf(db, QStringLiteral("a@example.com"))->size(), 1u);
}

// A send log made before tests were told apart gets the kind column at start,
// its rows kept as messages to their contacts; a test row is no send of its
// address and no failure of a run.
TEST(SendLog, OlderTableGetsTheKindAndTestsAreNoSends)
{
    TestDb t;
    store::Db& db = t.db();
    // Rebuilds the log without the kind column and puts in a row of that time, to be upgraded by
    // the starts below.
    test::must(db.exec(QStringLiteral("DROP TABLE SendLog")));
    test::must(db.exec(QStringLiteral("CREATE TABLE SendLog (id INTEGER PRIMARY KEY, at TEXT NOT NULL, user TEXT,"
                                      " EmailID TEXT COLLATE NOCASE, outcome TEXT NOT NULL, code INTEGER, reply TEXT,"
                                      " messageId TEXT, runId TEXT)")));
    test::must(db.exec(QStringLiteral("INSERT INTO SendLog (at, EmailID, outcome) VALUES"
                                      " ('2026-12-01T10:00:00.000Z', 'old@example.com', 'sent')")));
    for (int start = 0; start < 2; ++start)
        test::must(store::ensureSchema(db));
    const QDateTime now(QDate(2026, 12, 1), QTime(12, 0), QTimeZone::utc());
    store::SendLogEntry tested{now, QStringLiteral("Admin"), QStringLiteral("me@example.com"),
                               QLatin1String(store::SendLogOutcome::Sent)};
    // Set separately, as the initialiser stops at the outcome. The copy made next takes the kind
    // along, so both rows are tests.
    tested.kind = QLatin1String(store::SendLogKind::Test);
    store::SendLogEntry failed = tested;
    failed.outcome = QLatin1String(store::SendLogOutcome::Refused);
    for (const store::SendLogEntry& row : {tested, failed})
        ASSERT_TRUE(store::appendSendLog(db, row));

    // The fallback is the opposite of what is expected, here and in the next check, so a failed
    // query cannot pass for the right answer.
    EXPECT_TRUE(store::wasMailed(db, QStringLiteral("old@example.com")).valueOr(false));
    EXPECT_FALSE(store::wasMailed(db, QStringLiteral("me@example.com")).valueOr(true));
    // The span reaches a day to either side of the refused row, so the row is left out for its
    // kind and not for its time.
    const auto failures = store::sendLogFailures(db, {{}, now.addDays(-1), now.addDays(1)});
    ASSERT_TRUE(failures.ok());
    EXPECT_TRUE(failures->empty());
    const auto history = store::sendLogOf(db, QStringLiteral("me@example.com"));
    ASSERT_TRUE(history.ok());
    // The history of an address does show tests, unlike the two queries above, and marks them in
    // the shown text.
    ASSERT_EQ(history->size(), 2u);
    EXPECT_EQ(store::shownOutcome(history->at(0)), QStringLiteral("sent (test)"));
    // The row from before the kind existed reads as a plain send, with no test mark.
    EXPECT_EQ(store::shownOutcome(store::sendLogOf(db, QStringLiteral("old@example.com"))->at(0)),
              QStringLiteral("sent"));
}

} // namespace
