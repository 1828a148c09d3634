#pragma once
// The counts the daily send limit is checked by: today's sends, and what
// the rows of one address hold before its outcome is written.

#include "store/Db.h"

#include <QDate>
#include <QString>

namespace sollerin::store {

// Rows marked "SEND" today; only those of `user` unless it is empty.
[[nodiscard]] Result<qint64> countTodaysSends(Db& db, const QDate& today, const QString& user);

// What the rows of one address hold just before its outcome is written.
struct AddressRows {
    qint64 rows = 0; // every row of the address
    qint64 ofUser = 0; // rows owned by the counted user
    qint64 sentToday = 0; // rows already counted among today's sends
    qint64 sentTodayOfUser = 0;
    qint64 pending = 0; // rows still in the inbox
};
[[nodiscard]] Result<AddressRows> probeAddress(Db& db, const QString& address, const QString& user, const QDate& today);

} // namespace sollerin::store
