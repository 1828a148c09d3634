#include "import/ImportBatch.h"

#include <utility>

namespace sollerin::import {

ImportBatch::ImportBatch(ExistingAddressLookup& lookup, RejectTest rejects, std::size_t batchSize)
    : lookup_(lookup)
    , rejects_(std::move(rejects))
    , batchSize_(batchSize == 0 ? 1 : batchSize)
{
    waiting_.reserve(batchSize_);
}

bool ImportBatch::add(const QString& address)
{
    ++counts_.offered;
    if (rejects_(address)) {
        ++counts_.invalid;
        return true;
    }
    if (seen_.contains(address)) {
        ++counts_.repeated;
        return true;
    }
    seen_.insert(address);
    waiting_.push_back(address);
    if (waiting_.size() >= batchSize_)
        return flush();
    return true;
}

bool ImportBatch::flush()
{
    if (waiting_.empty())
        return true;
    ExistingResult answer = lookup_.existing(std::span<const QString>(waiting_));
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
    out.swap(kept_);
    return out;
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
