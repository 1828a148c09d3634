/*
 * Turns the list settings into ready header lines for one recipient. The fault functions give a
 * reason as text, or an empty string for a usable or unset value; listHeaderLines asks them again
 * before it writes a setting, and checks the URL once more with its placeholders filled. The token
 * follows from the secret and the address alone, so nothing is stored: unsubscribeTokenMatches
 * computes it again and compares.
 */
#include "mail/ListHeaders.h"

#include "mail/MimeBuilder.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <QUrl>

#include <array>

namespace sollerin::mail {

namespace {

const QString kToken = QStringLiteral("{token}");
const QString kEmail = QStringLiteral("{email}");
constexpr qsizetype kTokenBytes = 16;
// A field line stays well inside the 998 characters a line may have.
constexpr qsizetype kMaxUrl = 800;

// Accepts 0x21 to 0x7e, so the blank is refused along with CR and LF, and a later toLatin1 loses
// nothing. Empty text passes.
bool isAsciiPrintable(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return false;
    }
    return true;
}

} // namespace

QString unsubscribeAddressFault(const QString& address)
{
    if (address.isEmpty())
        return {};
    if (!isAsciiPrintable(address))
        return QStringLiteral("The unsubscribe address \"%1\" may hold no blanks, line breaks or letters outside "
                              "ASCII.")
            .arg(headerSafe(address));
    if (const QString fault = recipientFault(address); !fault.isEmpty())
        return QStringLiteral("The unsubscribe address is not usable: %1").arg(fault);
    // recipientFault lets these three through in the local part, but the address goes into the
    // mailto: link unescaped, where '?' starts the fields, '&' parts them and '%' starts an
    // escape.
    if (address.contains(QLatin1Char('?')) || address.contains(QLatin1Char('%')) || address.contains(QLatin1Char('&')))
        return QStringLiteral("The unsubscribe address \"%1\" may not hold '?', '%' or '&'.").arg(address);
    return {};
}

QString unsubscribeUrlFault(const QString& urlTemplate)
{
    if (urlTemplate.isEmpty())
        return {};
    // The header puts the URL between angle brackets and parts its entries with commas, so neither
    // may occur inside.
    if (!isAsciiPrintable(urlTemplate) || urlTemplate.contains(QLatin1Char('<')) ||
        urlTemplate.contains(QLatin1Char('>')) || urlTemplate.contains(QLatin1Char('"')) ||
        urlTemplate.contains(QLatin1Char(',')))
        return QStringLiteral("The unsubscribe URL may hold no blanks, line breaks, letters outside ASCII, commas, "
                              "quotes or angle brackets.");
    if (urlTemplate.size() > kMaxUrl)
        return QStringLiteral("The unsubscribe URL is longer than %1 characters.").arg(kMaxUrl);
    // Braces are not valid in a URL and strict parsing would refuse them, so one letter stands in
    // for each placeholder.
    QString sample = urlTemplate;
    sample.replace(kToken, QStringLiteral("t")).replace(kEmail, QStringLiteral("e"));
    const QUrl url(sample, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("\"%1\" is not a URL such as https://example.com/unsubscribe?t={token}.")
            .arg(urlTemplate);
    if (url.scheme() != QLatin1String("https"))
        return QStringLiteral("The unsubscribe URL must start with https:// (one-click unsubscribing needs it).");
    return {};
}

QString listIdFault(const QString& listId)
{
    if (listId.isEmpty())
        return {};
    bool ok = listId.size() <= 255 && listId.contains(QLatin1Char('.')) && !listId.startsWith(QLatin1Char('.')) &&
              !listId.endsWith(QLatin1Char('.')) && !listId.contains(QStringLiteral(".."));
    for (const QChar c : listId) {
        const char16_t u = c.unicode();
        // Once false, ok stays false. Plain ranges are used because isLetterOrNumber would admit
        // other scripts.
        ok = ok && ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-' ||
                    u == u'_' || u == u'.');
    }
    if (!ok)
        return QStringLiteral("The list id \"%1\" must look like news.example.com (letters, digits, '-', '_' and "
                              "dots).")
            .arg(headerSafe(listId));
    return {};
}

