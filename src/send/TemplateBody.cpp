#include "send/TemplateBody.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace sollerin::send {

namespace {

// The template's text as the body of an HTML message: line for line.
QString htmlOfText(const QString& text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

} // namespace

QStringList storedPictures(const QString& html)
{
    static const QRegularExpression image(QStringLiteral(R"re(<img\b[^>]*?\bsrc\s*=\s*"([^"]*)")re"),
                                          QRegularExpression::CaseInsensitiveOption);
    QStringList files;
    auto matches = image.globalMatch(html);
    while (matches.hasNext()) {
        QString src = matches.next().captured(1);
        src.replace(QLatin1String("&quot;"), QLatin1String("\"")).replace(QLatin1String("&amp;"), QLatin1String("&"));
        const QUrl url(src);
        if (!url.isLocalFile())
            continue;
        const QString file = QFileInfo(url.toLocalFile()).absoluteFilePath();
        if (!files.contains(file))
            files.append(file);
    }
    return files;
}

void setTemplateBody(MessageInput& in, const store::TemplateRow& stored)
{
    const store::MessageTemplate& t = stored.header;
    in.bodyText = stored.message;
    in.bodyHtml = t.html.isEmpty() ? htmlOfText(stored.message) : t.html;
    in.pictures = storedPictures(in.bodyHtml);
    in.bodyEmpty = stored.message.trimmed().isEmpty() && in.pictures.isEmpty();
    in.attachments = t.attachments;
}

} // namespace sollerin::send
