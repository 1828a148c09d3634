// The database file itself: damage found before anything is written, copies
// kept with the engine's online backup, and files readable by their owner only.
#include "db/BackupFolder.h"
#include "db/DatabaseLock.h"
#include "db/DatabaseStart.h"
#include "support/AnotherReader.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace sollerin;
using db::SqlCipherDb;
using test::TestDb;

namespace {

// Enough rows to spread the table over a few hundred pages.
void fill(TestDb& t, int rows)
{
    test::must(t.db().begin());
    for (int i = 0; i < rows; ++i)
        t.addContact(QStringLiteral("person%1@example.net").arg(i), QStringLiteral("Admin"));
    test::must(t.db().commit());
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A file as an earlier version made it: the engine's own page size (1 KiB).
::testing::AssertionResult makeFormerFile(const QString& path)
{
    QProcess shell;
    shell.start(QStringLiteral("sqlcipher"), {path});
    if (!shell.waitForStarted())
        return ::testing::AssertionFailure() << "the sqlcipher shell is needed";
    shell.write(QStringLiteral("PRAGMA key='%1';\nCREATE TABLE t (a);\nINSERT INTO t VALUES ('before');\n")
                    .arg(TestDb::key())
                    .toUtf8());
    shell.closeWriteChannel();
    if (!shell.waitForFinished() || shell.exitCode() != 0)
        return ::testing::AssertionFailure() << "the sqlcipher shell failed";
    return ::testing::AssertionSuccess();
}

TEST(DatabaseFile, DamageInTheMiddleIsFoundByTheStartCheckNotByOpening)
{
    TestDb t;
    fill(t, 3000);
    const QString path = t.path();
    EXPECT_TRUE(t.db().quickCheck());
    t.db().close();
    test::damageMiddle(path);

    // Opening reads only the first page: the damage goes unnoticed there.
    auto opened = SqlCipherDb::open(path, TestDb::key());
    ASSERT_TRUE(opened) << opened.error().message.toStdString();
    const Status check = (*opened)->quickCheck();
    ASSERT_FALSE(check);
    EXPECT_TRUE(check.error().is(ErrorKind::Engine, db::kDamagedFile));
    EXPECT_TRUE(check.error().message.contains(QStringLiteral("is damaged"))) << check.error().message.toStdString();
    EXPECT_TRUE(check.error().message.contains(path));
    (*opened)->close();

    const QByteArray before = bytesOf(path);
    auto started = db::openForStart(path, TestDb::key(), db::QuickCheck::Now);
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().is(ErrorKind::Engine, db::kDamagedFile));
    EXPECT_EQ(bytesOf(path), before) << "nothing is written into a damaged file";
}

TEST(DatabaseFile, AnEmptyFileIsRefusedAndKeptWhenSetAside)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Brimtack.mdb"));
    ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly));
    auto started = db::openForStart(path, TestDb::key(), db::QuickCheck::Now);
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().is(ErrorKind::Engine, db::kDamagedFile));
    EXPECT_TRUE(started.error().message.contains(QStringLiteral("empty"))) << started.error().message.toStdString();
    EXPECT_EQ(QFileInfo(path).size(), 0) << "the engine would have made it an empty database";

    // Its log file goes along: left beside a new database, it would be read into it.
    QFile log(path + QStringLiteral("-wal"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("left over");
    log.close();
    auto aside = db::setAside(path);
    ASSERT_TRUE(aside) << aside.error().message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
    EXPECT_TRUE(QFileInfo(*aside).isFile());
    EXPECT_EQ(bytesOf(*aside + QStringLiteral("-wal")), QByteArray("left over"));
}

// The line in plain words after an error at the start follows what the error
// is, not its number alone: the engine, the system and the mail transport
// give the same numbers other meanings.
TEST(DatabaseFile, TheStartExplainsAnErrorByItsKindAndNumber)
{
    const QString path = QStringLiteral("/data/office/Brimtack.mdb");
    const QString settings = QStringLiteral("/data/office/settings.ini");
    struct Case {
        Error error;
        const char* plain; // nullptr: the error stands as it is
    };
    const Case cases[] = {
        {Error::engine(db::kDiskFull, QStringLiteral("database or disk is full")), "The disk of the folder"},
        {Error::system(EACCES, QStringLiteral("The outcome log: Permission denied")), nullptr},
        {Error::transport(13, QStringLiteral("Weird server reply")), nullptr},
        {Error::program(QStringLiteral("Sollerin's own"), 13), nullptr},
        {Error::system(ENOSPC, QStringLiteral("The outcome log: No space left on device")), "The disk of the folder"},
        {Error::engine(ENOSPC, QStringLiteral("notice")), nullptr},
        {Error::engine(db::kCannotOpen, QStringLiteral("unable to open database file")), "cannot be opened"},
        {Error::system(db::kCannotOpen, QStringLiteral("Bad address")), nullptr},
        {Error::engine(db::kReadOnly, QStringLiteral("attempt to write a readonly database")), "may not write"},
        {Error::system(db::kReadOnly, QStringLiteral("Exec format error")), nullptr},
        {Error::engine(db::kDiskError, QStringLiteral("disk I/O error")), "could not read or write"},
        {Error::system(db::kDiskError, QStringLiteral("No child processes")), nullptr},
        {Error::engine(db::kNotADatabase, QStringLiteral("file is not a database")), "database password setting"},
        {Error::system(db::kNotADatabase, QStringLiteral("Text file busy")), nullptr},
    };
    for (const Case& c : cases) {
        const Error explained = db::explainedForStart(c.error, path, settings);
        SCOPED_TRACE(c.error.numbered().toStdString());
        EXPECT_EQ(explained.code, c.error.code);
        EXPECT_EQ(explained.kind, c.error.kind);
        if (!c.plain) {
            EXPECT_EQ(explained.message, c.error.message);
            continue;
        }
        const QString expected = c.error.message + QLatin1Char('\n');
        EXPECT_TRUE(explained.message.startsWith(expected)) << explained.message.toStdString();
        EXPECT_TRUE(explained.message.contains(QLatin1String(c.plain))) << explained.message.toStdString();
        EXPECT_TRUE(explained.message.contains(QStringLiteral("/data/office"))) << explained.message.toStdString();
    }
}

TEST(DatabaseFile, NewFilesAreReadableByTheirOwnerOnly)
{
    const mode_t previous = ::umask(022); // the usual mask, which leaves new files readable by everyone
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Brimtack.mdb"));
    {
        auto lock = db::DatabaseLock::take(path);
        ASSERT_TRUE(lock);
        auto db = SqlCipherDb::open(path, TestDb::key(), SqlCipherDb::OpenMode::CreateIfMissing);
        ASSERT_TRUE(db) << db.error().message.toStdString();
        test::must((*db)->exec(QStringLiteral("CREATE TABLE t (a)")));
        for (const QString& file : QStringList{path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm"),
                                               path + QStringLiteral(".lock")})
            EXPECT_EQ(test::modeOf(file), 0600u) << file.toStdString();
        auto copy = (*db)->keepBackup(QStringLiteral("import"));
        ASSERT_TRUE(copy) << copy.error().message.toStdString();
        EXPECT_EQ(test::modeOf(*copy), 0600u);
        EXPECT_EQ(test::modeOf(db::BackupFolder(path).path()), 0700u);
    }
    ::umask(previous);
}

// Files made by earlier versions hold pages of 1 KiB, new files of 4 KiB;
// nothing on the disk says which before the key is applied. Both open, take
// changes and are copied, also when the file's length fits either size.
TEST(DatabaseFile, FilesOfTheFormerPageSizeStillOpen)
{
    QTemporaryDir dir;
    const QString made = dir.filePath(QStringLiteral("made.mdb"));
    auto fresh = SqlCipherDb::open(made, TestDb::key(), SqlCipherDb::OpenMode::CreateIfMissing);
    ASSERT_TRUE(fresh) << fresh.error().message.toStdString();
    EXPECT_EQ((*fresh)->pageSize(), 4096);
    fresh = Error{};

    const QString former = dir.filePath(QStringLiteral("former.mdb"));
    ASSERT_TRUE(makeFormerFile(former));
    {
        auto db = SqlCipherDb::open(former, TestDb::key());
        ASSERT_TRUE(db) << db.error().message.toStdString();
        EXPECT_EQ((*db)->pageSize(), 1024);
        // Grown to a length that is a whole number of 4 KiB pages too.
        for (int i = 0; i < 16 && QFileInfo(former).size() % 4096 != 0; ++i) {
            test::must((*db)->exec(QStringLiteral("INSERT INTO t VALUES (zeroblob(1000))")));
            test::must((*db)->exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
        }
        ASSERT_EQ(QFileInfo(former).size() % 4096, 0);
        // A change still only in the log, as a program that was killed leaves it.
        test::must((*db)->exec(QStringLiteral("PRAGMA wal_autocheckpoint=0")));
        test::must((*db)->exec(QStringLiteral("INSERT INTO t VALUES ('in the log')")));
        for (const char* suffix : {"", "-wal"})
            ASSERT_TRUE(QFile::copy(former + QLatin1String(suffix),
                                    dir.filePath(QStringLiteral("killed.mdb")) + QLatin1String(suffix)));
    }
    {
        // Read first with the new page size, the log is left as it is for the right one.
        const QString killed = dir.filePath(QStringLiteral("killed.mdb"));
        const QByteArray before = bytesOf(killed);
        auto db = SqlCipherDb::open(killed, TestDb::key());
        ASSERT_TRUE(db) << db.error().message.toStdString();
        EXPECT_EQ((*db)->pageSize(), 1024);
        EXPECT_EQ(*(*db)->getValue(QStringLiteral("SELECT count(*) FROM t WHERE a = 'in the log'")),
                  QStringLiteral("1"));
        EXPECT_TRUE((*db)->quickCheck());
        EXPECT_EQ(bytesOf(killed), before);
    }
    // Under another name, so nothing is known of it yet.
    const QString renamed = dir.filePath(QStringLiteral("renamed.mdb"));
    ASSERT_TRUE(QFile::rename(former, renamed));
    EXPECT_FALSE(SqlCipherDb::open(renamed, QStringLiteral("qtrvk82")));
    auto db = SqlCipherDb::open(renamed, TestDb::key());
    ASSERT_TRUE(db) << db.error().message.toStdString();
    EXPECT_EQ((*db)->pageSize(), 1024);
    test::must((*db)->exec(QStringLiteral("INSERT INTO t VALUES ('after')")));
    // The page-by-page copy (another connection is changing the file) keeps its page size.
    auto other = (*db)->openAnother();
    ASSERT_TRUE(other) << other.error().message.toStdString();
    test::must((*other)->begin());
    test::must((*other)->exec(QStringLiteral("INSERT INTO t VALUES ('uncommitted')")));
    auto copy = (*db)->keepBackup(QStringLiteral("import"));
    test::must((*other)->rollback());
    ASSERT_TRUE(copy) << copy.error().message.toStdString();
    auto opened = SqlCipherDb::open(*copy, TestDb::key());
    ASSERT_TRUE(opened) << opened.error().message.toStdString();
    EXPECT_EQ((*opened)->pageSize(), 1024);
    EXPECT_EQ(*(*opened)->getValue(QStringLiteral("SELECT group_concat(a) FROM t WHERE a <> zeroblob(1000)")),
              QStringLiteral("before,in the log,after"));
}

TEST(Backups, ACopyHoldsTheCommittedStateEncryptedWithTheSameKey)
{
    // Alone, the file's own bytes are copied; with another connection in the
    // middle of a change, the copy goes page by page.
    for (const bool changing : {false, true}) {
        SCOPED_TRACE(changing ? "another connection is changing" : "alone");
        TestDb t;
        // Committed, and still only in the log file: a copy of the file alone would miss it.
        t.addContact(QStringLiteral("kept@x.com"), QStringLiteral("Admin"));
        ASSERT_TRUE(QFileInfo(t.path() + QStringLiteral("-wal")).size() > 0);
        auto other = t.db().openAnother();
        ASSERT_TRUE(other);
        if (changing) {
            // The copy holds the state before the change.
            test::must((*other)->begin());
            test::must(
                (*other)->exec(QStringLiteral("INSERT INTO EntryMaster (EmailID) VALUES ('uncommitted@x.com')")));
        }

        auto copy = t.db().keepBackup(QStringLiteral("import"));
        if (changing) {
            test::must((*other)->rollback());
        }
        ASSERT_TRUE(copy) << copy.error().message.toStdString();
        EXPECT_TRUE(copy->endsWith(QStringLiteral("-import.mdb"))) << copy->toStdString();
        EXPECT_EQ(QFileInfo(*copy).absolutePath(), QDir(t.folder()).filePath(QStringLiteral("backups")));
        const QByteArray bytes = bytesOf(*copy);
        EXPECT_FALSE(bytes.startsWith("SQLite format 3"));
        EXPECT_FALSE(bytes.contains("kept@x.com"));
        if (!changing) {
            EXPECT_TRUE(bytes == bytesOf(t.path())) << "the file's own bytes";
        }

        EXPECT_FALSE(SqlCipherDb::open(*copy, QStringLiteral("qtrvk82")));
        auto opened = SqlCipherDb::open(*copy, TestDb::key());
        ASSERT_TRUE(opened) << opened.error().message.toStdString();
        EXPECT_EQ(*(*opened)->getValue(QStringLiteral("SELECT group_concat(EmailID) FROM EntryMaster")),
                  QStringLiteral("kept@x.com"));
        EXPECT_EQ(*(*opened)->getValue(QStringLiteral("SELECT username FROM user")), QStringLiteral("Admin"));
        EXPECT_TRUE((*opened)->quickCheck());
        // The database goes on taking changes after the copy.
        test::must((*other)->exec(QStringLiteral("INSERT INTO EntryMaster (EmailID) VALUES ('after@x.com')")));
        EXPECT_EQ(t.value(QStringLiteral("SELECT count(*) FROM EntryMaster")), QStringLiteral("2"));
    }
}

TEST(Backups, AFileOfSmallPagesIsCopiedToItsLastByte)
{
    // Its length need not be a whole number of the disk's blocks, which the
    // copy's writes past the system's cache are made of.
    QTemporaryDir dir;
    const QString former = dir.filePath(QStringLiteral("former.mdb"));
    ASSERT_TRUE(makeFormerFile(former));
    auto db = SqlCipherDb::open(former, TestDb::key());
    ASSERT_TRUE(db) << db.error().message.toStdString();
    test::must((*db)->exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
    ASSERT_NE(QFileInfo(former).size() % 4096, 0);
    auto copy = (*db)->keepBackup(QStringLiteral("import"));
    ASSERT_TRUE(copy) << copy.error().message.toStdString();
    EXPECT_TRUE(bytesOf(*copy) == bytesOf(former));
    auto opened = SqlCipherDb::open(*copy, TestDb::key());
    ASSERT_TRUE(opened) << opened.error().message.toStdString();
    EXPECT_EQ(*(*opened)->getValue(QStringLiteral("SELECT a FROM t")), QStringLiteral("before"));
}

TEST(Backups, TheNewestSevenAreKeptAndOtherFilesLeftAlone)
{
    TestDb t;
    const QString folder = db::BackupFolder(t.path()).path();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QStringList foreign = {QStringLiteral("notes.txt"), QStringLiteral("Brimtack-by-hand.mdb")};
    for (const QString& name : foreign)
        ASSERT_TRUE(QFile(QDir(folder).filePath(name)).open(QIODevice::WriteOnly));
    // Unfinished copies: one left by a program killed two days ago goes, one
    // perhaps being made now stays.
    const QString killed = QDir(folder).filePath(QStringLiteral("Brimtack-20200101-101010-import.mdb.partial"));
    const QString making = QDir(folder).filePath(QStringLiteral("Brimtack-20200101-101011-import.mdb.partial"));
    for (const QString& partial : {killed, making}) {
        QFile file(partial);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        if (partial == killed) {
            ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
        }
    }

    QStringList made;
    for (int i = 0; i < 9; ++i) {
        t.addContact(QStringLiteral("a%1@x.com").arg(i), QStringLiteral("Admin"));
        auto copy = t.db().keepBackup(i % 2 ? QStringLiteral("import") : QStringLiteral("clear-status"));
        ASSERT_TRUE(copy) << copy.error().message.toStdString();
        made << *copy;
    }
    // Several fall within one second: the order is still the order they were made in.
    EXPECT_EQ(test::backupsOf(t.path()).join(QLatin1Char('\n')).toStdString(),
              made.mid(2).join(QLatin1Char('\n')).toStdString());
    auto newest = SqlCipherDb::open(made.back(), TestDb::key());
    ASSERT_TRUE(newest);
    EXPECT_EQ(*(*newest)->getValue(QStringLiteral("SELECT count(*) FROM EntryMaster")), QStringLiteral("9"));
    for (const QString& name : foreign)
        EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(name))) << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(killed));
    EXPECT_TRUE(QFileInfo::exists(making));
}