QByteArray unsubscribeToken(const QByteArray& secret, const QString& address)
{
    const QByteArray key = address.trimmed().toLower().toUtf8();
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int size = 0;
    if (!HMAC(EVP_sha256(), secret.constData(), int(secret.size()),
              reinterpret_cast<const unsigned char*>(key.constData()), size_t(key.size()), mac.data(), &size) ||
        size < kTokenBytes)
        return {};
    return QByteArray(reinterpret_cast<const char*>(mac.data()), kTokenBytes)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

bool unsubscribeTokenMatches(const QByteArray& secret, const QString& address, const QByteArray& token)
{
    if (secret.isEmpty())
        return false; // anyone could make the token of an empty key
    const QByteArray expected = unsubscribeToken(secret, address);
    // The sizes must agree first, because CRYPTO_memcmp reads the same number of bytes from both.
    return !expected.isEmpty() && token.size() == expected.size() &&
           CRYPTO_memcmp(token.constData(), expected.constData(), size_t(expected.size())) == 0;
}

QString unsubscribeUrlFor(const QString& urlTemplate, const QByteArray& secret, const QString& address)
{
    QString url = urlTemplate;
    // The token's alphabet has no braces, so filling it in cannot create a second placeholder.
    url.replace(kToken, QString::fromLatin1(unsubscribeToken(secret, address)));
    // The address keeps its case here, with '@' as %40; the token still matches, since it is made
    // from the lower-case form.
    url.replace(kEmail, QString::fromLatin1(QUrl::toPercentEncoding(address.trimmed())));
    return url;
}

QByteArray listHeaderLines(const ListSettings& settings, const QByteArray& secret, const QString& address)
{
    QByteArray lines;
    const bool mailto =
        !settings.unsubscribeAddress.isEmpty() && unsubscribeAddressFault(settings.unsubscribeAddress).isEmpty();
    QString url;
    // Without a secret no token would ever match, so the link is dropped, while the mailto: form
    // remains.
    if (!settings.unsubscribeUrl.isEmpty() && unsubscribeUrlFault(settings.unsubscribeUrl).isEmpty() &&
        !secret.isEmpty()) {
        url = unsubscribeUrlFor(settings.unsubscribeUrl, secret, address);
        // A template of 790 characters with {email} and a 30-character address, '@' escaped, grows
        // to 790 - 7 + 32 = 815, past kMaxUrl.
        if (!unsubscribeUrlFault(url).isEmpty()) // the address filled in made it unusable
            url.clear();
    }
    if (mailto || !url.isEmpty()) {
        lines.append("List-Unsubscribe:");
        if (mailto) {
            // The request carries the recipient's token, which no one else
            // can make: the reader takes it as the recipient's own.
            const QByteArray token = secret.isEmpty() ? QByteArray() : unsubscribeToken(secret, address);
            QByteArray target = "<mailto:" + settings.unsubscribeAddress.toLatin1() + "?subject=unsubscribe";
            if (!token.isEmpty())
                target.append("%20").append(token);
            target.append('>');
            // A line stays within 78 characters where it can: a long one
            // starts on the next.
            const qsizetype first = lines.size() + 1 + target.size() + (url.isEmpty() ? 0 : 1);
            lines.append(first > 78 ? "\r\n " : " ").append(target);
        } else {
            lines.append(' ');
        }
        if (mailto && !url.isEmpty())
            lines.append(",\r\n ");
        if (!url.isEmpty())
            lines.append('<').append(url.toLatin1()).append('>');
        lines.append("\r\n");
        // One-click is a POST to the https: link, so this line goes out only with a URL.
        if (!url.isEmpty())
            lines.append("List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n");
    }
    if (!settings.listId.isEmpty() && listIdFault(settings.listId).isEmpty())
        lines.append("List-Id: <").append(settings.listId.toLatin1()).append(">\r\n");
    return lines;
}

} // namespace sollerin::mail
