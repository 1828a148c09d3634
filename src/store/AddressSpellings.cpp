#include "store/AddressSpellings.h"

#include "rules/AddressList.h"

namespace sollerin::store {

Result<QStringList> storedSpellings(Db& db, const QString& address)
{
    if (rules::isAscii(address))
        return QStringList{address};
    qsizetype asciiLead = 0;
    while (asciiLead < address.size() && address[asciiLead].unicode() < 0x80)
        ++asciiLead;
    // Under the column's ASCII-only folding, texts that begin with the lead
    // lie between the lead and the lead followed by the last code point; with
    // no lead, between the first non-ASCII character and the last one.
    const QString lead = address.left(asciiLead);
    const QString last = QString(QChar(0xDBFF)) + QChar(0xDFFF); // U+10FFFF
    const QString from = lead.isEmpty() ? QString(QChar(0x80)) : lead;
    const QString key = rules::addressKey(address);
    QStringList found;
    const Status s = db.forEach(
        QStringLiteral("SELECT DISTINCT EmailID FROM EntryMaster WHERE EmailID >= ? AND EmailID <= ?"),
        {from, QString(lead + last)}, [&](const RowView& row) {
            const QString stored = row.text(0);
            if (rules::addressKey(stored) == key)
                found << stored;
            return true;
        });
    if (!s)
        return s.error();
    return found;
}

Result<std::vector<std::pair<QString, QString>>> nonAsciiSpellings(Db& db)
{
    // Any character outside U+0001..U+007F, as a bound GLOB class.
    const QString pattern = QStringLiteral("*[^") + QChar(0x01) + QLatin1Char('-') + QChar(0x7F) + QStringLiteral("]*");
    std::vector<std::pair<QString, QString>> out;
    const Status s = db.forEach(QStringLiteral("SELECT DISTINCT EmailID FROM EntryMaster WHERE EmailID GLOB ?"),
                                {pattern}, [&](const RowView& row) {
                                    QString stored = row.text(0);
                                    QString key = rules::addressKey(stored);
                                    out.emplace_back(std::move(stored), std::move(key));
                                    return true;
                                });
    if (!s)
        return s.error();
    return out;
}

} // namespace sollerin::store
