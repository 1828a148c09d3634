#pragma once
// Many addresses at once in the contact table, as an import checks and
// writes them: which of them the table already holds (letter case ignored),
// a few hundred addresses per query, and the new rows, many to a statement.

#include "store/ContactValues.h"
#include "store/Db.h"

#include <span>
#include <vector>

namespace sollerin::store {

struct ContactRow {
    QString email;
    QString user;
    QString country;
    QString city;
    QString category;
    PersonFields person; // what the file told of the person; empty when it did not
};

// Addresses bound into one statement; stays below the engine's limit of 999.
inline constexpr std::size_t kAddressesPerQuery = 500;

// For each address, whether the table holds it; same order and size.
[[nodiscard]] Result<std::vector<bool>> storedAddresses(Db& db, std::span<const QString> addresses);

// Writes the rows in order, not set aside, entered on `today` (as stored),
// with their person fields in the same statements, and adds the names of
// their custom fields to those listed; runs inside the caller's transaction.
[[nodiscard]] Status insertContactRows(Db& db, const QString& today, std::span<const ContactRow* const> rows);

} // namespace sollerin::store
