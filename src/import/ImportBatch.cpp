/*
 * Sifts the addresses of one import in stages: add() counts each offer, drops refused and repeated
 * ones, and parks the rest until flush() asks the lookup about the whole group and moves the
 * unknown ones to the kept list. The take calls empty that list, but the seen set lasts until
 * clear(), so an address handed out earlier still blocks its repeats. Between calls, offered
 * equals invalid, repeated, existing and kept plus the rows still waiting.
 */
#include "import/ImportBatch.h"

#include <QHash>

#include <algorithm>
#include <utility>

namespace sollerin::import {

ImportBatch::ImportBatch(ExistingAddressLookup& lookup, RejectTest rejects, std::size_t batchSize)
    : lookup_(lookup), rejects_(std::move(rejects)), batchSize_(batchSize == 0 ? 1 : batchSize)
{
    waiting_.reserve(batchSize_);
}

bool ImportBatch::add(ReadRow row)
{
    ++counts_.offered;
    if (rejects_(row.address)) {
        ++counts_.invalid;
        return true;
    }
    if (!seen_.insert(row.address)) {
        ++counts_.repeated;
        return true;
    }
    // The row waits before the table test runs, so after a failure the caller retries flush();
    // offering the same row again would count it as repeated.
    waiting_.push_back(std::move(row));
    if (waiting_.size() >= batchSize_)
        return flush();
    return true;
}

bool ImportBatch::flush()
{
    if (waiting_.empty())
        return true;
    std::vector<QString> addresses;
    addresses.reserve(waiting_.size());
    for (const ReadRow& row : waiting_)
        addresses.push_back(row.address);
    ExistingResult answer = lookup_.existing(std::span<const QString>(addresses));
    // An answer of another length cannot be paired with the rows, so it fails too, with counts and
    // waiting rows still untouched.
    if (answer.failed || answer.exists.size() != waiting_.size()) {
        error_ = answer.failed ? answer.error
                               : QStringLiteral("The address lookup answered for %1 of %2 addresses.")
                                     .arg(answer.exists.size())
                                     .arg(waiting_.size());
        if (error_.isEmpty())
            error_ = QStringLiteral("The address lookup failed.");
        return false;
    }
    error_.clear();
    for (std::size_t i = 0; i < waiting_.size(); ++i) {
        if (answer.exists[i]) {
            ++counts_.existing;
        } else {
            ++counts_.kept;
            kept_.push_back(std::move(waiting_[i]));
        }
    }
    waiting_.clear();
    return true;
}

std::vector<QString> ImportBatch::takeKept()
{
    std::vector<QString> out;
    out.reserve(kept_.size());
    for (ReadRow& row : kept_)
        out.push_back(std::move(row.address));
    kept_.clear();
    return out;
}

std::vector<ReadRow> ImportBatch::takeKeptRows()
{
    std::vector<ReadRow> out;
    out.swap(kept_);
    return out;
}

bool ImportBatch::SeenSet::insert(const QString& address)
{
    const std::size_t h = qHash(address, std::size_t(0x9E3779B97F4A7C15ull));
    // The top four bits pick the shard and the low bits the slot.
    Shard& shard = shards_[h >> (sizeof(std::size_t) * 8 - kShardBits)];
    // Keeps a slot free so that the probe below ends: with 1024 slots the 769th text (3076 > 3072)
    // doubles them.
    if ((shard.texts.size() + 1) * 4 > shard.slots.size() * 3)
        grow(shard);
    const std::size_t mask = shard.slots.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        Slot& slot = shard.slots[i];
        if (slot.position == 0) {
            shard.texts.push_back(address);
            slot = {h, static_cast<std::uint32_t>(shard.texts.size())};
            return true;
        }
        if (slot.hash == h && shard.texts[slot.position - 1] == address)
            return false;
    }
}

void ImportBatch::SeenSet::grow(Shard& shard)
{
    // Doubling from 1024 keeps the size a power of two, which the masks rely on.
    std::vector<Slot> bigger(std::max<std::size_t>(1024, shard.slots.size() * 2));
    const std::size_t mask = bigger.size() - 1;
    for (const Slot& slot : shard.slots) {
        if (slot.position == 0)
            continue;
        std::size_t i = slot.hash & mask;
        while (bigger[i].position != 0)
            i = (i + 1) & mask;
        bigger[i] = slot;
    }
    shard.slots.swap(bigger);
}

void ImportBatch::SeenSet::clear()
{
    for (Shard& shard : shards_) {
        shard.slots.clear();
        shard.texts.clear();
    }
}

void ImportBatch::clear()
{
    seen_.clear();
    waiting_.clear();
    kept_.clear();
    counts_ = {};
    error_.clear();
}

} // namespace sollerin::import
