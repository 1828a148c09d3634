#include "store/DeliverySettings.h"

#include <algorithm>

#include <openssl/rand.h>

namespace sollerin::store {

const char* const kDeliverySchema[] = {
    "CREATE TABLE IF NOT EXISTS DkimKey (domain TEXT COLLATE NOCASE PRIMARY KEY, selector TEXT NOT NULL,"
    " algorithm TEXT NOT NULL, privateKey TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS DeliverySetting (name TEXT PRIMARY KEY, value TEXT)",
};
const int kDeliverySchemaSize = int(sizeof kDeliverySchema / sizeof kDeliverySchema[0]);

namespace {

const char* const kSecretName = "installationSecret";
constexpr int kSecretBytes = 32;

// Reads by position, so both SELECTs that use it must name domain, selector, algorithm and
// privateKey in that order.
DkimKeyRow keyOf(const RowView& row)
{
    return DkimKeyRow{row.text(0), row.text(1), row.text(2), row.text(3).toLatin1()};
}

} // namespace

Result<std::vector<DkimKeyRow>> dkimKeys(Db& db)
{
    std::vector<DkimKeyRow> rows;
    const Status read = db.forEach(QStringLiteral("SELECT domain, selector, algorithm, privateKey FROM DkimKey"
                                                  " ORDER BY domain"),
                                   {}, [&rows](const RowView& row) {
                                       rows.push_back(keyOf(row));
                                       return true;
                                   });
    if (!read)
        return read.error();
    return rows;
}

Result<std::optional<DkimKeyRow>> dkimKeyOf(Db& db, const QString& domain)
{
    std::optional<DkimKeyRow> found;
    const Status read = db.forEach(QStringLiteral("SELECT domain, selector, algorithm, privateKey FROM DkimKey"
                                                  " WHERE domain = ?"),
                                   {domain}, [&found](const RowView& row) {
                                       found = keyOf(row);
                                       // The domain is the primary key, so at most one row matches
                                       // and reading can stop.
                                       return false;
                                   });
    if (!read)
        return read.error();
    return found;
}

Status saveDkimKey(Db& db, const DkimKeyRow& row)
{
    // The domain column compares without regard to ASCII letter case, so a key saved under another
    // spelling replaces the row instead of adding a second.
    return db.exec(QStringLiteral("INSERT OR REPLACE INTO DkimKey (domain, selector, algorithm, privateKey)"
                                  " VALUES (?, ?, ?, ?)"),
                   {row.domain.toLower(), row.selector, row.algorithm, QString::fromLatin1(row.privatePem)});
}

Status removeDkimKey(Db& db, const QString& domain)
{
    return db.exec(QStringLiteral("DELETE FROM DkimKey WHERE domain = ?"), {domain});
}

namespace {

QString ehloSettingOf(const QString& user)
{
    return QStringLiteral("ehloName:") + user;
}

QString connectionsSettingOf(const QString& user)
{
    return QStringLiteral("connections:") + user;
}

} // namespace

Result<QString> profileEhloName(Db& db, const QString& user)
{
    Result<QString> name =
        db.getValue(QStringLiteral("SELECT value FROM DeliverySetting WHERE name = ?"), {ehloSettingOf(user)});
    if (!name)
        return name.error();
    return name->trimmed();
}

Status setProfileEhloName(Db& db, const QString& user, const QString& name)
{
    return db.exec(QStringLiteral("INSERT OR REPLACE INTO DeliverySetting (name, value) VALUES (?, ?)"),
                   {ehloSettingOf(user), name.trimmed()});
}

Result<int> profileConnections(Db& db, const QString& user)
{
    Result<QString> stored =
        db.getValue(QStringLiteral("SELECT value FROM DeliverySetting WHERE name = ?"), {connectionsSettingOf(user)});
    if (!stored)
        return stored.error();
    bool ok = false;
    const int n = stored->trimmed().toInt(&ok);
    return ok ? std::clamp(n, 1, kMostConnections) : 1;
}

Status setProfileConnections(Db& db, const QString& user, int connections)
{
    return db.exec(QStringLiteral("INSERT OR REPLACE INTO DeliverySetting (name, value) VALUES (?, ?)"),
                   {connectionsSettingOf(user), QString::number(std::clamp(connections, 1, kMostConnections))});
}

Result<QString> deliverySetting(Db& db, const char* name)
{
    return db.getValue(QStringLiteral("SELECT value FROM DeliverySetting WHERE name = ?"), {QString::fromLatin1(name)});
}

Status setDeliverySetting(Db& db, const char* name, const QString& value)
{
    return db.exec(QStringLiteral("INSERT OR REPLACE INTO DeliverySetting (name, value) VALUES (?, ?)"),
                   {QString::fromLatin1(name), value});
}

Result<QByteArray> installationSecret(Db& db)
{
    Result<QString> stored = deliverySetting(db, kSecretName);
    if (!stored)
        return stored.error();
    if (stored->isEmpty()) {
        unsigned char bytes[kSecretBytes];
        if (RAND_bytes(bytes, kSecretBytes) != 1)
            return Error::program(QStringLiteral("No random bytes could be had for the installation's secret."));
        const QString made =
            QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), kSecretBytes).toBase64());
        // Made once: a secret another program wrote first stays.
        if (Status s = db.exec(QStringLiteral("INSERT OR IGNORE INTO DeliverySetting (name, value) VALUES (?, ?)"),
                               {QString::fromLatin1(kSecretName), made});
            !s)
            return s.error();
        stored = deliverySetting(db, kSecretName);
        if (!stored)
            return stored.error();
    }
    const QByteArray secret = QByteArray::fromBase64(stored->toLatin1());
    if (secret.size() != kSecretBytes)
        return Error::program(QStringLiteral("The installation's secret in the database is damaged."));
    return secret;
}

} // namespace sollerin::store
