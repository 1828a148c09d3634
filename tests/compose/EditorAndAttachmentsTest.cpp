#include "ComposeFixture.h"

#include "app/MainWindow.h"
#include "compose/AttachmentList.h"
#include "compose/Attachments.h"
#include "compose/ComposePanel.h"
#include "compose/EditorControls.h"
#include "compose/MessageFields.h"
#include "support/Controls.h"

#include <QFile>
#include <QImage>
#include <QMenu>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace sollerin;

namespace {

// A window with "hello world" in the body and "world" selected.
struct ComposeWindow {
    test::TestContext t;
    std::unique_ptr<app::MainWindow> w = test::openMainWindow(t, QStringLiteral("Admin"));

    ComposeWindow()
    {
        test::child<widgets::HtmlEditor>(*w, "htmlEditor")->setPlainText(QStringLiteral("hello world"));
        selectWorld();
    }
    void selectWorld()
    {
        QTextCursor c(test::child<widgets::HtmlEditor>(*w, "htmlEditor")->document());
        c.setPosition(6);
        c.setPosition(11, QTextCursor::KeepAnchor);
        test::child<widgets::HtmlEditor>(*w, "htmlEditor")->setTextCursor(c);
    }
    QTextCharFormat worldFormat() const
    {
        QTextCursor c(test::child<widgets::HtmlEditor>(*w, "htmlEditor")->document());
        c.setPosition(8);
        return c.charFormat();
    }
};

// The field list offers every field a contact has; a field chosen takes the
// place of the selection in the body.
TEST(ComposeFields, TheListInsertsTheChosenFieldAtTheCursor)
{
    ComposeWindow c;
    auto* button = test::child<QToolButton>(*c.w, "cmdInsertField");
    QMenu* menu = button->menu();
    ASSERT_NE(menu, nullptr);
    QMetaObject::invokeMethod(menu, "aboutToShow");
    QStringList listed;
    for (QAction* action : menu->actions())
        listed << action->text();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("first_name"), QStringLiteral("last_name"), QStringLiteral("company"),
                                   QStringLiteral("phone"), QStringLiteral("city"), QStringLiteral("country"),
                                   QStringLiteral("category"), QStringLiteral("email")}));
    menu->actions().at(0)->trigger();
    EXPECT_EQ(test::child<widgets::HtmlEditor>(*c.w, "htmlEditor")->toPlainText(),
              QStringLiteral("hello {{first_name}}"));
}

TEST(ComposeLists, FilledAtLoadWithTheirPromptsAndDefaultCharset)
{
    ComposeWindow c;
    EXPECT_EQ(test::child<QComboBox>(*c.w, "lstCharset")->count(), 28);
    EXPECT_EQ(test::child<QComboBox>(*c.w, "lstCharset")->currentText(), QStringLiteral("Unicode(UTF-8)"));
    EXPECT_EQ(test::child<QComboBox>(*c.w, "lstCharset")->itemText(27), QStringLiteral("Western European(Windows)"));
    EXPECT_EQ(test::child<QComboBox>(*c.w, "lstFonts")->count(), 13);
    EXPECT_EQ(test::child<QComboBox>(*c.w, "lstFonts")->currentText(), QStringLiteral("Choose Font Style ..."));
    EXPECT_EQ(test::child<QComboBox>(*c.w, "lstFonts")->itemText(4), QStringLiteral("Basemic Symbol"));
    EXPECT_EQ(test::child<QComboBox>(*c.w, "lstSize")->count(), 8);
    EXPECT_EQ(test::child<QComboBox>(*c.w, "lstSize")->currentText(), QStringLiteral("Font Size ..."));
    EXPECT_EQ(test::child<QComboBox>(*c.w, "lstSize")->itemText(7), QStringLiteral("7"));
    EXPECT_TRUE(c.w->compose().attachments().list().paths().isEmpty());
}

