/*
 * Extends a rich text field with named formatting commands, links and inline pictures, and turns
 * its content into HTML fit for mail. A picture is known by its file URL, which is at once the
 * name in the text, the key of the document's image resource and the key in pictures_, where its
 * content id is kept. innerHtml() leaves those file URLs in place so that setInnerHtml() can load
 * the pictures again, while innerHtmlForMail() replaces them by content ids. pictures_ may hold
 * entries the text no longer uses; pictures() gives those still present.
 */
#include "widgets/HtmlEditor.h"

#include "core/BodyFont.h"
#include "widgets/Dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QUuid>

#include <array>
#include <functional>
#include <memory>

namespace sollerin::widgets {

namespace {

// The usual point sizes of HTML sizes 1 (x-small) to 7 (xxx-large).
constexpr std::array<qreal, 7> kHtmlSizePoints{8, 10, 12, 14, 18, 24, 36};

// Calls fn for every image fragment of the document, with a cursor selecting
// it. The fragments are listed first, so fn may change their formats.
void forEachImage(QTextDocument& doc, const std::function<void(const QTextImageFormat&, QTextCursor&)>& fn)
{
    struct Span {
        int position;
        int length;
        QTextImageFormat format;
    };
    std::vector<Span> spans;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            // Neighbouring characters of one format form a single fragment, so the same picture
            // twice in a row can come as one span of length 2.
            if (f.charFormat().isImageFormat())
                spans.push_back({f.position(), f.length(), f.charFormat().toImageFormat()});
        }
    }
    // The positions were noted beforehand, so fn may change formats but must not insert or remove
    // text.
    for (const Span& s : spans) {
        QTextCursor c(&doc);
        c.setPosition(s.position);
        c.setPosition(s.position + s.length, QTextCursor::KeepAnchor);
        fn(s.format, c);
    }
}

// The declarations of a style attribute that any mail reader understands:
// properties only this toolkit reads (-qt-...) and the zero indent it writes
// on every block go; four zero margins become one "margin:0", which keeps
// paragraphs as tight as the editor shows them.
QString portableStyle(const QString& style)
{
    // For example "margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px;
    // -qt-block-indent:0; text-indent:0px" becomes "margin:0". With only some margins zero, those
    // are written singly, ahead of the other declarations.
    QStringList kept, zeroMargins;
    for (const QString& raw : style.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Only the first colon separates name and value, so a value may contain colons itself.
        const qsizetype colon = raw.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString property = raw.left(colon).trimmed().toLower();
        const QString value = raw.mid(colon + 1).trimmed();
        if (property.startsWith(QLatin1String("-qt-")))
            continue;
        const bool zero = value == QLatin1String("0") || value == QLatin1String("0px");
        if (property == QLatin1String("text-indent") && zero)
            continue;
        if (zero && (property == QLatin1String("margin-top") || property == QLatin1String("margin-bottom") ||
                     property == QLatin1String("margin-left") || property == QLatin1String("margin-right"))) {
            zeroMargins << property + QStringLiteral(":0");
            continue;
        }
        kept << property + QLatin1Char(':') + value;
    }
    if (zeroMargins.size() == 4)
        zeroMargins = {QStringLiteral("margin:0")};
    return (zeroMargins + kept).join(QStringLiteral("; "));
}

