#pragma once
// The changes the contact panel makes to EntryMaster. Every change names its
// rows by address alone, so it applies to every row of that address whoever
// owns it; addresses compare without regard to letter case.

#include "core/Result.h"
#include "store/ContactValues.h"
#include "store/Db.h"

namespace sollerin::store {

struct NewContact {
    QString email; // already normalised and in lower case
    QString category;
    QString user;
    QString country;
    QString city;
    QDate added;
    PersonFields person;
};

// What the first row of an address holds; all empty when there is none.
struct AddressState {
    QString email;
    QString removeItem;
    QString status;
};
Result<AddressState> addressState(Db& db, const QString& email);

Result<bool> addressExists(Db& db, const QString& email);

// One column of the address's first row, the address compared as the column
// compares it (ASCII letters in any case); empty text when there is no such row.
enum class ContactColumn {
    Country,
    City,
    Status,
    RemoveItem
};
Result<QString> contactColumn(Db& db, const QString& email, ContactColumn column);
// The row and its place in the totals: call inside the caller's transaction.
Status insertContact(Db& db, const NewContact& row);
// "Y" or "N" on every row of the address.
Status setRemoveFlag(Db& db, const QString& email, const QString& flag);
// Set aside: "Y", stamped sent today. Restore: "N", not sent.
Status setAside(Db& db, const QString& email, const QDate& today);
Status restoreAddress(Db& db, const QString& email);
Status deleteAddress(Db& db, const QString& email);

// Which rows a clearing of the send status reaches.
enum class ClearScope {
    Address,
    Category,
    AllSent,
    User,
    City,
    Country
};
Status clearSendStatus(Db& db, ClearScope scope, const QString& value);

// Every address standing in two or more rows is set aside on all its rows.
Status sweepDuplicates(Db& db);

} // namespace sollerin::store
