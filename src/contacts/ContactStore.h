#pragma once
// The changes the contact panel makes to EntryMaster. Every change names its
// rows by address alone, so it applies to every row of that address whoever
// owns it; addresses compare without regard to letter case.

#include "core/Result.h"
#include "store/Db.h"

namespace sollerin::contacts {

struct NewContact {
    QString email; // already normalised and in lower case
    QString category;
    QString user;
    QString country;
    QString city;
    QDate added;
};

// What the first row of an address holds; all empty when there is none.
struct AddressState {
    QString email;
    QString removeItem;
    QString status;
};
Result<AddressState> addressState(store::Db& db, const QString& email);

Result<bool> addressExists(store::Db& db, const QString& email);
// The row and its place in the totals: call inside the caller's transaction.
Status insertContact(store::Db& db, const NewContact& row);
// "Y" or "N" on every row of the address.
Status setRemoveFlag(store::Db& db, const QString& email, const QString& flag);
// Set aside: "Y", stamped sent today. Restore: "N", not sent.
Status setAside(store::Db& db, const QString& email, const QDate& today);
Status restore(store::Db& db, const QString& email);
Status deleteAddress(store::Db& db, const QString& email);

// Which rows a clearing of the send status reaches.
enum class ClearScope {
    Address,
    Category,
    AllSent,
    User,
    City,
    Country
};
Status clearSendStatus(store::Db& db, ClearScope scope, const QString& value);

// Every address standing in two or more rows is set aside on all its rows.
Status sweepDuplicates(store::Db& db);

} // namespace sollerin::contacts