// The editor's HTML with portable styles only (see portableStyle).
QString portableHtml(const QString& html)
{
    // The blank before the attribute is part of the match, so a tag whose style comes out empty
    // closes up: <p style="-qt-x:1"> becomes <p>.
    static const QRegularExpression styleAttribute(QStringLiteral(R"re(\s+style="([^"]*)")re"));
    QString out;
    out.reserve(html.size());
    qsizetype last = 0;
    auto matches = styleAttribute.globalMatch(html);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // Copies the untouched text between the previous match and this one; last marks how far
        // the input has been used.
        out += QStringView(html).mid(last, match.capturedStart() - last);
        const QString style = portableStyle(match.captured(1));
        if (!style.isEmpty())
            out += QStringLiteral(" style=\"") + style + QLatin1Char('"');
        last = match.capturedEnd();
    }
    out += QStringView(html).mid(last);
    return out;
}

} // namespace

HtmlEditor::HtmlEditor(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(true);
    // Text without a font of its own is shown as the message carries it.
    QFont body = font();
    body.setFamilies(bodyFontFamilies());
    body.setPointSize(kBodyFontPoints);
    setFont(body);
    // Tab and Shift+Tab move on to the next control, as in every other field.
    setTabChangesFocus(true);
}

// clear() does not reset the typing format when the cursor already stands at the start, so it is
// reset separately; otherwise bold left on in an empty message would carry over.
void HtmlEditor::newDocument()
{
    clear();
    pictures_.clear();
    setCurrentCharFormat(QTextCharFormat());
    setReadOnly(false);
}

// Command names are matched without regard to case. False means an unknown command, a value that
// cannot be used, or a picture not inserted; showUi matters to InsertImage alone.
bool HtmlEditor::execCommand(const QString& command, bool showUi, const QString& value)
{
    const auto is = [&](const char* name) { return command.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    if (is("Bold"))
        toggleBold();
    else if (is("Italic"))
        toggleItalic();
    else if (is("underline"))
        toggleUnderline();
    else if (is("ForeColor")) {
        const QColor color = QColor::fromString(value);
        if (!color.isValid())
            return false;
        setForeColor(color);
    } else if (is("fontname")) {
        if (value.isEmpty())
            return false;
        setFontName(value);
    } else if (is("fontsize")) {
        bool number = false;
        const int size = value.toInt(&number);
        return number && setHtmlFontSize(size);
    } else if (is("InsertImage")) {
        return showUi ? insertPictureWithDialog() : insertPicture(value);
    } else {
        return false;
    }
    return true;
}

QKeySequence HtmlEditor::linkKey()
{
    return QKeySequence(Qt::CTRL | Qt::Key_K);
}

bool HtmlEditor::event(QEvent* event)
{
    // Before a shortcut fires, Qt asks the focused widget whether it wants the key for itself.
    // Ignoring the event declines, and returning here keeps the base class from accepting the key
    // as an editing command.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (QKeySequence(key->keyCombination()) == linkKey()) {
            event->ignore();
            return true;
        }
    }
    return QTextEdit::event(event);
}

bool HtmlEditor::isLinkAddress(const QString& url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid())
        return false;
    const QString scheme = parsed.scheme().toLower();
    // A mailto address has no host, its recipient is the path; so "mailto:" alone is refused, as
    // is a web address without a host. Other schemes are refused too.
    if (scheme == QLatin1String("mailto"))
        return !parsed.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !parsed.host().isEmpty();
}

bool HtmlEditor::insertLink(const QString& url)
{
    if (!isLinkAddress(url))
        return false;
    const QString href = QUrl(url.trimmed(), QUrl::StrictMode).toString(QUrl::FullyEncoded);
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(href);
    link.setFontUnderline(true);
    link.setForeground(palette().link());
    QTextCursor c = textCursor();
    // A selection keeps its text and its other formatting and only gains the link. Moving the
    // cursor to its end also drops the selection, without which the format set at the end would
    // take the link off again.
    if (c.hasSelection()) {
        c.mergeCharFormat(link);
        c.setPosition(c.selectionEnd());
    } else {
        QTextCharFormat text = c.charFormat();
        text.merge(link);
        c.insertText(url.trimmed(), text);
    }
    setTextCursor(c);
    // What is typed next is no part of the link.
    QTextCharFormat after = c.charFormat();
    after.setAnchor(false);
    after.setAnchorHref(QString());
    after.setFontUnderline(false);
    after.clearForeground();
    setCurrentCharFormat(after);
    return true;
}

// Tells the toggles which way to go: a partly bold selection becomes bold throughout, and only one
// that is bold throughout goes back to normal. Without a selection the typing format decides.
bool HtmlEditor::selectionHasAll(bool (*has)(const QTextCharFormat&)) const
{
    const QTextCursor c = textCursor();
    if (!c.hasSelection())
        return has(currentCharFormat());
    const int start = c.selectionStart();
    const int end = c.selectionEnd();
    for (QTextBlock b = document()->findBlock(start); b.isValid() && b.position() < end; b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            // The selection is half-open: with 5 to 10 selected, a fragment at 2 of length 3 ends
            // at 5 and does not count.
            if (f.position() + f.length() <= start || f.position() >= end)
                continue;
            if (!has(f.charFormat()))
                return false;
        }
    }
    return true;
}

// Merging changes just the properties set in format, so making text bold keeps its colour and
// font. Without a selection it applies to what is typed next.
void HtmlEditor::apply(const QTextCharFormat& format)
{
    mergeCurrentCharFormat(format);
}

void HtmlEditor::toggleBold()
{
    // Weights heavier than Bold count as bold, so the toggle takes them back to Normal as well.
    const bool all = selectionHasAll([](const QTextCharFormat& f) { return f.fontWeight() >= QFont::Bold; });
    QTextCharFormat f;
    f.setFontWeight(all ? QFont::Normal : QFont::Bold);
    apply(f);
}

void HtmlEditor::toggleItalic()
{
    const bool all = selectionHasAll([](const QTextCharFormat& f) { return f.fontItalic(); });
    QTextCharFormat f;
    f.setFontItalic(!all);
    apply(f);
}