TEST(Backups, TheDailyCopyIsMadeOnceADay)
{
    TestDb t;
    // Left by a program killed while copying: no copy, so not the day's.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    const QString folder = db::BackupFolder(t.path()).path();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile(QDir(folder).filePath(QStringLiteral("Brimtack-%1-000000-daily.mdb.partial").arg(today)))
                    .open(QIODevice::WriteOnly));
    auto first = t.db().keepDailyBackup();
    ASSERT_TRUE(first) << first.error().message.toStdString();
    EXPECT_TRUE(first->endsWith(QStringLiteral("-daily.mdb")));
    auto again = t.db().keepDailyBackup();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isEmpty());

    // Made yesterday: today still wants its own.
    const QString yesterday = QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyyMMdd"));
    const QString older = QString(*first).replace(QStringLiteral("-") + today + QStringLiteral("-"),
                                                  QStringLiteral("-") + yesterday + QStringLiteral("-"));
    ASSERT_TRUE(QFile::rename(*first, older));
    auto next = t.db().keepDailyBackup();
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->isEmpty());
    EXPECT_EQ(test::backupsOf(t.path()).join(QLatin1Char('\n')).toStdString(),
              (QStringList{older, *next}).join(QLatin1Char('\n')).toStdString());
}

TEST(Backups, AFailedCopyLeavesNoFileAndNamesTheFolder)
{
    struct Case {
        const char* fault;
        bool fullDisk; // else a plain file stands where the folder goes
    };
    for (const Case c : {Case{"a file in the folder's place", false}, Case{"a full disk", true}}) {
        TestDb t;
        fill(t, 3000); // well over 64 KiB
        const QString folder = db::BackupFolder(t.path()).path();
        std::unique_ptr<test::SmallDisk> disk;
        if (c.fullDisk) {
            disk = std::make_unique<test::SmallDisk>(folder, "64k");
            if (!disk->mounted())
                GTEST_SKIP() << test::SmallDisk::kNotPermitted;
        } else {
            test::blockBackups(t.path());
        }
        auto copy = t.db().keepBackup(QStringLiteral("import"));
        ASSERT_FALSE(copy) << c.fault;
        EXPECT_TRUE(copy.error().message.contains(QStringLiteral("No copy of the database could be kept")))
            << copy.error().message.toStdString();
        EXPECT_TRUE(copy.error().message.contains(folder)) << copy.error().message.toStdString();
        if (c.fullDisk) {
            EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList()) << "the unfinished copy is removed";
        }
        EXPECT_EQ(t.value(QStringLiteral("SELECT count(*) FROM EntryMaster")), QStringLiteral("3000")) << c.fault;
    }
}

} // namespace

