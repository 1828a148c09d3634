#pragma once
// What a send leaves on the rows of the addresses besides its outcome: the
// list state of an address, kept to be put back, and the addresses marked as
// possibly sent, waiting for the operator's word.

#include "store/Db.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace sollerin::store {

// The list state of every row of an address (status, RemoveItem, sdate), as
// it was before an outcome changed it, to be put back exactly.
struct ListState {
    struct Row {
        qint64 rowid = 0;
        SqlValue status, removeItem, sdate;
    };
    QString address;
    std::vector<Row> rows;
};
[[nodiscard]] Result<ListState> readListState(Db& db, const QString& address);
// Puts every row back as it was, in one transaction.
[[nodiscard]] Status restoreListState(Db& db, const ListState& state);

// The addresses marked as possibly sent (writeUncertain), in the order they were marked.
[[nodiscard]] Result<QStringList> uncertainAddresses(Db& db);
// The operator's word on the marked addresses: send them again (the marks go)
// or count them as sent (recorded as delivered on the day they were marked).
[[nodiscard]] Status forgetUncertain(Db& db);
[[nodiscard]] Status recordUncertainAsSent(Db& db, const QString& fromName);

} // namespace sollerin::store
