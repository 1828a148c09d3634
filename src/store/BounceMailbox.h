#pragma once
// The mailbox a sending profile's bounces, complaints and unsubscribe
// requests arrive in, one per user. The password is kept like the profile's
// mail server password: in the encrypted database, never in a file of its own.

#include "store/Db.h"

#include <optional>
#include <vector>

namespace sollerin::store {

struct BounceMailboxRow {
    QString user; // the sending profile (table `user`)
    QString host;
    int port = 993;
    bool startTls = false; // false: TLS from the first byte
    QString login;
    QString password;
    QString folder = QStringLiteral("INBOX"); // where reports arrive
    QString doneFolder = QStringLiteral("Sollerin/Processed"); // empty: flag handled messages instead
    QString unsubscribeAddress; // requests sent here set the sender aside
    int everyMinutes = 0; // read this often while the window is open; 0: on demand only
};

extern const char* const kBounceMailboxSchema[];
extern const int kBounceMailboxSchemaSize;

// The user's mailbox (name letter case ignored); none when not set.
[[nodiscard]] Result<std::optional<BounceMailboxRow>> loadBounceMailbox(Db& db, const QString& user);
// Every mailbox, by user.
[[nodiscard]] Result<std::vector<BounceMailboxRow>> allBounceMailboxes(Db& db);
// Replaces the user's mailbox; an empty host removes it.
[[nodiscard]] Status saveBounceMailbox(Db& db, const BounceMailboxRow& row);

} // namespace sollerin::store
