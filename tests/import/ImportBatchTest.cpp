/*
 * Checks that an ImportBatch keeps the same addresses, in the same order, as a plain loop that
 * decides one address at a time, whatever the batch size. An in-memory table answers the lookups,
 * records how it was asked and can be made to fail once. Addresses go in through add, a last flush
 * settles those still waiting, and takeKept hands over the results. A failed lookup and a cleared
 * batch have tests of their own.
 */
#include "import/ImportBatch.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>

#include <vector>

using namespace Qt::StringLiterals;

using namespace sollerin::import;

namespace {

// The contact table as the import sees it: addresses compared without regard
// to letter case.
class FakeTable : public ExistingAddressLookup {
public:
    explicit FakeTable(const QStringList& stored)
    {
        for (const QString& s : stored)
            lower_.insert(s.toLower());
    }
    ExistingResult existing(std::span<const QString> batch) override
    {
        // Counted before the failure branch, so a failed lookup counts as a call too.
        ++calls;
        largestBatch = std::max(largestBatch, batch.size());
        if (failNext) {
            // The failure is used up by one call, so trying the same batch again succeeds.
            failNext = false;
            return {{}, true, QStringLiteral("database is locked")};
        }
        ExistingResult r;
        // One answer per address in the order of the batch, so answers can be matched by index.
        for (const QString& a : batch)
            r.exists.push_back(lower_.contains(a.toLower()));
        return r;
    }
    bool has(const QString& a) const { return lower_.contains(a.toLower()); }

