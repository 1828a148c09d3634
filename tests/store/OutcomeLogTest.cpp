// The outcome log beside the database: what survives a torn or damaged
// record and a full disk, and that every record is taken in exactly once.

#include "store/OutcomeLog.h"
#include "store/Schema.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QSet>
#include <QtEndian>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace sollerin;
using test::TestDb;

namespace {

store::LoggedOutcome outcome(const char* address, bool delivered = true)
{
    return {0, delivered, QDate(2026, 12, 16), QString::fromLatin1(address), QStringLiteral("Sender")};
}

QString statusOf(TestDb& t, const char* address)
{
    return t.value(QStringLiteral("SELECT COALESCE(status, '') || '/' || COALESCE(RemoveItem, '') FROM EntryMaster"
                                  " WHERE EmailID = ?"),
                   {QString::fromLatin1(address)});
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Records read back in order, sealed: the file shows no address; a torn last
// record, or a changed byte, ends what is read, and what comes before holds.
TEST(OutcomeLog, RecordsAreSealedAndATornOrDamagedTailEndsThem)
{
    TestDb t;
    const QString log = store::OutcomeLog::pathFor(t.path());
    qint64 end = 0;
    {
        auto opened = store::OutcomeLog::open(t.db(), t.path());
        ASSERT_TRUE(opened);
        for (const char* a : {"one@example.net", "two@example.net", "three@example.net"}) {
            store::LoggedOutcome o = outcome(a, a[1] != 'w');
            ASSERT_TRUE((*opened)->append(o));
        }
        EXPECT_EQ((*opened)->lastSeq(), 3u);
        EXPECT_EQ(test::modeOf(log), 0600u);
        end = (*opened)->endOfRecords();
    }
    // The records, without the zeros laid out after them.
    const QByteArray laidOut = bytesOf(log);
    EXPECT_EQ(laidOut.mid(end), QByteArray(laidOut.size() - end, '\0'));
    const QByteArray whole = laidOut.left(end);
    EXPECT_FALSE(laidOut.contains("example.net"));
    EXPECT_FALSE(whole.contains("Sender"));

    struct Case {
        const char* name;
        QByteArray bytes;
        int whole;
    };
    QByteArray flipped = whole;
    flipped[whole.size() / 2] = char(flipped[whole.size() / 2] ^ 0x20);
    const Case cases[] = {
        {"intact", whole, 3},
        {"intact, zeros after it", laidOut, 3},
        {"last record torn", whole.left(whole.size() - 5), 2},
        {"a byte changed in the second record", flipped, 1},
        {"empty", QByteArray(), 0},
    };
    for (const Case& c : cases) {
        writeBytes(log, c.bytes);
        auto opened = store::OutcomeLog::open(t.db(), t.path());
        ASSERT_TRUE(opened) << c.name;
        auto records = (*opened)->readAll();
        ASSERT_TRUE(records) << c.name;
        ASSERT_EQ(int(records->size()), c.whole) << c.name;
        if (c.whole > 0) {
            EXPECT_EQ(records->front().address, QStringLiteral("one@example.net"));
            EXPECT_EQ(records->front().seq, 1u);
            EXPECT_EQ(records->front().day, QDate(2026, 12, 16));
        }
        if (c.whole > 1) {
            EXPECT_FALSE((*records)[1].delivered);
        }
        // New records follow the whole ones left in the file.
        EXPECT_EQ((*opened)->lastSeq(), quint64(c.whole)) << c.name;
    }
}

// Every record has a nonce of its own, also past the first few hundred (the
// nonces are drawn in batches): one used twice under the log's key would
// give away both records. All of them read back.
TEST(OutcomeLog, NoNonceIsUsedTwice)
{
    TestDb t;
    constexpr int kRecords = 600;
    qint64 end = 0;
    {
        auto opened = store::OutcomeLog::open(t.db(), t.path());
        ASSERT_TRUE(opened);
        for (int i = 0; i < kRecords; ++i) {
            const QByteArray address = "a" + QByteArray::number(i) + "@example.net";
            store::LoggedOutcome o = outcome(address.constData());
            ASSERT_TRUE((*opened)->append(o));
        }
        end = (*opened)->endOfRecords();
    }
    // A record: magic (4 bytes), number (8), nonce (12), length (4), sealed text, tag (16).
    const QByteArray bytes = bytesOf(store::OutcomeLog::pathFor(t.path())).left(end);
    QSet<QByteArray> nonces;
    qsizetype at = 0;
    while (at + 28 <= bytes.size()) {
        nonces.insert(bytes.mid(at + 12, 12));
        const auto length = qFromLittleEndian<quint32>(bytes.constData() + at + 24);
        at += 28 + qsizetype(length) + 16;
    }
    EXPECT_EQ(at, bytes.size());
    EXPECT_EQ(nonces.size(), kRecords);
    auto opened = store::OutcomeLog::open(t.db(), t.path());
    ASSERT_TRUE(opened);
    auto records = (*opened)->readAll();
    ASSERT_TRUE(records);
    ASSERT_EQ(int(records->size()), kRecords);
    EXPECT_EQ(records->back().address, QStringLiteral("a599@example.net"));
    EXPECT_EQ(records->back().seq, quint64(kRecords));
}

// At start the records the table has not taken in are written, once: a
// record read again after the operator changed the row does not undo it.
TEST(OutcomeLog, StartTakesInEachRecordOnce)
{
    TestDb t;
    for (const char* a : {"one@example.net", "two@example.net", "three@example.net"})
        t.addContact(QString::fromLatin1(a), QStringLiteral("Admin"));
    const QString log = store::OutcomeLog::pathFor(t.path());
    QByteArray written;
    {
        auto opened = store::OutcomeLog::open(t.db(), t.path());
        ASSERT_TRUE(opened);
        store::LoggedOutcome first = outcome("one@example.net");
        ASSERT_TRUE((*opened)->append(first));
        // The first outcome was taken in before the program ended.
        ASSERT_TRUE(store::takeInOutcomes(t.db(), {first}));
        store::LoggedOutcome second = outcome("two@example.net", false);
        ASSERT_TRUE((*opened)->append(second));
        written = bytesOf(log);
    }
    // The operator cleared the first address after it was taken in.
    ASSERT_TRUE(t.db().exec(QStringLiteral("UPDATE EntryMaster SET status = NULL WHERE EmailID = 'one@example.net'")));

    ASSERT_TRUE(store::completeLoggedOutcomes(t.db(), t.path()));
    EXPECT_EQ(statusOf(t, "one@example.net"), QStringLiteral("/N"));
    EXPECT_EQ(statusOf(t, "two@example.net"), QStringLiteral("SEND/F"));
    EXPECT_EQ(statusOf(t, "three@example.net"), QStringLiteral("/N"));
    EXPECT_EQ(bytesOf(log).size(), 0);

    // The same records again (the log could not be emptied): nothing changes.
    ASSERT_TRUE(t.db().exec(QStringLiteral("UPDATE EntryMaster SET RemoveItem = 'N', status = NULL"
                                           " WHERE EmailID = 'two@example.net'")));
    writeBytes(log, written);
    ASSERT_TRUE(store::completeLoggedOutcomes(t.db(), t.path()));
    EXPECT_EQ(statusOf(t, "two@example.net"), QStringLiteral("/N"));
}

// What the next start makes of messages noted as going: the last one noted
// with no outcome of its address after it is possibly sent; an outcome after
// it, or a later message noted, settles it. While it is open the log is not
// emptied.
TEST(OutcomeLog, EveryMessageNotedAsGoingWithoutOutcomeIsPossiblySent)
{
    enum class Step {
        Going,
        Outcome,
        Settled
    }; // noted as going; its outcome; ended without one (not taken)
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, Step>> records;
        std::vector<const char*> uncertain; // in the order of their names
    };
    const char* one = "one@example.net";
    const char* two = "two@example.net";
    const char* three = "three@example.net";
    const Case cases[] = {
        {"noted, no outcome", {{one, Step::Outcome}, {two, Step::Going}}, {two}},
        {"noted, then its outcome", {{one, Step::Going}, {one, Step::Outcome}}, {}},
        {"noted, not taken, then the next noted",
         {{one, Step::Going}, {one, Step::Settled}, {two, Step::Going}},
         {two}},
        {"noted, another's outcome after it", {{two, Step::Going}, {one, Step::Outcome}}, {two}},
        // Over several connections several messages go at once: each without its outcome may have gone.
        {"three going at once", {{one, Step::Going}, {two, Step::Going}, {three, Step::Going}}, {one, three, two}},
        {"three going, one answered",
         {{one, Step::Going}, {two, Step::Going}, {three, Step::Going}, {two, Step::Outcome}},
         {one, three}},
        {"two going, one answered before the third went",
         {{one, Step::Going}, {two, Step::Going}, {one, Step::Outcome}, {three, Step::Going}},
         {three, two}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDb t;
        for (const char* a : {one, two, three})
            t.addContact(QString::fromLatin1(a), QStringLiteral("Admin"));
        {
            auto opened = store::OutcomeLog::open(t.db(), t.path());
            ASSERT_TRUE(opened);
            for (const auto& [address, step] : c.records) {
                if (step == Step::Going) {
                    ASSERT_TRUE((*opened)->noteGoing(QString::fromLatin1(address), QDate(2026, 12, 16)));
                } else if (step == Step::Settled) {
                    (*opened)->settleGoing(QString::fromLatin1(address));
                } else {
                    store::LoggedOutcome o = outcome(address);
                    ASSERT_TRUE((*opened)->append(o));
                }
            }
            const qint64 size = bytesOf(store::OutcomeLog::pathFor(t.path())).size();
            ASSERT_TRUE((*opened)->clear());
            if (!c.uncertain.empty()) {
                EXPECT_EQ(bytesOf(store::OutcomeLog::pathFor(t.path())).size(), size)
                    << "the log was emptied while a message noted as going had no outcome";
            }
        }
        ASSERT_TRUE(store::completeLoggedOutcomes(t.db(), t.path()));
        QStringList uncertain;
        ASSERT_TRUE(t.db().forEach(QStringLiteral("SELECT EmailID FROM UncertainSend ORDER BY EmailID"), {},
                                   [&](const store::RowView& row) {
                                       uncertain << row.text(0);
                                       return true;
                                   }));
        QStringList expected;
        for (const char* a : c.uncertain)
            expected << QString::fromLatin1(a);
        EXPECT_EQ(uncertain, expected);
        for (const char* a : c.uncertain)
            EXPECT_EQ(statusOf(t, a), QStringLiteral("/N")) << "possibly sent stays pending";
    }
}

// A log beside a database that never made one is not ours: it is left alone.
TEST(OutcomeLog, ALogOfAnotherDatabaseIsLeftAlone)
{
    TestDb t;
    const QString log = store::OutcomeLog::pathFor(t.path());
    writeBytes(log, QByteArray("SOL1 not ours"));
    EXPECT_FALSE(store::completeLoggedOutcomes(t.db(), t.path()));
    EXPECT_EQ(bytesOf(log), QByteArray("SOL1 not ours"));
}

// A full disk: the record that did not fit leaves nothing behind, so the
// records written once there is room again are read after the earlier ones.
TEST(OutcomeLog, AFullDiskLeavesNoTornRecord)
{
    test::SmallDisk disk("2m");
    if (!disk.mounted())
        GTEST_SKIP() << test::SmallDisk::kNotPermitted;
    const QString path = disk.filePath(QStringLiteral("Brimtack.mdb"));
    {
        auto made = db::SqlCipherDb::open(path, TestDb::key(), db::SqlCipherDb::OpenMode::CreateIfMissing);
        ASSERT_TRUE(made);
        ASSERT_TRUE(store::ensureSchema(**made));
        auto opened = store::OutcomeLog::open(**made, path);
        ASSERT_TRUE(opened);
        store::LoggedOutcome first = outcome("one@example.net");
        ASSERT_TRUE((*opened)->append(first));
        disk.fill();
        // The room laid out ahead still takes records: the disk refuses
        // the first that needs more.
        quint64 kept = 1;
        bool refused = false;
        for (int i = 0; i < 100000 && !refused; ++i) {
            store::LoggedOutcome more = outcome("more@example.net");
            refused = !(*opened)->append(more);
            kept += refused ? 0 : 1;
        }
        ASSERT_TRUE(refused) << "the disk never filled";
        EXPECT_EQ((*opened)->lastSeq(), kept);
        ASSERT_TRUE(QFile::remove(disk.filePath(QStringLiteral("filler"))));
        store::LoggedOutcome last = outcome("last@example.net");
        ASSERT_TRUE((*opened)->append(last));
        auto records = (*opened)->readAll();
        ASSERT_TRUE(records);
        ASSERT_EQ(records->size(), kept + 1);
        EXPECT_EQ(records->back().address, QStringLiteral("last@example.net"));
        EXPECT_EQ(records->back().seq, kept + 1);
    }
}

} // namespace
