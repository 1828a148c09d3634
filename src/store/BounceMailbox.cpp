/*
 * Keeps one bounce mailbox per user in its own table and turns the rows into BounceMailboxRow
 * values and back. Both loads go through select, which hands each row to rowOf; the save writes
 * the same column list, so the order of that list ties reading and writing together. A mailbox
 * without a host is not kept: saving one deletes the user's row.
 */
#include "store/BounceMailbox.h"

namespace sollerin::store {

const char* const kBounceMailboxSchema[] = {
    "CREATE TABLE IF NOT EXISTS BounceMailbox (username TEXT COLLATE NOCASE PRIMARY KEY, host TEXT, port INTEGER,"
    " security TEXT, login TEXT, password TEXT, folder TEXT, doneFolder TEXT, unsubscribe TEXT, everyMinutes INTEGER)",
};
// Computed here because the header declares the array without its size, so other files cannot take
// sizeof of it.
const int kBounceMailboxSchemaSize = int(sizeof kBounceMailboxSchema / sizeof kBounceMailboxSchema[0]);

namespace {

// rowOf reads these by position, 0 to 9, and saveBounceMailbox binds its ten values in this order;
// a column put in the middle shifts both.
const char* const kColumns =
    "username, host, port, security, login, password, folder, doneFolder, unsubscribe, everyMinutes";

BounceMailboxRow rowOf(const RowView& row)
{
    BounceMailboxRow r;
    r.user = row.text(0);
    r.host = row.text(1);
    r.port = row.text(2).toInt();
    // Any text but "starttls", empty text included, reads as TLS from the first byte.
    r.startTls = row.text(3) == QLatin1String("starttls");
    r.login = row.text(4);
    r.password = row.text(5);
    r.folder = row.text(6);
    r.doneFolder = row.text(7);
    r.unsubscribeAddress = row.text(8);
    r.everyMinutes = row.text(9).toInt();
    return r;
}

// The text in `where` becomes part of the SQL, so values belong in `params`.
Result<std::vector<BounceMailboxRow>> select(Db& db, const QString& where, const Params& params)
{
    std::vector<BounceMailboxRow> rows;
    const Status s = db.forEach(
        QStringLiteral("SELECT %1 FROM BounceMailbox %2 ORDER BY username").arg(QLatin1String(kColumns), where), params,
        [&](const RowView& row) {
            rows.push_back(rowOf(row));
            return true;
        });
    if (!s)
        return s.error();
    return rows;
}

} // namespace

Result<std::optional<BounceMailboxRow>> loadBounceMailbox(Db& db, const QString& user)
{
    // The user name is the primary key and ignores ASCII letter case, so at most one row comes
    // back.
    auto rows = select(db, QStringLiteral("WHERE username = ?"), {user});
    if (!rows)
        return rows.error();
    if (rows->empty())
        return std::optional<BounceMailboxRow>();
    return std::optional<BounceMailboxRow>(rows->front());
}

Result<std::vector<BounceMailboxRow>> allBounceMailboxes(Db& db)
{
    return select(db, QStringLiteral("WHERE host <> ''"), {});
}

Status saveBounceMailbox(Db& db, const BounceMailboxRow& r)
{
    if (r.host.trimmed().isEmpty())
        return db.exec(QStringLiteral("DELETE FROM BounceMailbox WHERE username = ?"), {r.user});
    // A row saved as "anna" replaces one stored as "Anna", and the name is then spelled "anna".
    return db.exec(QStringLiteral("INSERT OR REPLACE INTO BounceMailbox (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                       .arg(QLatin1String(kColumns)),
                   {r.user, r.host.trimmed(), qint64(r.port),
                    r.startTls ? QStringLiteral("starttls") : QStringLiteral("imaps"), r.login, r.password, r.folder,
                    r.doneFolder, r.unsubscribeAddress, qint64(r.everyMinutes)});
}

} // namespace sollerin::store