    int calls = 0;
    std::size_t largestBatch = 0;
    bool failNext = false;

private:
    QSet<QString> lower_;
};

// Stand-in for the address rule: refuse texts without "@" or with a space.
bool rejects(const QString& a)
{
    return !a.contains(u'@') || a.contains(u' ');
}

// Collects after each add as well as after the flush, since the add that fills a batch already
// makes the lookup and may release rows. The flush covers a last batch that is not full.
std::vector<QString> runBatch(FakeTable& table, const QStringList& input, std::size_t batchSize)
{
    ImportBatch batch(table, rejects, batchSize);
    std::vector<QString> kept;
    for (const QString& a : input) {
        EXPECT_TRUE(batch.add(a));
        for (QString& k : batch.takeKept())
            kept.push_back(std::move(k));
    }
    EXPECT_TRUE(batch.flush());
    for (QString& k : batch.takeKept())
        kept.push_back(std::move(k));
    EXPECT_EQ(batch.waitingCount(), 0u);
    return kept;
}

// The review list filled one address at a time: rule, then a scan of the rows
// already added (letter case counts), then one table lookup per address.
std::vector<QString> oneByOne(const FakeTable& table, const QStringList& input)
{
    std::vector<QString> rows;
    for (const QString& a : input) {
        if (rejects(a))
            continue;
        if (std::find(rows.begin(), rows.end(), a) != rows.end())
            continue;
        // A stored address never enters rows, so its repeat passes the scan above and is dropped
        // here again.
        if (table.has(a))
            continue;
        rows.push_back(a);
    }
    return rows;
}

struct Case {
    const char* name;
    QStringList stored;
    QStringList input;
    std::vector<QString> kept;
};

TEST(ImportBatch, KeepsWhatTheOneByOneFillWouldKeep)
{
    const std::vector<Case> cases = {
        {"same address twice is kept once",
         {},
         {u"a@x.com"_s, u"b@x.com"_s, u"a@x.com"_s},
         {u"a@x.com"_s, u"b@x.com"_s}},
        {"other letter case is another row",
         {},
         {u"a@x.com"_s, u"A@x.com"_s, u"a@X.COM"_s},
         {u"a@x.com"_s, u"A@x.com"_s, u"a@X.COM"_s}},
        {"stored in other letter case is skipped",
         {u"Known@Example.com"_s},
         {u"known@example.COM"_s, u"new@example.com"_s},
         {u"new@example.com"_s}},
        {"refused addresses are dropped", {}, {u"no-at-sign"_s, u"a b@x.com"_s, u"ok@x.com"_s}, {u"ok@x.com"_s}},
        {"repeat of a stored address is dropped both times",
         {u"s@x.com"_s},
         {u"s@x.com"_s, u"t@x.com"_s, u"s@x.com"_s},
         {u"t@x.com"_s}},
        {"CSV line taken whole", {u"a@x.com"_s}, {u"a@x.com,Bob"_s, u"a@x.com,Bob Smith"_s}, {u"a@x.com,Bob"_s}},
        {"nothing to import", {u"a@x.com"_s}, {u"a@x.com"_s, u"A@X.COM"_s}, {}},
    };
    for (const Case& c : cases) {
        // Size 1 looks up each address alone, 2 puts the repeat in a, b, a beyond the border of
        // the first batch, and 1000 is never reached, which leaves the lookup to the flush.
        for (std::size_t size : {std::size_t(1), std::size_t(2), std::size_t(1000)}) {
            SCOPED_TRACE(testing::Message() << c.name << ", batch of " << size);
            FakeTable table(c.stored);
            EXPECT_EQ(runBatch(table, c.input, size), c.kept);
            EXPECT_EQ(oneByOne(table, c.input), c.kept);
        }
    }
}

TEST(ImportBatch, LargeMixedListMatchesOneByOneAndAsksInBatches)
{
    QStringList stored;
    QStringList input;
    for (int i = 0; i < 20000; ++i) {
        const QString a = QStringLiteral("user%1@example.com").arg(i);
        if (i % 10 == 0)
            stored.append(a.toUpper()); // already in the table, other case
        if (i % 20 == 1)
            input.append(QStringLiteral("broken %1").arg(i));
        input.append(i % 7 == 0 ? a.toUpper() : a);
        if (i % 20 == 2)
            input.append(QStringLiteral("user%1@example.com").arg(i / 2)); // repeat of an earlier one
    }
    FakeTable table(stored);
    const std::vector<QString> kept = runBatch(table, input, 500);
    EXPECT_EQ(kept, oneByOne(table, input));
    EXPECT_LE(table.largestBatch, 500u);
    // At most 42 calls. The input has 20143 distinct valid texts, the 143 being repeats in another
    // letter case, which fill 40 batches of 500 and part of one more. The one-by-one loop uses
    // has, which counts no calls.
    EXPECT_LE(table.calls, 20000 / 500 + 2);

    ImportBatch counted(table, rejects, 500);
    for (const QString& a : input)
        counted.add(a);
    // Addresses still waiting have no outcome yet, so the four outcomes can add up to offered only
    // after this.
    counted.flush();
    const auto& n = counted.counts();
    EXPECT_EQ(n.offered, input.size());
    EXPECT_EQ(n.kept, static_cast<qint64>(kept.size()));
    EXPECT_EQ(n.invalid + n.repeated + n.existing + n.kept, n.offered);
}

TEST(ImportBatch, FailedLookupKeepsTheBatchWaitingForAnotherTry)
{
    FakeTable table({u"old@x.com"_s});
    ImportBatch batch(table, rejects, 3);
    EXPECT_TRUE(batch.add(u"a@x.com"_s));
    EXPECT_TRUE(batch.add(u"old@x.com"_s));
    table.failNext = true;
    // The third address fills the batch, so this add makes the lookup and reports its failure. The
    // address is not lost: it waits with the other two.
    EXPECT_FALSE(batch.add(u"b@x.com"_s));
    EXPECT_EQ(batch.error(), QStringLiteral("database is locked"));
    EXPECT_TRUE(batch.takeKept().empty());
    EXPECT_EQ(batch.waitingCount(), 3u);

    EXPECT_TRUE(batch.flush());
    EXPECT_TRUE(batch.error().isEmpty());
    EXPECT_EQ(batch.takeKept(), (std::vector<QString>{u"a@x.com"_s, u"b@x.com"_s}));
}

TEST(ImportBatch, ClearStartsAFreshImport)
{
    FakeTable table({});
    ImportBatch batch(table, rejects, 10);
    batch.add(u"a@x.com"_s);
    batch.flush();
    batch.clear();
    EXPECT_TRUE(batch.takeKept().empty());
    // Were the first import remembered, this address would be a repeat and would not be kept.
    batch.add(u"a@x.com"_s);
    batch.flush();
    EXPECT_EQ(batch.takeKept(), std::vector<QString>{u"a@x.com"_s});
    EXPECT_EQ(batch.counts().offered, 1);
}

} // namespace
