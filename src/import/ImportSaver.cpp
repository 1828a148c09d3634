#include "import/ImportSaver.h"

#include "store/Schema.h"

#include <QSet>

#include <vector>

namespace sollerin::import {

Status ImportSaver::insertCounted(const ContactRow& row)
{
    store::Transaction tx(db_);
    if (!tx.started())
        return tx.started();
    const ContactRow* const one = &row;
    if (Status s = store::insertContactRows(db_, today_, std::span<const ContactRow* const>(&one, 1)); !s)
        return s;
    if (Status s = store::addToTotals(db_, 1, 0); !s)
        return s;
    return tx.commit();
}

bool ImportSaver::groupInTransaction(std::span<const ContactRow* const> rows, SaveOutcome& out)
{
    std::vector<QString> addresses;
    addresses.reserve(rows.size());
    for (const ContactRow* row : rows)
        addresses.push_back(row->email);

    store::Transaction tx(db_);
    if (!tx.started())
        return false;
    const ExistingResult stored = lookup_.existing(addresses);
    if (stored.failed)
        return false;
    QSet<QString> written;
    SaveOutcome group;
    std::vector<const ContactRow*> kept;
    kept.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (stored.exists[i]) {
            ++group.skipped;
            continue;
        }
        const qsizetype before = written.size();
        written.insert(addressKey(rows[i]->email));
        if (written.size() == before) {
            ++group.skipped;
            continue;
        }
        kept.push_back(rows[i]);
        ++group.written;
    }
    if (!store::insertContactRows(db_, today_, kept) || !store::addToTotals(db_, group.written, 0) || !tx.commit())
        return false;
    group.done = rows.size();
    out = group;
    return true;
}

SaveOutcome ImportSaver::rowByRow(std::span<const ContactRow* const> rows)
{
    SaveOutcome out;
    for (; out.done < rows.size(); ++out.done) {
        const ContactRow& row = *rows[out.done];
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

SaveOutcome ImportSaver::save(std::span<const ContactRow* const> rows)
{
    SaveOutcome out;
    if (rows.empty() || groupInTransaction(rows, out))
        return out;
    return rowByRow(rows);
}

SaveOutcome ImportSaver::save(std::span<const ContactRow> rows)
{
    std::vector<const ContactRow*> inOrder;
    inOrder.reserve(rows.size());
    for (const ContactRow& row : rows)
        inOrder.push_back(&row);
    return save(std::span<const ContactRow* const>(inOrder));
}

} // namespace sollerin::import