TEST(ComposeLists, ChoosingAFontOrSizeFormatsTheSelectionAndReturnsToThePrompt)
{
    ComposeWindow c;
    const QString before = test::child<widgets::HtmlEditor>(*c.w, "htmlEditor")->innerHtml();
    Q_EMIT test::child<QComboBox>(*c.w, "lstFonts")->activated(0);
    Q_EMIT test::child<QComboBox>(*c.w, "lstSize")->activated(0);
    EXPECT_EQ(test::child<widgets::HtmlEditor>(*c.w, "htmlEditor")->innerHtml(), before)
        << "the prompt entries do nothing";

    test::child<QComboBox>(*c.w, "lstFonts")->setCurrentIndex(12);
    Q_EMIT test::child<QComboBox>(*c.w, "lstFonts")->activated(12);
    test::child<QComboBox>(*c.w, "lstSize")->setCurrentIndex(7);
    Q_EMIT test::child<QComboBox>(*c.w, "lstSize")->activated(7);
    EXPECT_EQ(c.worldFormat().fontFamilies().toStringList(), QStringList{QStringLiteral("Verdana")});
    EXPECT_EQ(c.worldFormat().fontPointSize(), widgets::HtmlEditor::pointsOfHtmlSize(7));
    EXPECT_EQ(test::child<QComboBox>(*c.w, "lstFonts")->currentIndex(), 0);
    EXPECT_EQ(test::child<QComboBox>(*c.w, "lstSize")->currentIndex(), 0);
    EXPECT_TRUE(test::child<widgets::HtmlEditor>(*c.w, "htmlEditor")->hasFocus());
}

TEST(ComposeButtons, FormatButtonsActOnTheSelectionAndFocusTheEditor)
{
    ComposeWindow c;
    test::child<QLineEdit>(*c.w, "txtSubject")->setFocus();
    test::child<QToolButton>(*c.w, "btnB")->click();
    test::child<QToolButton>(*c.w, "btnI")->click();
    test::child<QToolButton>(*c.w, "btnU")->click();
    EXPECT_EQ(c.worldFormat().fontWeight(), QFont::Bold);
    EXPECT_TRUE(c.worldFormat().fontItalic());
    EXPECT_TRUE(c.worldFormat().fontUnderline());
    EXPECT_TRUE(test::child<widgets::HtmlEditor>(*c.w, "htmlEditor")->hasFocus());
}

TEST(ComposeButtons, ColourValueIsHashRedGreenBlueInUpperCaseHex)
{
    const std::pair<QColor, const char*> cases[] = {
        {QColor(255, 0, 0), "#FF0000"}, {QColor(1, 2, 10), "#01020A"}, {QColor(0xAB, 0xCD, 0xEF), "#ABCDEF"}};
    for (const auto& [color, text] : cases)
        EXPECT_EQ(compose::foreColorValue(color), QLatin1String(text));

    ComposeWindow c;
    c.t.dialogs.colors.push_back(QColor(255, 0, 0));
    test::child<QToolButton>(*c.w, "btnC")->click();
    EXPECT_EQ(c.worldFormat().foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(c.w->compose().dlgFile().color, QColor(255, 0, 0)) << "offered again next time";

    const QString before = test::child<widgets::HtmlEditor>(*c.w, "htmlEditor")->innerHtml();
    test::child<QToolButton>(*c.w, "btnC")->click(); // cancelled
    EXPECT_EQ(test::child<widgets::HtmlEditor>(*c.w, "htmlEditor")->innerHtml(), before);
}

TEST(Attachments, AddCancelAndClearFollowTheFileDialog)
{
    ComposeWindow c;
    auto& files = c.t.dialogs.files;
    const auto& list = c.w->compose().attachments().list();

    test::child<QPushButton>(*c.w, "btnAdd")->click(); // cancelled, nothing chosen before
    EXPECT_TRUE(list.paths().isEmpty());
    EXPECT_TRUE(test::child<QLineEdit>(*c.w, "textAttachments")->text().isEmpty());

    files = {QStringLiteral("/docs/a.pdf"), QStringLiteral("/docs/a.pdf")};
    test::child<QPushButton>(*c.w, "btnAdd")->click();
    test::child<QPushButton>(*c.w, "btnAdd")->click();
    test::child<QPushButton>(*c.w, "btnAdd")->click(); // cancelled: the file chosen before comes again
    EXPECT_EQ(list.paths(), QStringList(3, QStringLiteral("/docs/a.pdf")));
    EXPECT_EQ(test::child<QLineEdit>(*c.w, "textAttachments")->text(), QStringLiteral("a.pdf; a.pdf; a.pdf; "));
    EXPECT_EQ(list.allSlots().last(), QString());
    EXPECT_EQ(c.t.dialogs.fileFilters.back(), QStringLiteral("All files (*)"));

    test::child<QPushButton>(*c.w, "btnClear")->click();
    EXPECT_EQ(list.allSlots(), QStringList{QString()});
    EXPECT_TRUE(test::child<QLineEdit>(*c.w, "textAttachments")->text().isEmpty());
    EXPECT_TRUE(c.w->compose().messageFields().attachments.isEmpty());
}

// The box shows each file's name whole: a backslash is part of a name here,
// and a separator only in paths stored on a system that uses it.
TEST(Attachments, BoxShowsTheNameOfEachFile)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/docs/back\\slash.txt", "back\\slash.txt"},
        {"back\\slash.txt", "back\\slash.txt"},
        {"C:\\Offers\\spring.pdf", "spring.pdf"},
        {"\\\\server\\share\\list.xls", "list.xls"},
        {"/docs/a.pdf", "a.pdf"},
        {"a.pdf", "a.pdf"},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(compose::AttachmentList::fileName(QString::fromUtf8(path)), QString::fromUtf8(name)) << path;

    ComposeWindow c;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("back\\slash.txt"));
    QFile made(file);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.close();
    c.t.dialogs.files = {file};
    test::child<QPushButton>(*c.w, "btnAdd")->click();
    EXPECT_EQ(test::child<QLineEdit>(*c.w, "textAttachments")->text(), QStringLiteral("back\\slash.txt; "));
}

