/*
 * Converts between contact rows of EntryMaster and the person values the program works with;
 * custom fields are packed into one JSON text per row. Work on a single address first asks
 * storedSpellings for its spellings and then runs one statement for each, because the column
 * itself folds ASCII letters only. The names of custom fields are also listed in a table of their
 * own, which writers feed through rememberFieldNames. No transaction is opened here, so a caller
 * that needs several statements to succeed or fail together has to hold one.
 */
#include "store/ContactValues.h"

#include "rules/AddressList.h"
#include "store/AddressSpellings.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace sollerin::store {

QString encodeCustomFields(const QMap<QString, QString>& custom)
{
    QJsonObject object;
    for (auto it = custom.cbegin(); it != custom.cend(); ++it) {
        // A field "Pet" with the value "cat" beside a field "Size" with no value is stored as
        // {"Pet":"cat"}. If nothing is left, the result is empty text, not "{}", so that
        // nullIfEmpty can store null.
        if (!it.key().isEmpty() && !it.value().isEmpty())
            object.insert(it.key(), it.value());
    }
    if (object.isEmpty())
        return {};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QMap<QString, QString> decodeCustomFields(const QString& stored)
{
    QMap<QString, QString> custom;
    if (stored.isEmpty())
        return custom;
    // Text that is not a JSON object yields an empty object and so no fields; a value in it that
    // is not a string reads as empty text.
    const QJsonObject object = QJsonDocument::fromJson(stored.toUtf8()).object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        custom.insert(it.key(), it.value().toString());
    return custom;
}

Status rememberFieldNames(Db& db, const QStringList& names)
{
    for (const QString& name : names) {
        if (name.isEmpty())
            continue;
        // The name is bound once and used twice. A name already listed inserts nothing, so callers
        // may pass the same names again.
        if (Status s = db.exec(QStringLiteral("INSERT INTO ContactFieldName (name) SELECT ?1"
                                              " WHERE NOT EXISTS (SELECT 1 FROM ContactFieldName WHERE name = ?1)"),
                               {name});
            !s)
            return s;
    }
    return {};
}

Status setPersonFields(Db& db, const QString& email, const PersonFields& person)
{
    const Result<QStringList> spellings = storedSpellings(db, email);
    if (!spellings)
        return spellings.error();
    // All five columns are overwritten: a field left empty in `person` erases the stored one, it
    // does not keep it.
    for (const QString& spelling : *spellings) {
        if (Status s =
                db.exec(QStringLiteral("UPDATE EntryMaster SET firstname = ?, lastname = ?, company = ?,"
                                       " mobileno = ?, customfields = ? WHERE EmailID = ?"),
                        {nullIfEmpty(person.firstName), nullIfEmpty(person.lastName), nullIfEmpty(person.company),
                         nullIfEmpty(person.phone), nullIfEmpty(encodeCustomFields(person.custom)), spelling});
            !s)
            return s;
    }
    return rememberFieldNames(db, person.custom.keys());
}

Result<QHash<QString, PersonFields>> personFieldsByAddress(Db& db)
{
    QHash<QString, PersonFields> found;
    const Status s = db.forEach(
        QStringLiteral("SELECT EmailID, firstname, lastname, company, mobileno, customfields FROM EntryMaster"
                       " WHERE firstname IS NOT NULL OR lastname IS NOT NULL OR company IS NOT NULL"
                       " OR mobileno IS NOT NULL OR customfields IS NOT NULL"),
        {}, [&found](const RowView& row) {
            // The values fill PersonFields in the order of its members, which the SELECT follows;
            // changing either order mixes up the fields.
            PersonFields person{row.text(1), row.text(2), row.text(3), row.text(4), decodeCustomFields(row.text(5))};
            const QString key = rules::addressKey(row.text(0));
            // A row holding only empty texts passes the SQL condition, as they are not null. It is
            // skipped here so that it does not take the key from a later row that has values. Once
            // a key is taken, further rows of the address are ignored.
            if (!person.isEmpty() && !found.contains(key))
                found.insert(key, std::move(person));
            return true;
        });
    if (!s)
        return s.error();
    return found;
}

PersonFields personOf(const ContactValues& values)
{
    return {values.firstName, values.lastName, values.company, values.phone, values.custom};
}

// The offsets follow contactValueColumns, not the member order of ContactValues. With `first` = 2,
// the caller's own columns take 0 and 1, the address is read from 2 and the custom fields from 10.
ContactValues contactValuesOf(const RowView& row, int first)
{
    ContactValues values;
    values.email = row.text(first);
    values.category = row.text(first + 1);
    values.country = row.text(first + 2);
    values.city = row.text(first + 3);
    values.firstName = row.text(first + 4);
    values.lastName = row.text(first + 5);
    values.company = row.text(first + 6);
    values.phone = row.text(first + 7);
    values.custom = decodeCustomFields(row.text(first + 8));
    return values;
}

const QString& contactValueColumns()
{
    static const QString columns =
        QStringLiteral("EmailID, Category, country, city, firstname, lastname, company, mobileno, customfields");
    return columns;
}

Result<std::optional<ContactValues>> loadContactValues(Db& db, const QString& email, const QString& user)
{
    const Result<QStringList> spellings = storedSpellings(db, email);
    if (!spellings)
        return spellings.error();
    std::optional<ContactValues> found;
    const QString select =
        QStringLiteral("SELECT ") + contactValueColumns() + QStringLiteral(" FROM EntryMaster WHERE EmailID = ?");
    const QString sql =
        user.isEmpty() ? select + QStringLiteral(" LIMIT 1") : select + QStringLiteral(" AND User = ? LIMIT 1");
    // Spellings are tried in turn until one has a row. With a user given, a spelling that only
    // other users hold finds nothing and the next one is tried.
    for (const QString& spelling : *spellings) {
        const Params params = user.isEmpty() ? Params{spelling} : Params{spelling, user};
        Status s = db.forEach(sql, params, [&found](const RowView& row) {
            found = contactValuesOf(row, 0);
            return false;
        });
        if (!s)
            return s.error();
        if (found)
            break;
    }
    return found;
}

Result<QStringList> customFieldNames(Db& db)
{
    QStringList names;
    const Status s =
        db.forEach(QStringLiteral("SELECT name FROM ContactFieldName ORDER BY name"), {}, [&names](const RowView& row) {
            names.append(row.text(0));
            return true;
        });
    if (!s)
        return s.error();
    return names;
}

} // namespace sollerin::store
