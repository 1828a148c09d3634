#pragma once
// Tables, indexes and the summary view of the contact database.

#include "store/Db.h"

namespace sollerin::store {

// Creates whatever of the tables, indexes and the summary view is missing.
Status ensureSchema(Db& db);

// Creates the Printer table when the file lacks it; an error (it exists) is ignored.
void createPrinterTable(Db& db);

// A new database: the schema and the "Admin" account with the given stored password.
Status initialiseNewDatabase(Db& db, const QString& adminPasswordHash);

} // namespace sollerin::store
