#include "import/ImportSaver.h"

#include "store/Schema.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace sollerin::import {

namespace {

// A row's values, in the order of the columns below; "N": not set aside.
const QString kInsertHead = QStringLiteral(
    "INSERT INTO EntryMaster (mdate, EmailID, User, country, city, Category, RemoveItem) VALUES ");
const QString kRowValues = QStringLiteral("(?, ?, ?, ?, ?, ?, ?)");
constexpr std::size_t kValuesPerRow = 7;

void addValues(store::Params& values, const QString& today, const ContactRow& row)
{
    values.insert(values.end(), {today, row.email, row.user, row.country, row.city, row.category,
                                 QStringLiteral("N")});
}

} // namespace

Status ImportSaver::insert(const ContactRow& row)
{
    store::Params values;
    addValues(values, today_, row);
    return db_.exec(kInsertHead + kRowValues, values);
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

namespace {

// Many rows to a statement keep the table's and indexes' cursors open from
// row to row; a statement holds 999 values at most.
constexpr std::size_t kRowsPerStatement = 128;

const QString& insertManyQuery()
{
    static const QString sql = [] {
        QString text = kInsertHead + kRowValues;
        for (std::size_t i = 1; i < kRowsPerStatement; ++i)
            text += QStringLiteral(", ") + kRowValues;
        return text;
    }();
    return sql;
}

// Rows that differ only in their address (an import tags every row alike):
// the tags are bound once per statement, the addresses one each.
const QString& insertSharedQuery()
{
    static const QString sql = [] {
        QString text = QStringLiteral("INSERT INTO EntryMaster (mdate, User, country, city, Category, RemoveItem, "
                                      "EmailID) SELECT ?, ?, ?, ?, ?, ?, address FROM (SELECT ? AS address");
        for (std::size_t i = 1; i < kRowsPerStatement; ++i)
            text += QStringLiteral(" UNION ALL SELECT ?");
        text += QLatin1Char(')');
        return text;
    }();
    return sql;
}

bool sameTags(const ContactRow& a, const ContactRow& b)
{
    return a.user == b.user && a.country == b.country && a.city == b.city && a.category == b.category;
}

} // namespace

Status ImportSaver::insertMany(std::span<const ContactRow* const> rows)
{
    std::size_t at = 0;
    store::Params values;
    values.reserve(kRowsPerStatement * kValuesPerRow);
    for (; rows.size() - at >= kRowsPerStatement; at += kRowsPerStatement) {
        const std::span<const ContactRow* const> chunk = rows.subspan(at, kRowsPerStatement);
        const ContactRow& first = *chunk.front();
        const bool shared =
            std::all_of(chunk.begin(), chunk.end(), [&first](const ContactRow* row) { return sameTags(first, *row); });
        values.clear();
        if (shared) {
            values.insert(values.end(),
                          {today_, first.user, first.country, first.city, first.category, QStringLiteral("N")});
            for (const ContactRow* row : chunk)
                values.emplace_back(row->email);
        } else {
            for (const ContactRow* row : chunk)
                addValues(values, today_, *row);
        }
        if (Status s = db_.exec(shared ? insertSharedQuery() : insertManyQuery(), values); !s)
            return s;
    }
    for (; at < rows.size(); ++at)
        if (Status s = insert(*rows[at]); !s)
            return s;
    return {};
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
    if (!insertMany(kept) || !store::addToTotals(db_, group.written, 0) || !tx.commit())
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
