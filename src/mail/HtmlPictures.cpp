/*
 * Rewrites the src and background references of an HTML text so that chosen local pictures are
 * shown from attachments through cid: links. The references found are kept between calls with the
 * text they came from, so embedding the same text again skips the scan, while files are looked up
 * afresh. Each reference to a local file is then replaced, by a link or by an empty value, and the
 * rest of the text is copied through. Because calls change that stored state, one embedder must
 * not be used by two threads at once.
 */
#include "mail/HtmlPictures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QUuid>

namespace sollerin::mail {

namespace {

// A local file behind an HTML reference, or empty when it is not one.
QString localPicturePath(const QString& reference, const QString& baseFolder)
{
    const QString ref = reference.trimmed();
    if (ref.isEmpty())
        return {};
    const QUrl url(ref);
    QString path;
    if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) {
        path = url.toLocalFile();
    } else if (url.scheme().size() > 1) {
        // A scheme of one letter is taken for a drive, as in "C:/a.png", and goes on to the path
        // tests.
        return {}; // http:, cid:, data:, mailto: and the like stay as they are
    } else if (QDir::isAbsolutePath(ref)) {
        path = ref;
    } else {
        // Relative references are percent-decoded: "my%20cat.png" names the file "my cat.png" in
        // the base folder.
        path = QDir(baseFolder).filePath(QUrl::fromPercentEncoding(ref.toUtf8()));
    }
    const QFileInfo info(path);
    return info.isFile() ? QDir::cleanPath(info.absoluteFilePath()) : QString();
}

// The file's bytes when they are a picture; its type from those bytes.
bool readPicture(const QString& path, EmbeddedPicture& picture)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    picture.data = file.readAll();
    // The type comes from the content, so a wrong file extension does not matter. On failure the
    // picture is left partly filled, and the caller drops it.
    picture.mimeType = pictureTypeOf(picture.data);
    if (picture.mimeType.isEmpty())
        return false;
    picture.filePath = path;
    picture.fileName = QFileInfo(path).fileName();
    return true;
}

} // namespace

HtmlPictureEmbedder::Embedded HtmlPictureEmbedder::embed(const QString& html, const QString& baseFolder,
                                                         const QStringList& inserted)
{
    if (html != scanned_) {
        static const QRegularExpression reference(
            QStringLiteral(R"re((\b(?:src|background)\s*=\s*)(?:"([^"]*)"|'([^']*)'|([^\s>"']+)))re"),
            QRegularExpression::CaseInsensitiveOption);
        references_.clear();
        auto matches = reference.globalMatch(html);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            // Only one of groups 2 to 4 matches, for a double-quoted, single-quoted or bare value;
            // the others are empty, so joining them gives the value.
            references_.push_back({match.capturedStart(), match.capturedEnd(), match.captured(1),
                                   match.captured(2) + match.captured(3) + match.captured(4)});
        }
        scanned_ = html;
    }
    QSet<QString> chosen;
    // Normalised the same way as in localPicturePath, or the comparison of paths would miss.
    for (const QString& path : inserted)
        chosen.insert(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    Embedded out;
    QHash<QString, QString> idByPath; // empty id: left out
    qsizetype last = 0;
    for (const Reference& r : references_) {
        const QString path = localPicturePath(r.value, baseFolder);
        if (path.isEmpty())
            continue;
        auto known = idByPath.find(path);
        if (known == idByPath.end()) {
            // Entered before the file is tried, so a path used several times is read once and
            // attached or listed as left out once.
            known = idByPath.insert(path, QString());
            EmbeddedPicture picture;
            // The list is checked first: a file that the HTML names but the caller did not insert
            // is never read.
            if (chosen.contains(path) && readPicture(path, picture)) {
                picture.contentId = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("@sollerin");
                known.value() = picture.contentId;
                out.pictures.push_back(std::move(picture));
            } else {
                out.leftOut.append(path);
            }
        }
        out.html += QStringView(html).mid(last, r.start - last);
        // The value is always double-quoted, whatever it was before: src=a.png becomes
        // src="cid:..." or, when left out, src="".
        out.html += r.attribute + QLatin1Char('"');
        if (!known.value().isEmpty())
            out.html += QStringLiteral("cid:") + known.value();
        out.html += QLatin1Char('"');
        last = r.end;
    }
    // A reference never ends at offset 0, so zero means that nothing was replaced.
    if (last == 0) {
        out.html = html;
    } else {
        out.html += QStringView(html).mid(last);
    }
    return out;
}

} // namespace sollerin::mail