void HtmlEditor::toggleUnderline()
{
    const bool all = selectionHasAll([](const QTextCharFormat& f) { return f.fontUnderline(); });
    QTextCharFormat f;
    f.setFontUnderline(!all);
    apply(f);
}

void HtmlEditor::setForeColor(const QColor& color)
{
    QTextCharFormat f;
    f.setForeground(color);
    apply(f);
}

void HtmlEditor::setFontName(const QString& family)
{
    QTextCharFormat f;
    f.setFontFamilies(QStringList{family});
    apply(f);
}

// Size 3 gives the entry at index 2, 12 points. A size outside 1 to 7 gives 0, which
// setHtmlFontSize() takes as a refusal.
qreal HtmlEditor::pointsOfHtmlSize(int size)
{
    return size >= 1 && size <= 7 ? kHtmlSizePoints[static_cast<size_t>(size - 1)] : 0;
}

// The reverse lookup takes exact sizes only, apart from rounding error: 24 points is size 6, 13
// points is 0, not the nearest size.
int HtmlEditor::htmlSizeOfPoints(qreal points)
{
    for (size_t i = 0; i < kHtmlSizePoints.size(); ++i) {
        if (qFuzzyCompare(kHtmlSizePoints[i], points))
            return static_cast<int>(i) + 1;
    }
    return 0;
}

bool HtmlEditor::setHtmlFontSize(int size)
{
    const qreal points = pointsOfHtmlSize(size);
    if (points <= 0)
        return false;
    QTextCharFormat f;
    f.setFontPointSize(points);
    apply(f);
    return true;
}

bool HtmlEditor::insertPicture(const QString& path)
{
    const QFileInfo info(path);
    QImageReader reader(info.absoluteFilePath());
    const QImage image = reader.read();
    // Checked before anything is registered, so a file that cannot be read leaves the document and
    // pictures_ unchanged.
    if (path.isEmpty() || image.isNull())
        return false;
    const QString name = QUrl::fromLocalFile(info.absoluteFilePath()).toString();
    // The image is registered under its name before the text refers to it. This copy in memory is
    // also what keepVanishedPictures() falls back on when the file has gone.
    document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
    // Inserting the same file again keeps its first content id, so all its places in the text
    // refer to one attachment.
    if (pictures_.find(name) == pictures_.end()) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("@sollerin");
        pictures_[name] = InlinePicture{info.absoluteFilePath(), info.fileName(), id, name};
    }
    QTextImageFormat f;
    f.setName(name);
    textCursor().insertImage(f);
    return true;
}

// A cancelled dialog returns false silently; only a file that was chosen and could not be read
// brings up a message.
bool HtmlEditor::insertPictureWithDialog()
{
    if (!dialogs_)
        return false;
    const QString path = dialogs_->openFile(this, QStringLiteral("Picture"),
                                            QStringLiteral("Pictures (*.png *.jpg *.jpeg *.gif *.bmp);;All files (*)"));
    if (path.isEmpty())
        return false;
    if (insertPicture(path))
        return true;
    dialogs_->message(this, QStringLiteral("The picture could not be read: ") + path, window()->windowTitle(),
                      Dialogs::Icon::Warning);
    return false;
}

void HtmlEditor::insertFromMimeData(const QMimeData* source)
{
    // A pasted image has no file of its own, so it is saved as a PNG first and then inserted like
    // any other. If a step fails, the files and text of the paste are tried below.
    if (source->hasImage() && pastedDir_.isValid()) {
        const QImage image = qvariant_cast<QImage>(source->imageData());
        const QString path = pastedDir_.filePath(QStringLiteral("picture%1.png").arg(++pasted_));
        if (!image.isNull() && image.save(path) && insertPicture(path))
            return;
    }
    bool inserted = false;
    for (const QUrl& url : source->urls()) {
        // The insertion stands before "|| inserted" so that it runs for every file; the other way
        // round, the first success would skip the rest.
        if (url.isLocalFile() && !QImageReader::imageFormat(url.toLocalFile()).isEmpty())
            inserted = insertPicture(url.toLocalFile()) || inserted;
    }
    // The base class gets the paste only when no picture came of it, so a picture file's address
    // is not added as text too.
    if (!inserted)
        QTextEdit::insertFromMimeData(source);
}

// Takes what lies between the body tags: in "<body>hi</body>" start is 5 and end is 8, so two
// characters from index 6 are taken. Text without such a pair is returned whole, with its styles
// as they were.
QString HtmlEditor::bodyOf(const QString& html)
{
    const qsizetype open = html.indexOf(QLatin1String("<body"));
    const qsizetype start = open < 0 ? -1 : html.indexOf(QLatin1Char('>'), open);
    const qsizetype end = html.lastIndexOf(QLatin1String("</body>"));
    if (start < 0 || end < start)
        return html;
    QString body = html.mid(start + 1, end - start - 1);
    if (body.startsWith(QLatin1Char('\n')))
        body.remove(0, 1);
    return portableHtml(body);
}

