#include "rules/AddressList.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace sollerin::rules {
namespace {

bool inSet(QChar c, const QString& set)
{
    return set.contains(c, Qt::CaseInsensitive);
}

} // namespace

void trimChars(QString& text, const QString& trimer)
{
    qsizetype first = 0;
    while (first < text.size() && inSet(text.at(first), trimer))
        ++first;
    qsizetype last = text.size();
    // Stopping at first keeps the length from going negative: a text made up of trimer characters
    // alone becomes empty.
    while (last > first && inSet(text.at(last - 1), trimer))
        --last;
    text = text.mid(first, last - first);
}

int findFirstOf(const QString& text, int start, const QString& set)
{
    for (qsizetype i = start < 1 ? 0 : start - 1; i < text.size(); ++i) {
        if (inSet(text.at(i), set))
            return static_cast<int>(i + 1);
    }
    return 0;
}

QStringList splitAddressList(const QString& text, const QString& delimiters)
{
    // The scan must stop at quotes too, as they switch delimiters off and on; they stay part of
    // the item. With ";" as delimiter, "a;b";c; is cut at positions 6 and 8, giving "a;b" with its
    // quotes, then c, then an empty last item.
    const QString special = delimiters + QLatin1Char('"');
    QStringList items;
    int itemStart = 1;
    int scan = 1;
    bool inQuotes = false;
    for (;;) {
        const int found = findFirstOf(text, scan, special);
        // This is the only way out of the loop. After an unclosed quote no delimiter counts, so
        // the rest of the text is one item, and an empty text gives a single empty item.
        if (found == 0) {
            QString last = text.mid(itemStart - 1);
            trimChars(last, delimiters);
            items.append(last);
            return items;
        }
        scan = found + 1;
        if (text.at(found - 1) == QLatin1Char('"')) {
            inQuotes = !inQuotes;
            continue;
        }
        if (inQuotes)
            continue;
        QString item = text.mid(itemStart - 1, found - itemStart);
        trimChars(item, delimiters);
        if (!item.isEmpty())
            items.append(item);
        itemStart = found + 1;
    }
}

bool isAscii(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

const QString& charactersFoldingToAscii()
{
    static const QString characters =
        QStringLiteral("\u00DF\u1E9E\u017F\u212A\uFB00\uFB01\uFB02\uFB03\uFB04\uFB05\uFB06");
    return characters;
}

bool beginsAsciiFolding(QChar c)
{
    // Built once, at the first call. The source characters are all outside ASCII, so addressKey
    // folds them fully: ß gives "ss", of which only the first "s" is kept.
    static const QString firsts = [] {
        QString letters;
        for (const QChar folding : charactersFoldingToAscii()) {
            const QChar first = addressKey(QString(folding)).front();
            if (!letters.contains(first))
                letters += first;
        }
        return letters;
    }();
    const char16_t u = c.unicode();
    return u < 0x80 && firsts.contains(QChar(u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u));
}

QString addressKey(const QString& address)
{
    if (!isAscii(address)) {
        // Full folding ("ß" to "ss"), which QString's own folding does not do.
        const auto* src = reinterpret_cast<const UChar*>(address.utf16());
        const auto length = static_cast<int32_t>(address.size());
        QString folded(address.size() * 3, Qt::Uninitialized); // a character folds to three at most
        UErrorCode error = U_ZERO_ERROR;
        const int32_t written =
            u_strFoldCase(reinterpret_cast<UChar*>(folded.data()), static_cast<int32_t>(folded.size()), src, length,
                          U_FOLD_CASE_DEFAULT, &error);
        if (U_FAILURE(error))
            return address.toCaseFolded();
        folded.resize(written);
        return folded;
    }
    QString key = address;
    for (QChar& c : key) {
        const char16_t u = c.unicode();
        if (u >= u'A' && u <= u'Z')
            c = QChar(char16_t(u + (u'a' - u'A')));
    }
    return key;
}

} // namespace sollerin::rules
