#pragma once
// What the program knows of one contact: the values a message's merge fields
// and the preview read. The storage behind it lives in the store alone.

#include "core/Result.h"
#include "store/Db.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace sollerin::store {

// What a contact row tells of the person behind the address.
struct PersonFields {
    QString firstName;
    QString lastName;
    QString company;
    QString phone; // kept in the column mobileno
    QMap<QString, QString> custom; // by the field's name

    bool isEmpty() const
    {
        return firstName.isEmpty() && lastName.isEmpty() && company.isEmpty() && phone.isEmpty() && custom.isEmpty();
    }
    bool operator==(const PersonFields&) const = default;
};

struct ContactValues {
    QString email;
    QString firstName;
    QString lastName;
    QString company;
    QString phone;
    QString city;
    QString country;
    QString category;
    QMap<QString, QString> custom; // by the field's name, as its import named it
};

// The first row of the address (compared as the column compares it) owned by
// the user, or of anyone when user is empty; nothing when there is no row.
Result<std::optional<ContactValues>> loadContactValues(Db& db, const QString& email, const QString& user);

// The names of the custom fields that contacts were given, sorted (a name
// stays listed when the contacts holding it are deleted).
Result<QStringList> customFieldNames(Db& db);

// The custom fields as a row stores them: a JSON object of name and value,
// empty text when there is none (empty names and values are left out).
QString encodeCustomFields(const QMap<QString, QString>& custom);
QMap<QString, QString> decodeCustomFields(const QString& stored);

// Adds field names to those customFieldNames lists; in the caller's transaction.
[[nodiscard]] Status rememberFieldNames(Db& db, const QStringList& names);

// An empty field is stored as null, as a row without it has.
inline SqlValue nullIfEmpty(const QString& text)
{
    return text.isEmpty() ? SqlValue{} : SqlValue{text};
}

// Writes the person fields on every row of the address (compared as the
// column compares it), and lists their custom fields' names.
[[nodiscard]] Status setPersonFields(Db& db, const QString& email, const PersonFields& person);

// The person fields of a ContactValues.
PersonFields personOf(const ContactValues& values);

// The person fields of every address that has any, by its key
// (rules::addressKey); of an address in several rows, its first row's.
[[nodiscard]] Result<QHash<QString, PersonFields>> personFieldsByAddress(Db& db);

// The columns of EntryMaster a ContactValues is read from, in its order, and
// the values from a row that selected them from column `first` on.
const QString& contactValueColumns();
ContactValues contactValuesOf(const RowView& row, int first);

} // namespace sollerin::store
