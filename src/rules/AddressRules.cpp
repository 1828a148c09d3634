#include "rules/AddressRules.h"

namespace sollerin::rules {

QString trimSpaces(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == QLatin1Char(' '))
        ++begin;
    while (end > begin && text[end - 1] == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

QString normalizeAddress(const QString& text, const DomainRewrite& rewrite)
{
    QString result = text;
    if (!rewrite.oldDomain.isEmpty()) {
        // Only the first occurrence decides: past the start, every occurrence is replaced; at the
        // start, none is, even if the domain comes again later.
        const qsizetype first = result.indexOf(rewrite.oldDomain, 0, Qt::CaseSensitive);
        if (first >= 1)
            result.replace(rewrite.oldDomain, rewrite.newDomain, Qt::CaseSensitive);
    }
    return trimSpaces(result);
}

bool hasControlChar(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

bool isValidAddress(const QString& address)
{
    if (address.contains(QLatin1Char(' ')))
        return true;
    if (address.contains(QLatin1Char(',')) || address.contains(QLatin1Char(';')) || hasControlChar(address))
        return true;
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    if (at < 0 || at == 0)
        return true;
    if (address.indexOf(QLatin1Char('@'), at + 1) >= 0)
        return true;
    const qsizetype dot = address.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return true;
    for (QChar bad : {QLatin1Char(':'), QLatin1Char('\\'), QLatin1Char('/')}) {
        if (address.contains(bad))
            return true;
    }
    const qsizetype after = address.size() - (dot + 1);
    if (after != 2 && after != 3)
        return false;
    return dot - at <= 1;
}

bool isAddressChar(int keyCode)
{
    return (keyCode >= '0' && keyCode <= '9') || (keyCode >= 'A' && keyCode <= 'Z') ||
           (keyCode >= 'a' && keyCode <= 'z') || keyCode == '-' || keyCode == '.' || keyCode == '_' || keyCode == '@' ||
           keyCode == 8 || keyCode == 22;
}

} // namespace sollerin::rules
