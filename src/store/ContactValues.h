#pragma once
// What the program knows of one contact: the values a message's merge fields
// and the preview read. The storage behind it lives in the store alone.

#include "core/Result.h"
#include "store/Db.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace sollerin::store {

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

// The names of the custom fields that any contact holds, sorted.
Result<QStringList> customFieldNames(Db& db);

} // namespace sollerin::store
