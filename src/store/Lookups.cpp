/*
 * Fills selection lists by running the query chosen for a Lookup and collecting its first column
 * as strings.
 */
#include "store/Lookups.h"

namespace sollerin::store {

QString lookupQuery(Lookup which)
{
    switch (which) {
    case Lookup::Category:
        // Category also drops empty text; the other queries drop only null, so an empty value can
        // appear in their lists.
        return QStringLiteral("select category from EntryMaster where ( category is not null  and category <>'') "
                              "group by category");
    case Lookup::User:
        return QStringLiteral("select distinct username from user where username is not null group by username");
    case Lookup::Country:
        return QStringLiteral("select distinct country from EntryMaster where country is not null group by country");
    case Lookup::City:
        return QStringLiteral("select distinct city from EntryMaster where city is not null group by city");
    case Lookup::Template:
        return QStringLiteral("select distinct mtemplate from template where mtemplate is not null group by mtemplate");
    case Lookup::LoginUser:
        return QStringLiteral("select username from user where username is not null group by username");
    }
    // Reached only by a value outside the enum, as the switch covers each enumerator.
    return {};
}

Result<QStringList> loadLookup(Db& db, Lookup which)
{
    QStringList values;
    Status s = db.forEach(lookupQuery(which), {}, [&](const RowView& row) {
        values << row.text(0);
        return true;
    });
    // Values read before the failure are dropped, so the caller gets a whole list or an error.
    if (!s)
        return s.error();
    return values;
}

} // namespace sollerin::store
