#include "widgets/HtmlEditor.h"
#include "support/FakeDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

using sollerin::widgets::HtmlEditor;

namespace {

// An editor holding "hello world" with "world" selected.
struct EditorWithSelection {
    HtmlEditor editor;
    EditorWithSelection()
    {
        editor.newDocument();
        editor.setPlainText(QStringLiteral("hello world"));
        // A QTextCursor made from the document is independent of the editor's own, so the
        // selection counts only once setTextCursor hands it over. "hello " fills positions 0 to 5,
        // which puts "world" between 6 and 11.
        QTextCursor c(editor.document());
        c.setPosition(6);
        c.setPosition(11, QTextCursor::KeepAnchor);
        editor.setTextCursor(c);
    }
    // A cursor without a selection reports the format of the character before it. Position 8
    // therefore reads the "o" of "world", and position 3 the first "l" of "hello".
    QTextCharFormat formatAt(int position) const
    {
        QTextCursor c(editor.document());
        c.setPosition(position);
        return c.charFormat();
    }
};

QString makePicture(const QTemporaryDir& dir, const QString& name)
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::green);
    const QString path = dir.filePath(name);
    image.save(path);
    return path;
}

TEST(HtmlEditor, BoldItalicUnderlineToggleOnTheSelectionOnly)
{
    EditorWithSelection e;
    for (const char* command : {"Bold", "Italic", "underline"})
        EXPECT_TRUE(e.editor.execCommand(QLatin1String(command)));
    EXPECT_EQ(e.formatAt(8).fontWeight(), QFont::Bold);
    EXPECT_TRUE(e.formatAt(8).fontItalic());
    EXPECT_TRUE(e.formatAt(8).fontUnderline());
    EXPECT_NE(e.formatAt(3).fontWeight(), QFont::Bold) << "text outside the selection keeps its look";
    EXPECT_TRUE(e.editor.innerHtml().contains(QLatin1String("font-weight:700")));

    // The whole selection is bold: the command switches it off again.
    e.editor.execCommand(QStringLiteral("bold"));
    EXPECT_NE(e.formatAt(8).fontWeight(), QFont::Bold);
    EXPECT_FALSE(e.editor.execCommand(QStringLiteral("Strike")));
}

TEST(HtmlEditor, FontSizesOneToSevenBecomeIncreasingPointSizes)
{
    // Starting from zero makes size 1 prove that it is positive; each later size must beat the one
    // before.
    qreal previous = 0;
    for (int size = 1; size <= 7; ++size) {
        EditorWithSelection e;
        ASSERT_TRUE(e.editor.execCommand(QStringLiteral("fontsize"), false, QString::number(size)));
        const qreal points = e.formatAt(8).fontPointSize();
        EXPECT_GT(points, previous) << size;
        // The two conversions have to be inverse for the seven sizes: size 3 becomes 12 points,
        // the HTML then says font-size:12pt, and 12 points lead back to 3.
        EXPECT_EQ(HtmlEditor::htmlSizeOfPoints(points), size);
        EXPECT_TRUE(e.editor.innerHtml().contains(QStringLiteral("font-size:%1pt").arg(points))) << size;
        previous = points;
    }
    EXPECT_EQ(HtmlEditor::pointsOfHtmlSize(3), 12);
    // 0 and 8 lie just outside the range, and the other two are no numbers.
    for (const char* bad : {"0", "8", "", "big"}) {
        EditorWithSelection e;
        EXPECT_FALSE(e.editor.execCommand(QStringLiteral("fontsize"), false, QLatin1String(bad))) << bad;
    }
}

