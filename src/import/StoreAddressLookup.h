#pragma once
// The contact table as the import sees it: which of many addresses it already
// holds, letter case ignored, answered a few hundred addresses per query.

#include "import/ImportBatch.h"
#include "rules/AddressList.h"
#include "store/Db.h"

namespace sollerin::import {

class StoreAddressLookup final : public ExistingAddressLookup {
public:
    explicit StoreAddressLookup(store::Db& db) : db_(db) { }
    ExistingResult existing(std::span<const QString> addresses) override;

private:
    store::Db& db_;
};

using rules::addressKey;

} // namespace sollerin::import
