/*
 * Converts dates to ISO text and back, ignoring anything after the tenth character.
 */
#include "store/Db.h"

namespace sollerin::store {

QString dateToDb(const QDate& date)
{
    return date.isValid() ? date.toString(Qt::ISODate) : QString();
}

QDate dateFromDb(const QString& text)
{
    return QDate::fromString(text.left(10), Qt::ISODate);
}

} // namespace sollerin::store