QString HtmlEditor::innerHtml() const
{
    // toHtml() writes a paragraph even for an empty document; an empty string lets callers tell
    // that nothing was entered.
    return document()->isEmpty() ? QString() : bodyOf(toHtml());
}

// Content ids are not part of the stored HTML, so each local picture gets a new one here. The old
// entries go first, and the text must be set before its images can be listed.
void HtmlEditor::setInnerHtml(const QString& html)
{
    pictures_.clear();
    setHtml(html);
    forEachImage(*document(), [&](const QTextImageFormat& image, QTextCursor&) {
        const QUrl url(image.name());
        // Pictures from elsewhere are left as they are, and a file used several times is read and
        // registered once.
        if (!url.isLocalFile() || pictures_.count(image.name()))
            return;
        const QFileInfo info(url.toLocalFile());
        const QImage picture = QImageReader(info.absoluteFilePath()).read();
        if (picture.isNull())
            return; // the file is gone: sending refuses or embeds as it does for any lost picture
        document()->addResource(QTextDocument::ImageResource, url, picture);
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("@sollerin");
        pictures_[image.name()] = InlinePicture{info.absoluteFilePath(), info.fileName(), id, image.name()};
    });
}

QString HtmlEditor::innerHtmlForMail() const
{
    if (document()->isEmpty())
        return {};
    // The names are changed in a copy, so the editor keeps the file URLs by which pictures_ and
    // the image resources are found.
    const std::unique_ptr<QTextDocument> copy(document()->clone());
    forEachImage(*copy, [&](const QTextImageFormat& image, QTextCursor& c) {
        const auto found = pictures_.find(image.name());
        if (found == pictures_.end())
            return;
        // Starting from the image's own format keeps its width and height; only the source
        // changes. Images without an entry in pictures_ keep their source.
        QTextImageFormat f = image;
        f.setName(QStringLiteral("cid:") + found->second.contentId);
        c.setCharFormat(f);
    });
    return bodyOf(copy->toHtml());
}

QString HtmlEditor::innerText() const
{
    // In plain text each image stands as an object replacement character, which would mean nothing
    // to a reader.
    QString text = toPlainText();
    text.remove(QChar::ObjectReplacementCharacter);
    return text;
}

// Writes pictures whose files have disappeared back to disk from the document's memory and points
// the text at the new files. A picture that cannot be recovered or saved keeps its old name.
// pictures() returns a copy, so pictures_ can be added to inside the loop.
void HtmlEditor::keepVanishedPictures()
{
    if (!pastedDir_.isValid())
        return;
    for (const InlinePicture& picture : pictures()) {
        if (QFileInfo::exists(picture.filePath))
            continue;
        const QImage image = document()->resource(QTextDocument::ImageResource, QUrl(picture.source)).value<QImage>();
        if (image.isNull())
            continue;
        // A folder per picture keeps its name as the operator gave it.
        const QString folder = pastedDir_.filePath(QStringLiteral("kept%1").arg(++pasted_));
        // "photo.jpg" becomes "photo.png" in a numbered folder of its own. The number comes from
        // the counter that pasted pictures use too.
        const QString path =
            folder + QLatin1Char('/') + QFileInfo(picture.filePath).completeBaseName() + QStringLiteral(".png");
        if (!QDir().mkpath(folder) || !image.save(path, "PNG"))
            continue;
        const QString name = QUrl::fromLocalFile(path).toString();
        document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
        // The content id is carried over, so the picture keeps its identity in the mail. The old
        // entry stays in the map, but pictures() no longer reports it once no image bears its
        // name.
        pictures_[name] = InlinePicture{path, QFileInfo(path).fileName(), picture.contentId, name};
        forEachImage(*document(), [&](const QTextImageFormat& format, QTextCursor& c) {
            if (format.name() != picture.source)
                return;
            QTextImageFormat moved = format;
            moved.setName(name);
            c.setCharFormat(moved);
        });
    }
}

// Walks the text rather than the map, so a deleted picture is left out and the order is that of
// first appearance. A picture shown several times is listed once.
std::vector<InlinePicture> HtmlEditor::pictures() const
{
    std::vector<InlinePicture> present;
    forEachImage(*document(), [&](const QTextImageFormat& image, QTextCursor&) {
        const auto found = pictures_.find(image.name());
        if (found == pictures_.end())
            return;
        for (const InlinePicture& p : present) {
            if (p.source == found->second.source)
                return;
        }
        present.push_back(found->second);
    });
    return present;
}

} // namespace sollerin::widgets
