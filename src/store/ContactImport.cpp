#include "store/ContactImport.h"

#include "rules/AddressList.h"
#include "store/AddressSpellings.h"
#include "store/ContactValues.h"

#include <QSet>

#include <algorithm>

namespace sollerin::store {

using rules::addressKey;

namespace {

// One statement text for every query, so the prepared statement is reused; a
// short last group repeats its first address in the free places.
const QString& inQuery()
{
    static const QString sql = [] {
        QByteArray text("SELECT EmailID FROM EntryMaster WHERE EmailID IN (?");
        for (std::size_t i = 1; i < kAddressesPerQuery; ++i)
            text.append(",?");
        text.append(')');
        return QString::fromLatin1(text);
    }();
    return sql;
}

} // namespace

Result<std::vector<bool>> storedAddresses(Db& db, std::span<const QString> addresses)
{
    std::vector<bool> exists(addresses.size(), false);
    for (std::size_t start = 0; start < addresses.size(); start += kAddressesPerQuery) {
        const std::size_t count = std::min(kAddressesPerQuery, addresses.size() - start);
        Params params;
        params.reserve(kAddressesPerQuery);
        for (std::size_t i = start; i < start + count; ++i)
            params.emplace_back(addresses[i]);
        while (params.size() < kAddressesPerQuery)
            params.emplace_back(addresses[start]);
        QSet<QString> found;
        const Status s = db.forEach(inQuery(), params, [&found](const RowView& row) {
            found.insert(addressKey(row.text(0)));
            return true;
        });
        if (!s)
            return s.error();
        for (std::size_t i = start; i < start + count; ++i) {
            const QString& address = addresses[i];
            exists[i] = !found.isEmpty() && found.contains(addressKey(address));
            // The column folds ASCII letters only: an address with others may
            // be stored in another letter case, found by its key.
            if (!exists[i] && !rules::isAscii(address)) {
                const Result<QStringList> spellings = storedSpellings(db, address);
                if (!spellings)
                    return spellings.error();
                exists[i] = !spellings->isEmpty();
            }
        }
    }
    return exists;
}

namespace {

// A row's values, in the order of the columns below; "N": not set aside.
const QString kInsertHead =
    QStringLiteral("INSERT INTO EntryMaster (mdate, EmailID, User, country, city, Category, RemoveItem) VALUES ");
const QString kRowValues = QStringLiteral("(?, ?, ?, ?, ?, ?, ?)");
constexpr std::size_t kValuesPerRow = 7;

void addValues(Params& values, const QString& today, const ContactRow& row)
{
    values.insert(values.end(), {today, row.email, row.user, row.country, row.city, row.category, QStringLiteral("N")});
}

Status insert(Db& db, const QString& today, const ContactRow& row)
{
    Params values;
    addValues(values, today, row);
    return db.exec(kInsertHead + kRowValues, values);
}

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

// Rows that tell of the person: every column of the row bound.
const QString kPersonInsertHead =
    QStringLiteral("INSERT INTO EntryMaster (mdate, EmailID, User, country, city, Category, RemoveItem, firstname,"
                   " lastname, company, mobileno, customfields) VALUES ");
const QString kPersonRowValues = QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
constexpr std::size_t kPersonValuesPerRow = 12;
constexpr std::size_t kPersonRowsPerStatement = 64; // 768 values

void addPersonValues(Params& values, const QString& today, const ContactRow& row)
{
    const PersonFields& p = row.person;
    values.insert(values.end(),
                  {today, row.email, row.user, row.country, row.city, row.category, QStringLiteral("N"),
                   nullIfEmpty(p.firstName), nullIfEmpty(p.lastName), nullIfEmpty(p.company), nullIfEmpty(p.phone),
                   p.custom.isEmpty() ? SqlValue{} : nullIfEmpty(encodeCustomFields(p.custom))});
}

const QString& insertPersonsQuery()
{
    static const QString sql = [] {
        QString text = kPersonInsertHead + kPersonRowValues;
        for (std::size_t i = 1; i < kPersonRowsPerStatement; ++i)
            text += QStringLiteral(", ") + kPersonRowValues;
        return text;
    }();
    return sql;
}

Status insertPersons(Db& db, const QString& today, std::span<const ContactRow* const> rows)
{
    Params values;
    values.reserve(kPersonRowsPerStatement * kPersonValuesPerRow);
    std::size_t at = 0;
    for (; rows.size() - at >= kPersonRowsPerStatement; at += kPersonRowsPerStatement) {
        values.clear();
        for (const ContactRow* row : rows.subspan(at, kPersonRowsPerStatement))
            addPersonValues(values, today, *row);
        if (Status s = db.exec(insertPersonsQuery(), values); !s)
            return s;
    }
    for (; at < rows.size(); ++at) {
        values.clear();
        addPersonValues(values, today, *rows[at]);
        if (Status s = db.exec(kPersonInsertHead + kPersonRowValues, values); !s)
            return s;
    }
    return {};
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

Status insertContactRows(Db& db, const QString& today, std::span<const ContactRow* const> rows)
{
    // A file that tells of the persons is written by the statement with every
    // column; names of custom fields are listed once per save group.
    if (std::any_of(rows.begin(), rows.end(), [](const ContactRow* row) { return !row->person.isEmpty(); })) {
        QSet<QString> names;
        for (const ContactRow* row : rows) {
            for (auto it = row->person.custom.cbegin(); it != row->person.custom.cend(); ++it)
                names.insert(it.key());
        }
        if (Status s = rememberFieldNames(db, QStringList(names.begin(), names.end())); !s)
            return s;
        return insertPersons(db, today, rows);
    }
    std::size_t at = 0;
    Params values;
    values.reserve(kRowsPerStatement * kValuesPerRow);
    for (; rows.size() - at >= kRowsPerStatement; at += kRowsPerStatement) {
        const std::span<const ContactRow* const> chunk = rows.subspan(at, kRowsPerStatement);
        const ContactRow& first = *chunk.front();
        const bool shared =
            std::all_of(chunk.begin(), chunk.end(), [&first](const ContactRow* row) { return sameTags(first, *row); });
        values.clear();
        if (shared) {
            values.insert(values.end(),
                          {today, first.user, first.country, first.city, first.category, QStringLiteral("N")});
            for (const ContactRow* row : chunk)
                values.emplace_back(row->email);
        } else {
            for (const ContactRow* row : chunk)
                addValues(values, today, *row);
        }
        if (Status s = db.exec(shared ? insertSharedQuery() : insertManyQuery(), values); !s)
            return s;
    }
    for (; at < rows.size(); ++at)
        if (Status s = insert(db, today, *rows[at]); !s)
            return s;
    return {};
}

} // namespace sollerin::store
