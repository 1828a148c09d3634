#include "compose/TemplateFile.h"

#include "mail/MimeBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

namespace sollerin::compose {

namespace {

// The part of a document inside its <body> element; the whole text without one.
QString bodyPart(const QString& document)
{
    static const QRegularExpression open(QStringLiteral(R"(<body\b[^>]*>)"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch start = open.match(document);
    if (!start.hasMatch())
        return document;
    const qsizetype from = start.capturedEnd();
    const qsizetype end = document.lastIndexOf(QLatin1String("</body"), -1, Qt::CaseInsensitive);
    return document.mid(from, end < from ? -1 : end - from).trimmed();
}

QString attributeText(const QString& value)
{
    QString text = value;
    return text.replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&#39;"), QLatin1String("'"))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
}

// The local file a picture reference names, absolute; empty for a link to elsewhere.
QString localFile(const QString& reference, const QDir& folder)
{
    const QString ref = reference.trimmed();
    const QUrl url(ref);
    if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0)
        return QDir::cleanPath(QFileInfo(url.toLocalFile()).absoluteFilePath());
    if (url.scheme().size() > 1 || ref.startsWith(QLatin1String("//")))
        return {}; // http:, cid:, data: and the like
    const QString path = QDir::isAbsolutePath(ref) ? ref : folder.filePath(QUrl::fromPercentEncoding(ref.toUtf8()));
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Why the file cannot be shown as a picture; empty when it can.
QString pictureFault(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("The picture %1 could not be read: %2")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    if (mail::pictureTypeOf(file.read(64)).isEmpty())
        return QStringLiteral("The file %1 is not a picture (PNG, JPEG, GIF, BMP or WebP).")
            .arg(QDir::toNativeSeparators(path));
    return {};
}

} // namespace

Result<TemplateBodyFile> readTemplateHtml(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error::program(QStringLiteral("The file %1 could not be read: %2")
                                  .arg(QDir::toNativeSeparators(path), file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return Error::program(QStringLiteral("The file %1 could not be read: %2")
                                  .arg(QDir::toNativeSeparators(path), file.errorString()));
    QStringDecoder decoder(QStringConverter::encodingForHtml(bytes).value_or(QStringConverter::Utf8));
    const QString document = decoder.decode(bytes);
    if (decoder.hasError())
        return Error::program(
            QStringLiteral("The file %1 is not text in the character set it names (UTF-8 when it names none).")
                .arg(QDir::toNativeSeparators(path)));

    static const QRegularExpression image(
        QStringLiteral(R"re((<img\b[^>]*?\bsrc\s*=\s*)(?:"([^"]*)"|'([^']*)'|([^\s>"']+)))re"),
        QRegularExpression::CaseInsensitiveOption);
    const QString body = bodyPart(document);
    const QDir folder = QFileInfo(path).absoluteDir();
    TemplateBodyFile out;
    qsizetype last = 0;
    auto matches = image.globalMatch(body);
    while (matches.hasNext()) {
        const QRegularExpressionMatch m = matches.next();
        const QString picture = localFile(attributeText(m.captured(2) + m.captured(3) + m.captured(4)), folder);
        if (picture.isEmpty())
            continue;
        if (const QString fault = pictureFault(picture); !fault.isEmpty())
            return Error::program(fault);
        if (!out.pictures.contains(picture))
            out.pictures << picture;
        out.html += QStringView(body).mid(last, m.capturedStart() - last) + m.captured(1) + QLatin1Char('"') +
                    QUrl::fromLocalFile(picture).toString(QUrl::FullyEncoded).toHtmlEscaped() + QLatin1Char('"');
        last = m.capturedEnd();
    }
    out.html += QStringView(body).mid(last);
    out.text = textOfHtml(out.html);
    return out;
}

QString textOfHtml(const QString& html)
{
    static const QRegularExpression hidden(QStringLiteral(R"(<(head|style|script|title)\b.*?</\1\s*>|<!--.*?-->)"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression blanks(QStringLiteral(R"([ \t\r\n\f]+)"));
    static const QRegularExpression lineEnd(
        QStringLiteral(R"(<br\b[^>]*>|</(p|div|h[1-6]|li|tr|table|ul|ol|blockquote|pre)\s*>)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral(R"(<[^>]*>)"));
    static const QRegularExpression entity(QStringLiteral(R"(&(#[0-9]+|#[xX][0-9a-fA-F]+|[a-zA-Z]+);)"));
    static const QRegularExpression lineBlanks(QStringLiteral(R"( *\n *)"));
    static const QRegularExpression emptyLines(QStringLiteral(R"(\n{3,})"));

    QString text = html;
    text.remove(hidden);
    text.replace(blanks, QStringLiteral(" "));
    text.replace(lineEnd, QStringLiteral("\n"));
    text.remove(tag);
    QString decoded;
    qsizetype last = 0;
    auto matches = entity.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch m = matches.next();
        const QString name = m.captured(1);
        char32_t code = 0;
        if (name.startsWith(QLatin1String("#x"), Qt::CaseInsensitive))
            code = name.mid(2).toUInt(nullptr, 16);
        else if (name.startsWith(QLatin1Char('#')))
            code = name.mid(1).toUInt();
        else if (name == QLatin1String("amp"))
            code = '&';
        else if (name == QLatin1String("lt"))
            code = '<';
        else if (name == QLatin1String("gt"))
            code = '>';
        else if (name == QLatin1String("quot"))
            code = '"';
        else if (name == QLatin1String("apos"))
            code = '\'';
        else if (name == QLatin1String("nbsp"))
            code = 0xa0;
        decoded += QStringView(text).mid(last, m.capturedStart() - last);
        if (code > 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff))
            decoded += QString::fromUcs4(&code, 1);
        else
            decoded += m.captured(0); // unknown: left as written
        last = m.capturedEnd();
    }
    decoded += QStringView(text).mid(last);
    decoded.replace(lineBlanks, QStringLiteral("\n"));
    decoded.replace(emptyLines, QStringLiteral("\n\n"));
    return decoded.trimmed();
}

QByteArray templateDocument(const QString& bodyHtml, const QString& subject)
{
    return QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>%1</title>\n</head>\n"
                          "<body>\n%2\n</body>\n</html>\n")
        .arg(subject.toHtmlEscaped(), bodyHtml)
        .toUtf8();
}

} // namespace sollerin::compose