// Another program reading the file (the sqlcipher shell) while the program
// holds it open finds the program's lock after every operation that opens,
// copies or syncs the file beside the engine, and leaves the log files of
// the open connections alone: the next write lands in the file.
TEST(AnotherProgram, ReadingTheFileLeavesTheOpenConnectionsWhole)
{
    // Each operation may leave a further connection open through the reading.
    using Kept = std::unique_ptr<store::Db>;
    const auto another = [](TestDb& t) {
        auto other = t.db().openAnother();
        EXPECT_TRUE(other) << other.error().message.toStdString();
        return other ? std::move(*other) : Kept();
    };
    const std::pair<const char*, std::function<Kept(TestDb&)>> operations[] = {
        {"nothing", [](TestDb&) { return Kept(); }},
        {"a further connection, kept open",
         [&another](TestDb& t) {
             Kept kept = another(t);
             if (kept)
                 test::must(kept->exec(QStringLiteral("INSERT INTO EntryMaster (EmailID) VALUES ('other@x.com')")));
             return kept;
         }},
        {"further connections, closed again",
         [&another](TestDb& t) {
             for (int i = 0; i < 2; ++i) {
                 if (Kept other = another(t)) {
                     EXPECT_EQ(other->getValue(QStringLiteral("SELECT username FROM user")).valueOr({}),
                               QStringLiteral("Admin"));
                 }
             }
             return Kept();
         }},
        {"a connection of its own, checking the file",
         [](TestDb& t) {
             auto own = SqlCipherDb::open(t.path(), TestDb::key());
             EXPECT_TRUE(own && (*own)->quickCheck());
             return Kept();
         }},
        {"the key worked out for the file",
         [](TestDb& t) {
             EXPECT_FALSE(SqlCipherDb::derivedKeyFor(t.path(), TestDb::key()).isEmpty());
             return Kept();
         }},
        {"a copy of the file as it stands",
         [](TestDb& t) {
             auto copy = t.db().keepBackup(QStringLiteral("import"));
             EXPECT_TRUE(copy) << copy.error().message.toStdString();
             return Kept();
         }},
        {"a copy page by page beside another connection's change",
         [&another](TestDb& t) {
             Kept other = another(t);
             if (other)
                 test::must(other->begin());
             auto copy = t.db().keepBackup(QStringLiteral("clearing"));
             EXPECT_TRUE(copy) << copy.error().message.toStdString();
             if (other)
                 test::must(other->rollback());
             return other;
         }},
        {"commits left to the cache, then synced",
         [](TestDb& t) {
             test::must(t.db().deferDurability(true));
             t.addContact(QStringLiteral("deferred@x.com"), QStringLiteral("Admin"));
             test::must(t.db().deferDurability(false));
             return Kept();
         }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        TestDb t;
        const Kept kept = operation(t);
        EXPECT_TRUE(test::standsAnotherReader(t.db(), TestDb::key()));
    }
}

// The lock names the file, whatever name leads to it: a folder whose
// database is a symbolic or a hard link to a held one is refused, as is a
// link to the folder. Neither taking nor giving back the lock drops the
// engine's own locks on the file.
TEST(DatabaseLock, HoldsTheFileWhateverNameLeadsToIt)
{
    TestDb t;
    QTemporaryDir links;
    const QString symbolic = links.filePath(QStringLiteral("symbolic/Brimtack.mdb"));
    const QString hard = links.filePath(QStringLiteral("hard/Brimtack.mdb"));
    const QString folderLink = links.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(symbolic).path()) && QDir().mkpath(QFileInfo(hard).path()));
    ASSERT_TRUE(QFile::link(t.path(), symbolic));
    ASSERT_EQ(::link(QFile::encodeName(t.path()).constData(), QFile::encodeName(hard).constData()), 0);
    ASSERT_TRUE(QFile::link(t.folder(), folderLink));
    const QString names[] = {t.path(), symbolic, hard, QDir(folderLink).filePath(QStringLiteral("Brimtack.mdb"))};

    for (const QString& holder : names) {
        SCOPED_TRACE(holder.toStdString());
        {
            auto lock = db::DatabaseLock::take(holder);
            ASSERT_TRUE(lock) << lock.error().message.toStdString();
            EXPECT_TRUE((*lock)->holdFile()) << "held by this lock already";
            for (const QString& other : names) {
                auto second = db::DatabaseLock::take(other);
                ASSERT_FALSE(second) << other.toStdString();
                EXPECT_TRUE(second.error().message.contains(QStringLiteral("is in use by")))
                    << second.error().message.toStdString();
            }
            EXPECT_TRUE(test::holdsEngineLock(t.path()));
        }
        EXPECT_TRUE(test::holdsEngineLock(t.path())) << "giving the lock back dropped the engine's";
    }
    EXPECT_TRUE(test::standsAnotherReader(t.db(), TestDb::key()));
}

// A database made after the lock was taken is held once it is there.
TEST(DatabaseLock, HoldsAFileMadeAfterItWasTaken)
{
    QTemporaryDir dir, other;
    const QString path = dir.filePath(QStringLiteral("Brimtack.mdb"));
    auto lock = db::DatabaseLock::take(path);
    ASSERT_TRUE(lock) << lock.error().message.toStdString();
    auto made = SqlCipherDb::open(path, TestDb::key(), SqlCipherDb::OpenMode::CreateIfMissing);
    ASSERT_TRUE(made) << made.error().message.toStdString();
    ASSERT_TRUE((*lock)->holdFile());
    const QString hard = other.filePath(QStringLiteral("Brimtack.mdb"));
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(hard).constData()), 0);
    auto second = db::DatabaseLock::take(hard);
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().message.contains(QStringLiteral("is in use by")));
    EXPECT_FALSE(QFileInfo::exists(hard + QStringLiteral(".lock"))) << "the refused lock's file stays behind";
}
