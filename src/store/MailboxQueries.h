#pragma once
// The statements behind the five grids, the counters and a bulk run's inbox,
// and the filter and row types the panels and the send feature share.
// Filters are bound parameters; an empty filter adds nothing, and dates
// compare as dates.

#include "core/Result.h"
#include "store/ContactValues.h"
#include "store/Db.h"

#include <QDate>
#include <QString>

#include <vector>

namespace sollerin::store {

enum class Mailbox {
    Inbox,
    Sent,
    Removed
};

struct GridFilter {
    QString category;
    QString user;
    QString country;
    QString city;
    QDate from; // invalid = no lower bound
    QDate to; // invalid = no upper bound
};

// The four boxes of the list panel as the operator left them.
struct MailboxFilter {
    QString category;
    QString user;
    QString country;
    QString city;

    // Any box holds text: the lists follow the filter.
    bool any() const { return !category.isEmpty() || !user.isEmpty() || !country.isEmpty() || !city.isEmpty(); }
    // The category or the user box holds text.
    bool byCategoryOrUser() const { return !category.isEmpty() || !user.isEmpty(); }
};

// A mailbox row opened with a double click, for the contact panel.
struct OpenedRow {
    QString email;
    QString category;
    QString user;
    QString country;
    QString city;
    bool removed = false;
    PersonFields person; // of the row's address and user
    QString history; // the address's attempts from the send log, a line each
};

// How the grids are reloaded: by the user box's rule (reloadGrids), all rows,
// or by the filter.
enum class GridLoad {
    ByUser,
    All,
    Filtered
};

struct Statement {
    QString sql;
    Params params;
};

// Everything, for "Admin".
Statement mailboxAll(Mailbox box);
Statement countrySummaryAll();
Statement userSummaryAll();

// Filtered by the list panel's boxes and the date range.
Statement mailboxFiltered(Mailbox box, const GridFilter& filter);
Statement countrySummaryFiltered(const GridFilter& filter);
Statement userSummaryFiltered(const GridFilter& filter);

// The inbox a bulk run works down: everyone's rows when the user box reads
// "Admin" (the other boxes and the dates then narrow nothing, as in the
// grids), else the rows of the filter.
Statement runInbox(const GridFilter& filter);
// The addresses of that inbox a run visits: each once, none empty, none
// whose message may have arrived already (those wait for the operator's word).
Statement runAddressCount(const GridFilter& filter);

// The inbox addresses of the selection, in the order the run visits them.
[[nodiscard]] Result<QStringList> runAddresses(Db& db, const GridFilter& selection);
// How many of them the run visits (each once, none waiting for the operator's word).
[[nodiscard]] Result<qint64> countRunAddresses(Db& db, const GridFilter& selection);

// The three counter lines; a figure that is not computed is empty text.
struct CounterLines {
    QString totals; // uSerLog
    QString perUser; // uSerLogU
    QString today; // lblCounter
};
// The counters' six statements: inbox, sent, the user's inbox and sent,
// sent today and entered today; an empty text where a figure is not computed.
std::vector<Statement> counterStatements(const QString& user, const QString& category, const QDate& today);
Result<CounterLines> countFigures(Db& db, const QString& user, const QString& category, const QDate& today);

} // namespace sollerin::store