TEST(MessageFieldsRead, EveryFieldReachesTheSender)
{
    QTemporaryDir dir;
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString picture = dir.filePath(QStringLiteral("logo.png"));
    ASSERT_TRUE(image.save(picture));

    ComposeWindow c;
    test::child<QLineEdit>(*c.w, "txtFromName")->setText(QStringLiteral("Shop"));
    test::child<QLineEdit>(*c.w, "txtFromEmail")->setText(QStringLiteral("Shop <shop@x.test>"));
    test::child<QLineEdit>(*c.w, "txtTo")->setText(QStringLiteral("to@x.test"));
    test::child<QLineEdit>(*c.w, "txtCC")->setText(QStringLiteral("cc@x.test"));
    test::child<QLineEdit>(*c.w, "mReply")->setText(QStringLiteral("reply@x.test"));
    test::child<QLineEdit>(*c.w, "txtSubject")->setText(QStringLiteral(" Offer "));
    test::child<QLineEdit>(*c.w, "txtServer")->setText(QStringLiteral("smtp.x.test"));
    test::child<QLineEdit>(*c.w, "txtPort")->setText(QStringLiteral("465"));
    test::child<QLineEdit>(*c.w, "txtUsername")->setText(QStringLiteral("login"));
    test::child<QLineEdit>(*c.w, "txtPassword")->setText(QStringLiteral("pw"));
    test::child<QCheckBox>(*c.w, "chkAuth")->setChecked(true);
    test::child<QCheckBox>(*c.w, "chkEncrypt")->setChecked(true);
    test::child<QComboBox>(*c.w, "lstCharset")->setCurrentIndex(10);
    c.t.dialogs.files = {QStringLiteral("/docs/one.pdf"), QStringLiteral("/docs/two.pdf"), picture};
    test::child<QPushButton>(*c.w, "btnAdd")->click();
    test::child<QPushButton>(*c.w, "btnAdd")->click();
    test::child<widgets::HtmlEditor>(*c.w, "htmlEditor")->moveCursor(QTextCursor::End);
    test::child<QToolButton>(*c.w, "btnInsert")->click();

    const compose::MessageFields f = c.w->compose().messageFields();
    EXPECT_EQ((QStringList{f.fromName, f.fromEmail, f.to, f.cc, f.replyTo, f.subject}),
              (QStringList{QStringLiteral("Shop"), QStringLiteral("Shop <shop@x.test>"), QStringLiteral("to@x.test"),
                           QStringLiteral("cc@x.test"), QStringLiteral("reply@x.test"), QStringLiteral(" Offer ")}));
    EXPECT_EQ((QStringList{f.server, f.port, f.username, f.password}),
              (QStringList{QStringLiteral("smtp.x.test"), QStringLiteral("465"), QStringLiteral("login"),
                           QStringLiteral("pw")}));
    EXPECT_TRUE(f.auth);
    EXPECT_FALSE(f.ssl);
    EXPECT_FALSE(f.sign);
    EXPECT_TRUE(f.encrypt);
    EXPECT_EQ(f.charset, QStringLiteral("koi8-r"));
    EXPECT_EQ(f.charsetRow, 10);
    EXPECT_EQ(f.attachments, (QStringList{QStringLiteral("/docs/one.pdf"), QStringLiteral("/docs/two.pdf")}));
    EXPECT_EQ(f.plainText, QStringLiteral("hello world"));
    ASSERT_EQ(f.pictures.size(), 1u);
    EXPECT_EQ(f.pictures[0].filePath, picture);
    EXPECT_TRUE(f.htmlBody.contains(QStringLiteral("cid:") + f.pictures[0].contentId));

    test::child<QComboBox>(*c.w, "lstCharset")->setCurrentIndex(-1);
    const compose::MessageFields none = c.w->compose().messageFields();
    EXPECT_TRUE(none.charset.isEmpty());
    EXPECT_EQ(none.charsetRow, -1);
}

} // namespace
