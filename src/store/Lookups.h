#pragma once
// The lists that fill the selection boxes: every distinct value once, in the
// order the grouped query returns them.

#include "store/Db.h"

#include <QStringList>

namespace sollerin::store {

enum class Lookup {
    Category,
    User,
    Country,
    City,
    Template,
    LoginUser
};

QString lookupQuery(Lookup which);
Result<QStringList> loadLookup(Db& db, Lookup which);

} // namespace sollerin::store
