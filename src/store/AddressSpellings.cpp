#include "store/AddressSpellings.h"

#include "rules/AddressList.h"

namespace sollerin::store {

Result<QStringList> storedSpellings(Db& db, const QString& address)
{
    const QString key = rules::addressKey(address);
    const QString last = QString(QChar(0xDBFF)) + QChar(0xDFFF); // U+10FFFF
    QStringList found;
    // The stored texts between `from` and `to`, under the column's ASCII-only
    // folding, whose key is the address's.
    const auto collect = [&](const QString& from, const QString& to) {
        return db.forEach(
            QStringLiteral("SELECT DISTINCT EmailID FROM EntryMaster WHERE EmailID >= ? AND EmailID <= ?"), {from, to},
            [&](const RowView& row) {
                const QString stored = row.text(0);
                if (rules::addressKey(stored) == key)
                    found << stored;
                return true;
            });
    };
    qsizetype asciiLead = 0;
    while (asciiLead < address.size() && address[asciiLead].unicode() < 0x80)
        ++asciiLead;
    // An address of ASCII characters only finds its ASCII spellings by the
    // column's comparison.
    if (asciiLead == address.size())
        found << address;
    // A spelling whose first character other than ASCII folds into ASCII
    // letters ("ß" into the "ss" typed) shares the address's text before it:
    // it lies between that text followed by U+0080 and by the last code
    // point. Only the few letters such characters fold to start one such
    // short range, so a common address asks nothing or next to nothing.
    for (qsizetype i = 0; i < asciiLead; ++i) {
        if (!rules::beginsAsciiFolding(address[i]))
            continue;
        const QString before = address.left(i);
        if (Status s = collect(before + QChar(0x80), before + last); !s)
            return s.error();
    }
    if (asciiLead < address.size()) {
        // Texts that begin with the leading ASCII characters lie between the
        // lead and the lead followed by the last code point; with no lead,
        // between the first non-ASCII character and the last one.
        const QString lead = address.left(asciiLead);
        if (Status s = collect(lead.isEmpty() ? QString(QChar(0x80)) : lead, lead + last); !s)
            return s.error();
    }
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