TEST(HtmlEditor, ForeColorAndFontNameReachTheHtml)
{
    EditorWithSelection e;
    ASSERT_TRUE(e.editor.execCommand(QStringLiteral("ForeColor"), false, QStringLiteral("#FF000A")));
    ASSERT_TRUE(e.editor.execCommand(QStringLiteral("fontname"), false, QStringLiteral("Verdana")));
    // Hex 0A is 10, so #FF000A has to arrive as red 255, green 0, blue 10. The HTML spells the
    // same colour in small letters.
    EXPECT_EQ(e.formatAt(8).foreground().color(), QColor(255, 0, 10));
    const QString html = e.editor.innerHtml();
    EXPECT_TRUE(html.contains(QLatin1String("color:#ff000a"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QLatin1String("Verdana"))) << html.toStdString();
    EXPECT_FALSE(e.editor.execCommand(QStringLiteral("ForeColor"), false, QStringLiteral("not a colour")));
}

// The body's HTML carries no property only this toolkit reads, and keeps the
// formatting: read back into an editor it looks as it did.
TEST(HtmlEditor, InnerHtmlIsPortableAndKeepsTheFormatting)
{
    HtmlEditor editor;
    editor.newDocument();
    editor.setHtml(QStringLiteral("<p>plain <b>bold</b> <i>italic</i> <span style=\"color:#ff000a\">red</span> "
                                  "<span style=\"font-family:Verdana; font-size:18pt\">big</span></p><p></p>"
                                  "<ul><li>one</li><li>two</li></ul><ol><li>first</li></ol>"
                                  "<p style=\"margin-left:30px\"><a href=\"https://example.org/x\">link</a></p>"));
    const QString html = editor.innerHtml();
    for (const char* gone : {"-qt-", "text-indent", "margin-top:0px"})
        EXPECT_FALSE(html.contains(QLatin1String(gone))) << gone << "\n" << html.toStdString();
    for (const char* kept : {"font-weight:700", "font-style:italic", "color:#ff000a", "Verdana", "font-size:18pt",
                             "<ul", "<ol", "<li", "href=\"https://example.org/x\"", "margin-left:30px", "margin:0"})
        EXPECT_TRUE(html.contains(QLatin1String(kept))) << kept << "\n" << html.toStdString();

    HtmlEditor again;
    again.setHtml(html);
    EXPECT_EQ(again.toPlainText(), editor.toPlainText());
    const QTextDocument& a = *editor.document();
    const QTextDocument& b = *again.document();
    ASSERT_EQ(a.blockCount(), b.blockCount());
    for (QTextBlock x = a.begin(), y = b.begin(); x.isValid(); x = x.next(), y = y.next()) {
        SCOPED_TRACE(x.text().toStdString());
        EXPECT_EQ(bool(x.textList()), bool(y.textList()));
        EXPECT_EQ(x.blockFormat().leftMargin(), y.blockFormat().leftMargin());
        EXPECT_EQ(x.blockFormat().topMargin(), y.blockFormat().topMargin());
        for (auto i = x.begin(), j = y.begin(); !i.atEnd() && !j.atEnd(); ++i, ++j)
            EXPECT_TRUE(i.fragment().charFormat().font() == j.fragment().charFormat().font() &&
                        i.fragment().charFormat().foreground() == j.fragment().charFormat().foreground())
                << i.fragment().text().toStdString();
    }
}

TEST(HtmlEditor, InnerHtmlIsTheBodyAndInnerTextThePlainWords)
{
    EditorWithSelection e;
    e.editor.execCommand(QStringLiteral("Bold"));
    const QString html = e.editor.innerHtml();
    EXPECT_FALSE(html.contains(QLatin1String("<body")));
    EXPECT_FALSE(html.contains(QLatin1String("</html>")));
    EXPECT_FALSE(html.contains(QLatin1String("<style")));
    EXPECT_TRUE(html.contains(QLatin1String("world")));
    EXPECT_EQ(e.editor.innerText(), QStringLiteral("hello world"));
    // Emptying the document also has to empty both HTML forms, although Qt's toHtml returns a
    // complete page skeleton for an empty document.
    e.editor.newDocument();
    EXPECT_TRUE(e.editor.innerText().isEmpty());
    EXPECT_TRUE(e.editor.innerHtml().isEmpty()) << "an empty body has no HTML";
    EXPECT_TRUE(e.editor.innerHtmlForMail().isEmpty());
    EXPECT_FALSE(e.editor.isReadOnly());
}

TEST(HtmlEditor, InsertedPicturesAreListedWithContentIds)
{
    QTemporaryDir dir;
    const QString logo = makePicture(dir, QStringLiteral("logo.png"));
    const QString photo = makePicture(dir, QStringLiteral("photo.jpg"));
    HtmlEditor editor;
    editor.newDocument();
    // "Hi " takes positions 0 to 2 and each picture one character, so logo, photo and logo again
    // sit at 3, 4 and 5.
    editor.insertPlainText(QStringLiteral("Hi "));
    ASSERT_TRUE(editor.execCommand(QStringLiteral("InsertImage"), false, logo));
    ASSERT_TRUE(editor.insertPicture(photo));
    ASSERT_TRUE(editor.insertPicture(logo));

    const auto pictures = editor.pictures();
    ASSERT_EQ(pictures.size(), 2u) << "the same file inserted twice is carried once";
    EXPECT_EQ(pictures[0].filePath, logo);
    EXPECT_EQ(pictures[0].fileName, QStringLiteral("logo.png"));
    EXPECT_EQ(pictures[1].fileName, QStringLiteral("photo.jpg"));
    EXPECT_NE(pictures[0].contentId, pictures[1].contentId);
    // The angle brackets belong to the Content-ID header; a cid: link uses the bare id.
    EXPECT_FALSE(pictures[0].contentId.contains(QLatin1Char('<')));

    const QString shown = editor.innerHtml();
    const QString mail = editor.innerHtmlForMail();
    EXPECT_TRUE(shown.contains(pictures[0].source));
    for (const auto& p : pictures) {
        EXPECT_TRUE(mail.contains(QStringLiteral("src=\"cid:") + p.contentId + QLatin1Char('"'))) << mail.toStdString();
        EXPECT_FALSE(mail.contains(p.source)) << "no file reference leaves in the message";
    }
    EXPECT_EQ(editor.innerText(), QStringLiteral("Hi "));
    EXPECT_EQ(editor.innerHtml(), shown) << "the mail copy leaves the document as it was";

    // A picture deleted from the body is no longer carried.
    QTextCursor c(editor.document());
    // Removes photo at 4. The second logo moves up from 5 to 4, so one picture is still listed;
    // removing 3 to 5 then takes both logos.
    c.setPosition(4);
    c.setPosition(5, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    ASSERT_EQ(editor.pictures().size(), 1u);
    EXPECT_EQ(editor.pictures()[0].fileName, QStringLiteral("logo.png"));
    c.setPosition(3);
    c.setPosition(5, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    EXPECT_TRUE(editor.pictures().empty());

    editor.newDocument();
    EXPECT_TRUE(editor.pictures().empty());
}

TEST(HtmlEditor, PictureDialogCancelOrUnreadableFileInsertsNothing)
{
    QTemporaryDir dir;
    // The suffix says PNG while the content is text, so a check of the name alone would let it
    // through.
    QFile notAPicture(dir.filePath(QStringLiteral("notes.png")));
    ASSERT_TRUE(notAPicture.open(QIODevice::WriteOnly));
    notAPicture.write("plain text");
    notAPicture.close();

    sollerin::test::FakeDialogs dialogs;
    HtmlEditor editor;
    // The editor is given an address, so dialogs is declared first and outlives it.
    editor.setDialogs(&dialogs);
    editor.newDocument();
    // With true and no value the command asks for a file. The fake has none queued, which counts
    // as cancelled; that must show no message, since the single one counted below belongs to the
    // unreadable file.
    EXPECT_FALSE(editor.execCommand(QStringLiteral("InsertImage"), true)) << "cancelled";
    dialogs.files.push_back(notAPicture.fileName());
    EXPECT_FALSE(editor.execCommand(QStringLiteral("InsertImage"), true));
    EXPECT_EQ(dialogs.shown.size(), 1u) << "an unreadable picture is reported";
    EXPECT_TRUE(editor.pictures().empty());
    EXPECT_TRUE(editor.toPlainText().isEmpty());

    dialogs.files.push_back(makePicture(dir, QStringLiteral("ok.png")));
    EXPECT_TRUE(editor.execCommand(QStringLiteral("InsertImage"), true));
    EXPECT_EQ(editor.pictures().size(), 1u);
}

TEST(HtmlEditor, PastedPicturesTravelWithTheMessage)
{
    QTemporaryDir dir;
    HtmlEditor editor;
    editor.newDocument();

    // The clipboard takes ownership of the mime data, so nothing here deletes it.
    auto* data = new QMimeData;
    QImage image(3, 3, QImage::Format_RGB32);
    image.fill(Qt::blue);
    data->setImageData(image);
    QApplication::clipboard()->setMimeData(data);
    editor.paste();

    auto* files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(makePicture(dir, QStringLiteral("dropped.png")))});
    QApplication::clipboard()->setMimeData(files);
    editor.paste();

    const auto pictures = editor.pictures();
    ASSERT_EQ(pictures.size(), 2u);
    // Pasted pixels have no file of their own, so the editor has to have written one for the
    // message to carry.
    EXPECT_TRUE(QFileInfo::exists(pictures[0].filePath));
    EXPECT_EQ(pictures[1].fileName, QStringLiteral("dropped.png"));
    EXPECT_FALSE(editor.innerHtmlForMail().contains(QLatin1String("file:")));
}

} // namespace
