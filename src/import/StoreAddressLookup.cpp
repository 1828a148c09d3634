#include "import/StoreAddressLookup.h"

#include "store/ContactImport.h"

namespace sollerin::import {

ExistingResult StoreAddressLookup::existing(std::span<const QString> addresses)
{
    ExistingResult result;
    Result<std::vector<bool>> stored = store::storedAddresses(db_, addresses);
    if (!stored) {
        result.failed = true;
        result.error = stored.error().message;
        return result;
    }
    result.exists = std::move(*stored);
    return result;
}

} // namespace sollerin::import
