#pragma once
// Tables, indexes and the summary view of the contact database.

#include "store/Db.h"

namespace sollerin::store {

// Creates whatever of the tables, indexes and the summary view is missing.
Status ensureSchema(Db& db);

// Adds rows just inserted into EntryMaster to the whole-table totals: those
// with an address, and of them those marked sent. Inserts are not counted by
// trigger; call once per saved group, in the transaction of the inserts.
[[nodiscard]] Status addToTotals(Db& db, qint64 addresses, qint64 sent);

// Counts the totals afresh from the table (for rows written by other means).
[[nodiscard]] Status recountTotals(Db& db);

// Creates the Printer table when the file lacks it; an error (it exists) is ignored.
void createPrinterTable(Db& db);

// A new database: the schema and the "Admin" account with the given stored password.
Status initialiseNewDatabase(Db& db, const QString& adminPasswordHash);

} // namespace sollerin::store
