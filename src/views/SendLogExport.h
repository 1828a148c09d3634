#pragma once
// The send log handed to the operator: the history of one address for the
// row details of the mailbox grids, and the failures of a run or of a span
// of dates written to a CSV file or a workbook.

#include "store/SendLog.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace sollerin::views {

// The columns of an export, in order.
QStringList sendLogHeader();
// One entry as the cells of an export row; the time in local time, day first.
QStringList sendLogCells(const store::SendLogEntry& entry);

// The entries as CSV (RFC 4180, UTF-8, CRLF): the header, then a line each.
// A cell that a spreadsheet would take for a formula (=, +, -, @ first) is
// preceded by an apostrophe: server replies are text from outside.
QByteArray sendLogCsv(const std::vector<store::SendLogEntry>& entries);

// Writes the failures the selection names to `path`: a workbook when the name
// ends in ".xlsx", CSV otherwise. Reads through its own connection, so it
// may run on any thread; the number of rows written.
[[nodiscard]] Result<qsizetype> exportSendLogFailures(const store::Db& owner, const store::SendLogSelection& selection,
                                                      const QString& path);

// An address's history, one attempt a line, newest last, at most `lines`
// of them after a line that counts the earlier ones; empty when none.
QString sendLogHistoryText(const std::vector<store::SendLogEntry>& entries, qsizetype lines = 10);

} // namespace sollerin::views
