#pragma once
// Writes reviewed import rows into the contact table. An address the table
// already holds (letter case ignored) is skipped, and so is a row repeating an
// address written earlier in the same save. Rows are written a group at a
// time in one transaction; when a group fails, it is written again row by row
// so that every row before the failing one is kept and the failing row is known.

#include "import/StoreAddressLookup.h"
#include "store/ContactImport.h"

#include <QDate>

#include <span>

namespace sollerin::import {

using store::ContactRow;

struct SaveOutcome {
    std::size_t done = 0; // rows handled from the start of the group (written or skipped)
    qint64 written = 0;
    qint64 skipped = 0;
    bool failed = false; // rows[done] could not be written
    QString error; // the database's description of the failure
};

class ImportSaver {
public:
    ImportSaver(store::Db& db, const QDate& today) : db_(db), lookup_(db), today_(store::dateToDb(today)) { }

    SaveOutcome save(std::span<const ContactRow* const> rows);
    SaveOutcome save(std::span<const ContactRow> rows);

private:
    bool groupInTransaction(std::span<const ContactRow* const> rows, SaveOutcome& out);
    SaveOutcome rowByRow(std::span<const ContactRow* const> rows);
    // One row and its place in the totals, in a transaction of its own.
    Status insertCounted(const ContactRow& row);

    store::Db& db_;
    StoreAddressLookup lookup_;
    QString today_; // as stored: every row of a save has the same
};

} // namespace sollerin::import
