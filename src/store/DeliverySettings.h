#pragma once
// What makes bulk mail arrive, kept in the database (and so encrypted with
// it, never in the settings file): a DKIM signing key per sender domain, the
// unsubscribe and list settings, and the installation's secret that the
// unsubscribe tokens are made with.

#include "store/Db.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace sollerin::store {

// The tables; part of the schema.
extern const char* const kDeliverySchema[];
extern const int kDeliverySchemaSize;

struct DkimKeyRow {
    QString domain; // lower case, ASCII
    QString selector;
    QString algorithm; // "rsa" or "ed25519"
    QByteArray privatePem;
};

[[nodiscard]] Result<std::vector<DkimKeyRow>> dkimKeys(Db& db);
// The key of a domain (letter case ignored), if there is one.
[[nodiscard]] Result<std::optional<DkimKeyRow>> dkimKeyOf(Db& db, const QString& domain);
// Adds the key, or replaces the domain's key.
[[nodiscard]] Status saveDkimKey(Db& db, const DkimKeyRow& row);
[[nodiscard]] Status removeDkimKey(Db& db, const QString& domain);

// Names of the delivery settings.
namespace DeliverySetting {
inline constexpr const char* UnsubscribeAddress = "unsubscribeAddress";
inline constexpr const char* UnsubscribeUrl = "unsubscribeUrl";
inline constexpr const char* ListId = "listId";
} // namespace DeliverySetting

// A setting's value; empty when it was never set.
[[nodiscard]] Result<QString> deliverySetting(Db& db, const char* name);
[[nodiscard]] Status setDeliverySetting(Db& db, const char* name, const QString& value);

// The name a profile's messages give in the SMTP greeting (EHLO); empty
// when the profile names none.
[[nodiscard]] Result<QString> profileEhloName(Db& db, const QString& user);
[[nodiscard]] Status setProfileEhloName(Db& db, const QString& user, const QString& name);

// How many connections a bulk run of the profile opens to its server at
// once: 1 (one message after the other) unless set, at most kMostConnections.
inline constexpr int kMostConnections = 20;
[[nodiscard]] Result<int> profileConnections(Db& db, const QString& user);
[[nodiscard]] Status setProfileConnections(Db& db, const QString& user, int connections);

// The installation's 32 random bytes, made the first time they are asked for.
[[nodiscard]] Result<QByteArray> installationSecret(Db& db);

} // namespace sollerin::store
