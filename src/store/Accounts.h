#pragma once
// User accounts: the login checks, the "Admin" rule and the admin password.

#include "store/Db.h"

#include <vector>

namespace sollerin::store {

// "Admin" in a user box means all users; the comparison is exact.
inline bool isAdmin(const QString& userBox)
{
    return userBox == QLatin1String("Admin");
}

enum class PasswordVerdict {
    Accepted,
    WrongPassword,
    UnknownUser
};

// User names compare without regard to letter case, but "Admin" and "admin"
// are two accounts. A lookup by name (login, profile) takes the row spelled
// exactly so, else another spelling, and the "Admin" row last: this SQL
// orders the rows of `username = ?n` so, the name bound as parameter n.
QString userRowsOrder(int n);
// A change under a name (a save, a trusted certificate) reaches the rows of
// that name in any letter case, except that only the name spelled exactly
// "Admin" reaches the "Admin" row, and it reaches no other: this SQL
// condition, the name bound as parameter n.
QString sameAccountCondition(int n);
// The two names reach the same row when saved (the column folds ASCII letters only).
bool sameAccount(const QString& a, const QString& b);

// The stored name of the account (found without regard to letter case), or empty text.
QString findUserName(store::Db& db, const QString& name);
// The stored name of the account a change under `name` reaches (a save
// replaces it), by sameAccountCondition, or empty text.
QString accountNamed(store::Db& db, const QString& name);

// An account's name and its daily send limit as stored (empty: none).
struct AccountLimit {
    QString user;
    QString limit;
};
// Every account, by name.
[[nodiscard]] Result<std::vector<AccountLimit>> accountLimits(store::Db& db);

// Compares the typed password with the account's stored one. A failing
// lookup reads as empty text, as everywhere in the program.
PasswordVerdict checkPassword(store::Db& db, const QString& name, const QString& typed);

// The typed text is the password of the account named exactly "Admin".
bool adminPasswordCheck(store::Db& db, const QString& typed);

// The "Admin" password guards the clearing of send states and the saving of
// users and templates, so it is never empty or a single character: the
// operator's answer when the password is chosen or set again.
inline constexpr int kMinAdminPasswordLength = 2;
bool isAcceptableAdminPassword(const QString& password);
QString adminPasswordTooShortText();

} // namespace sollerin::store
