#pragma once
// The import without a window: reads one address file and saves what passes
// into the contact table, with the same address rule, the same repeat and
// stored-address tests and the same save as the import window.

#include "import/AddressColumns.h"
#include "rules/AddressRules.h"
#include "store/Db.h"

#include <QDate>
#include <QString>

class QTextStream;

namespace sollerin::import {

struct ImportOptions {
    QString file;
    QString user;
    QString category;
    QString country;
    QString city;
    rules::DomainRewrite domains; // from the installation's settings; empty: none
    QDate today; // the rows' date; invalid: the system's today
    ColumnRequest column; // of a file with several; not given: found
    QString map; // --map: "Header=role,..." (ColumnMap.h: parseFieldMap); empty: the guesses
};

// Exit codes of runImportCommand.
enum ImportExit : int {
    kImportDone = 0,
    kImportBadOptions = 1, // user or country missing, a file of no known kind, or a map that cannot be read
    kImportReadFailed = 2, // the file could not be read to its end: nothing was saved
    kImportSaveFailed = 3, // a row could not be written: the rows before it are saved
    kImportNoCopy = 6, // no copy of the database could be kept before the save: nothing was saved
};

// Runs one import to its end and answers an ImportExit code. Progress lines
// go to `out` as reading and saving advance, then a summary of the counts;
// reasons for a failure go to `err`.
//
// Needs a QCoreApplication (or QApplication) and is called on its thread.
// It blocks: a local event loop runs until the import has ended, so the
// engine's thread can hand its rows over and report. This is for the command
// line only; a window drives ImportRun itself and never calls this.
//
// Unlike the window, which shows the rows read before a reading failure for
// the operator to save or not, the command saves nothing when the file could
// not be read to its end.
int runImportCommand(store::Db& db, const ImportOptions& options, QTextStream& out, QTextStream& err);

} // namespace sollerin::import
