#include "import/StoreAddressLookup.h"

#include "store/AddressSpellings.h"

#include <QSet>

namespace sollerin::import {

using rules::addressKey;

namespace {

// One statement text for every query, so the prepared statement is reused; a
// short last group repeats its first address in the free places.
const QString& inQuery()
{
    static const QString sql = [] {
        QByteArray text("SELECT EmailID FROM EntryMaster WHERE EmailID IN (?");
        for (std::size_t i = 1; i < StoreAddressLookup::kPerQuery; ++i)
            text.append(",?");
        text.append(')');
        return QString::fromLatin1(text);
    }();
    return sql;
}

} // namespace

ExistingResult StoreAddressLookup::existing(std::span<const QString> addresses)
{
    ExistingResult result;
    result.exists.assign(addresses.size(), false);
    for (std::size_t start = 0; start < addresses.size(); start += kPerQuery) {
        const std::size_t count = std::min(kPerQuery, addresses.size() - start);
        store::Params params;
        params.reserve(kPerQuery);
        for (std::size_t i = start; i < start + count; ++i)
            params.emplace_back(addresses[i]);
        while (params.size() < kPerQuery)
            params.emplace_back(addresses[start]);
        QSet<QString> found;
        const Status s = db_.forEach(inQuery(), params, [&found](const store::RowView& row) {
            found.insert(addressKey(row.text(0)));
            return true;
        });
        if (!s) {
            result.failed = true;
            result.error = s.error().message;
            result.exists.clear();
            return result;
        }
        for (std::size_t i = start; i < start + count; ++i) {
            const QString& address = addresses[i];
            result.exists[i] = !found.isEmpty() && found.contains(addressKey(address));
            // The column folds ASCII letters only: an address with others may
            // be stored in another letter case, found by its key.
            if (!result.exists[i] && !rules::isAscii(address)) {
                const Result<QStringList> spellings = store::storedSpellings(db_, address);
                if (!spellings) {
                    result.failed = true;
                    result.error = spellings.error().message;
                    result.exists.clear();
                    return result;
                }
                result.exists[i] = !spellings->isEmpty();
            }
        }
    }
    return result;
}

} // namespace sollerin::import
