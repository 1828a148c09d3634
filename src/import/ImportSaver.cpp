#include "import/ImportSaver.h"

#include "store/Schema.h"

#include <QSet>

namespace sollerin::import {

Status ImportSaver::insert(const ContactRow& row)
{
    return db_.exec(QStringLiteral("INSERT INTO EntryMaster (mdate, EmailID, User, country, city, Category, "
                                   "RemoveItem) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                    {today_, row.email, row.user, row.country, row.city, row.category, QStringLiteral("N")});
}

Status ImportSaver::insertCounted(const ContactRow& row)
{
    store::Transaction tx(db_);
    if (!tx.started())
        return tx.started();
    if (Status s = insert(row); !s)
        return s;
    if (Status s = store::addToTotals(db_, 1, 0); !s)
        return s;
    return tx.commit();
}

bool ImportSaver::groupInTransaction(std::span<const ContactRow> rows, SaveOutcome& out)
{
    std::vector<QString> addresses;
    addresses.reserve(rows.size());
    for (const ContactRow& row : rows)
        addresses.push_back(row.email);

    store::Transaction tx(db_);
    if (!tx.started())
        return false;
    const ExistingResult stored = lookup_.existing(addresses);
    if (stored.failed)
        return false;
    QSet<QString> written;
    SaveOutcome group;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (stored.exists[i] || written.contains(addressKey(rows[i].email))) {
            ++group.skipped;
            continue;
        }
        if (!insert(rows[i]))
            return false;
        written.insert(addressKey(rows[i].email));
        ++group.written;
    }
    if (!store::addToTotals(db_, group.written, 0) || !tx.commit())
        return false;
    group.done = rows.size();
    out = group;
    return true;
}

SaveOutcome ImportSaver::rowByRow(std::span<const ContactRow> rows)
{
    SaveOutcome out;
    for (; out.done < rows.size(); ++out.done) {
        const ContactRow& row = rows[out.done];
        const ExistingResult stored = lookup_.existing(std::span<const QString>(&row.email, 1));
        if (stored.failed) {
            out.failed = true;
            out.error = stored.error;
            return out;
        }
        if (stored.exists[0]) {
            ++out.skipped;
            continue;
        }
        if (const Status s = insertCounted(row); !s) {
            out.failed = true;
            out.error = s.error().message;
            return out;
        }
        ++out.written;
    }
    return out;
}

SaveOutcome ImportSaver::save(std::span<const ContactRow> rows)
{
    SaveOutcome out;
    if (rows.empty() || groupInTransaction(rows, out))
        return out;
    return rowByRow(rows);
}

} // namespace sollerin::import
