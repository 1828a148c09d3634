#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace sollerin::import {

// An address that passed the tests, with the cells of its record when the
// file's other columns are read too (empty otherwise).
struct ReadRow {
    QString address;
    QStringList record;
};

// Answer of ExistingAddressLookup::existing: one flag per address asked about.
struct ExistingResult {
    std::vector<bool> exists; // same order and size as the batch
    bool failed = false;
    QString error; // description of the failure when failed
};

// Tells which addresses the contact table already holds, comparing without
// regard to letter case. Asked for many addresses at once so that an import
// costs one query per batch instead of one per line.
class ExistingAddressLookup {
public:
    virtual ~ExistingAddressLookup() = default;
    virtual ExistingResult existing(std::span<const QString> addresses) = 0;
};

// Decides, for the addresses of one import in file order, which become rows of
// the review list. An address is dropped when
//   1. the reject test (the address rule) refuses it,
//   2. it equals, letter case counting, an address this import already kept,
//   3. the contact table already holds it in any letter case.
// Kept addresses come out in file order. The table test is put off until a
// batch is full (or flush() is called); since reading changes nothing in the
// table, the outcome is the same as testing each address as it arrives. An
// address repeating one that waits for the table test is dropped at once: the
// table's answer would be the same for both, and the earlier one wins either way.
class ImportBatch {
public:
    using RejectTest = std::function<bool(const QString& address)>; // true = refuse
    static constexpr std::size_t kDefaultBatchSize = 2000;

    struct Counts {
        qint64 offered = 0;
        qint64 invalid = 0; // refused by the address rule
        qint64 repeated = 0; // equal to an earlier address of this import
        qint64 existing = 0; // already in the contact table
        qint64 kept = 0;
    };

    ImportBatch(ExistingAddressLookup& lookup, RejectTest rejects, std::size_t batchSize = kDefaultBatchSize);

    // Offers the next normalised address. Runs the table test when the batch is
    // full; answers false when that test failed (see error()). The waiting
    // addresses then stay waiting, so flush() can be tried again.
    bool add(const QString& address) { return add(ReadRow{address, {}}); }
    // The same with the record the address came from, kept beside it.
    bool add(ReadRow row);

    // Runs the table test for every waiting address now.
    bool flush();

    // Addresses kept since the last call, in file order.
    std::vector<QString> takeKept();
    // The same with their records.
    std::vector<ReadRow> takeKeptRows();

    std::size_t waitingCount() const { return waiting_.size(); }
    const Counts& counts() const { return counts_; }
    const QString& error() const { return error_; }

    // Forgets everything: the start of another import.
    void clear();

private:
    // The addresses kept or waiting, letter case counting: open addressing over
    // (hash, position) slots, split into shards by hash so that growing never
    // stops the import for long and probing rarely touches the texts.
    class SeenSet {
    public:
        bool insert(const QString& address); // false when already there
        void clear();

    private:
        struct Slot {
            std::size_t hash = 0;
            std::uint32_t position = 0; // 1-based into texts, 0 = free
        };
        struct Shard {
            std::vector<Slot> slots;
            std::vector<QString> texts;
        };
        static constexpr int kShardBits = 4;
        static void grow(Shard& shard);
        std::array<Shard, 1 << kShardBits> shards_;
    };

    ExistingAddressLookup& lookup_;
    RejectTest rejects_;
    std::size_t batchSize_;
    SeenSet seen_;
    std::vector<ReadRow> waiting_; // passed tests 1 and 2, table test pending
    std::vector<ReadRow> kept_;
    Counts counts_;
    QString error_;
};

} // namespace sollerin::import
