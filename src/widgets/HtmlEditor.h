#pragma once
// The message body editor: rich text edited in place, read back as the HTML
// of the body and as its plain text. Formatting goes through named editing
// commands acting on the selection ("Bold", "Italic", "underline",
// "ForeColor", "fontname", "fontsize", "InsertImage"). Pictures inserted here
// are remembered with a content id so the message can carry them inline.

#include <QKeySequence>
#include <QTemporaryDir>
#include <QTextEdit>

#include <map>
#include <vector>

namespace sollerin::widgets {

class Dialogs;

struct InlinePicture {
    QString filePath; // the picture file, absolute
    QString fileName; // its name without folder
    QString contentId; // unique id, without angle brackets, as "cid:" references it
    QString source; // the src the picture has in innerHtml()
};

class HtmlEditor : public QTextEdit {
    Q_OBJECT
public:
    explicit HtmlEditor(QWidget* parent = nullptr);

    // The picture dialog of "InsertImage" asks through this host.
    void setDialogs(Dialogs* dialogs) { dialogs_ = dialogs; }

    // An empty, editable document.
    void newDocument();

    // Runs an editing command on the selection (or on what is typed next when
    // nothing is selected). Command names ignore letter case; showUi asks for
    // the command's own dialog (the picture dialog of "InsertImage"). False
    // for an unknown command, a value it cannot use, or a cancelled dialog.
    bool execCommand(const QString& command, bool showUi = false, const QString& value = {});

    // Bold, italic and underline switch off when the whole selection has them.
    void toggleBold();
    void toggleItalic();
    void toggleUnderline();
    void setForeColor(const QColor& color);
    void setFontName(const QString& family);
    // HTML font sizes 1 to 7; false for any other size.
    bool setHtmlFontSize(int size);
    // Inserts the picture at the cursor; false when the file is no readable picture.
    bool insertPicture(const QString& path);
    // Asks for a picture file and inserts it; false when cancelled or unreadable.
    bool insertPictureWithDialog();
    // Makes the selection a link to `url` (an <a href>); with nothing selected
    // the address itself is inserted as the link's text. Only http, https and
    // mailto addresses are taken: false for any other.
    bool insertLink(const QString& url);
    static bool isLinkAddress(const QString& url);

    // The body's HTML as shown, pictures referenced by file URL; empty text
    // for an empty body.
    QString innerHtml() const;
    // Replaces the document with that HTML (as innerHtml gave it); pictures
    // referenced by the URL of a readable file are inserted pictures again.
    void setInnerHtml(const QString& html);
    // The body's HTML for a message: inserted pictures referenced as "cid:<contentId>".
    QString innerHtmlForMail() const;
    // The body's text without formatting; pictures leave no text.
    QString innerText() const;
    // The inserted pictures still in the document, each once, in document order.
    std::vector<InlinePicture> pictures() const;
    // An inserted picture whose file has gone since (deleted, moved) is
    // written anew, from the copy the document shows, into a folder of the
    // editor's own, and the document points at that file: the picture the
    // operator sees is the one that travels.
    void keepVanishedPictures();

    // Point sizes behind the HTML font sizes 1..7.
    static qreal pointsOfHtmlSize(int size);
    // The HTML font size of a point size, 0 when it is none of them.
    static int htmlSizeOfPoints(qreal points);

    // Ctrl+K, the link key: the editor leaves it to the window's link action
    // rather than deleting to the end of the line.
    static QKeySequence linkKey();

protected:
    bool event(QEvent* event) override;
    // Pasted or dropped pictures (image data or picture files) become
    // inserted pictures, so they travel with the message.
    void insertFromMimeData(const QMimeData* source) override;

private:
    bool selectionHasAll(bool (*has)(const QTextCharFormat&)) const;
    void apply(const QTextCharFormat& format);
    static QString bodyOf(const QString& html);

    Dialogs* dialogs_ = nullptr;
    std::map<QString, InlinePicture> pictures_; // by image name in the document
    QTemporaryDir pastedDir_; // image data pasted in, kept as files
    int pasted_ = 0;
};

} // namespace sollerin::widgets
