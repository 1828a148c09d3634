#include "store/ContactValues.h"

#include "store/AddressSpellings.h"

namespace sollerin::store {

Result<std::optional<ContactValues>> loadContactValues(Db& db, const QString& email, const QString& user)
{
    const Result<QStringList> spellings = storedSpellings(db, email);
    if (!spellings)
        return spellings.error();
    std::optional<ContactValues> found;
    const QString sql = user.isEmpty() ? QStringLiteral("SELECT EmailID, Category, country, city FROM EntryMaster"
                                                        " WHERE EmailID = ? LIMIT 1")
                                       : QStringLiteral("SELECT EmailID, Category, country, city FROM EntryMaster"
                                                        " WHERE EmailID = ? AND User = ? LIMIT 1");
    for (const QString& spelling : *spellings) {
        const Params params = user.isEmpty() ? Params{spelling} : Params{spelling, user};
        Status s = db.forEach(sql, params, [&found](const RowView& row) {
            ContactValues values;
            values.email = row.text(0);
            values.category = row.text(1);
            values.country = row.text(2);
            values.city = row.text(3);
            found = std::move(values);
            return false;
        });
        if (!s)
            return s.error();
        if (found)
            break;
    }
    return found;
}

Result<QStringList> customFieldNames(Db&)
{
    return QStringList{};
}

} // namespace sollerin::store
