#include "ComposeFixture.h"

#include "app/MainWindow.h"
#include "compose/Attachments.h"
#include "compose/ComposePanel.h"
#include "compose/EditorControls.h"
#include "compose/MessageFields.h"
#include "ui_frmBrimtack.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace sollerin;

namespace {

// A window with "hello world" in the body and "world" selected.
struct ComposeWindow {
    test::TestContext t;
    std::unique_ptr<app::MainWindow> w = test::openMainWindow(t, QStringLiteral("Admin"));
    Ui::frmBrimtack& ui = w->ui();

    ComposeWindow()
    {
        ui.htmlEditor->setPlainText(QStringLiteral("hello world"));
        selectWorld();
    }
    void selectWorld()
    {
        QTextCursor c(ui.htmlEditor->document());
        c.setPosition(6);
        c.setPosition(11, QTextCursor::KeepAnchor);
        ui.htmlEditor->setTextCursor(c);
    }
    QTextCharFormat worldFormat() const
    {
        QTextCursor c(ui.htmlEditor->document());
        c.setPosition(8);
        return c.charFormat();
    }
};

TEST(ComposeLists, FilledAtLoadWithTheirPromptsAndDefaultCharset)
{
    ComposeWindow c;
    EXPECT_EQ(c.ui.lstCharset->count(), 28);
    EXPECT_EQ(c.ui.lstCharset->currentText(), QStringLiteral("Unicode(UTF-8)"));
    EXPECT_EQ(c.ui.lstCharset->itemText(27), QStringLiteral("Western European(Windows)"));
    EXPECT_EQ(c.ui.lstFonts->count(), 13);
    EXPECT_EQ(c.ui.lstFonts->currentText(), QStringLiteral("Choose Font Style ..."));
    EXPECT_EQ(c.ui.lstFonts->itemText(4), QStringLiteral("Basemic Symbol"));
    EXPECT_EQ(c.ui.lstSize->count(), 8);
    EXPECT_EQ(c.ui.lstSize->currentText(), QStringLiteral("Font Size ..."));
    EXPECT_EQ(c.ui.lstSize->itemText(7), QStringLiteral("7"));
    EXPECT_TRUE(c.w->compose().attachments().list().paths().isEmpty());
}

TEST(ComposeLists, ChoosingAFontOrSizeFormatsTheSelectionAndReturnsToThePrompt)
{
    ComposeWindow c;
    const QString before = c.ui.htmlEditor->innerHtml();
    Q_EMIT c.ui.lstFonts->activated(0);
    Q_EMIT c.ui.lstSize->activated(0);
    EXPECT_EQ(c.ui.htmlEditor->innerHtml(), before) << "the prompt entries do nothing";

    c.ui.lstFonts->setCurrentIndex(12);
    Q_EMIT c.ui.lstFonts->activated(12);
    c.ui.lstSize->setCurrentIndex(7);
    Q_EMIT c.ui.lstSize->activated(7);
    EXPECT_EQ(c.worldFormat().fontFamilies().toStringList(), QStringList{QStringLiteral("Verdana")});
    EXPECT_EQ(c.worldFormat().fontPointSize(), widgets::HtmlEditor::pointsOfHtmlSize(7));
    EXPECT_EQ(c.ui.lstFonts->currentIndex(), 0);
    EXPECT_EQ(c.ui.lstSize->currentIndex(), 0);
    EXPECT_TRUE(c.ui.htmlEditor->hasFocus());
}

TEST(ComposeButtons, FormatButtonsActOnTheSelectionAndFocusTheEditor)
{
    ComposeWindow c;
    c.ui.txtSubject->setFocus();
    c.ui.btnB->click();
    c.ui.btnI->click();
    c.ui.btnU->click();
    EXPECT_EQ(c.worldFormat().fontWeight(), QFont::Bold);
    EXPECT_TRUE(c.worldFormat().fontItalic());
    EXPECT_TRUE(c.worldFormat().fontUnderline());
    EXPECT_TRUE(c.ui.htmlEditor->hasFocus());
}

TEST(ComposeButtons, ColourValueIsHashRedGreenBlueInUpperCaseHex)
{
    const std::pair<QColor, const char*> cases[] = {
        {QColor(255, 0, 0), "#FF0000"}, {QColor(1, 2, 10), "#01020A"}, {QColor(0xAB, 0xCD, 0xEF), "#ABCDEF"}};
    for (const auto& [color, text] : cases)
        EXPECT_EQ(compose::foreColorValue(color), QLatin1String(text));

    ComposeWindow c;
    c.t.dialogs.colors.push_back(QColor(255, 0, 0));
    c.ui.btnC->click();
    EXPECT_EQ(c.worldFormat().foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(c.w->compose().dlgFile().color, QColor(255, 0, 0)) << "offered again next time";

    const QString before = c.ui.htmlEditor->innerHtml();
    c.ui.btnC->click(); // cancelled
    EXPECT_EQ(c.ui.htmlEditor->innerHtml(), before);
}

TEST(Attachments, AddCancelAndClearFollowTheFileDialog)
{
    ComposeWindow c;
    auto& files = c.t.dialogs.files;
    const auto& list = c.w->compose().attachments().list();

    c.ui.btnAdd->click(); // cancelled, nothing chosen before
    EXPECT_TRUE(list.paths().isEmpty());
    EXPECT_TRUE(c.ui.textAttachments->text().isEmpty());

    files = {QStringLiteral("/docs/a.pdf"), QStringLiteral("/docs/a.pdf")};
    c.ui.btnAdd->click();
    c.ui.btnAdd->click();
    c.ui.btnAdd->click(); // cancelled: the file chosen before comes again
    EXPECT_EQ(list.paths(), QStringList(3, QStringLiteral("/docs/a.pdf")));
    EXPECT_EQ(c.ui.textAttachments->text(), QStringLiteral("a.pdf; a.pdf; a.pdf; "));
    EXPECT_EQ(list.allSlots().last(), QString());
    EXPECT_EQ(c.t.dialogs.fileFilters.back(), QStringLiteral("All files (*)"));

    c.ui.btnClear->click();
    EXPECT_EQ(list.allSlots(), QStringList{QString()});
    EXPECT_TRUE(c.ui.textAttachments->text().isEmpty());
    EXPECT_TRUE(compose::readMessageFields(*c.w).attachments.isEmpty());
}

TEST(MessageFieldsRead, EveryFieldReachesTheSender)
{
    QTemporaryDir dir;
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString picture = dir.filePath(QStringLiteral("logo.png"));
    ASSERT_TRUE(image.save(picture));

    ComposeWindow c;
    auto& ui = c.ui;
    ui.txtFromName->setText(QStringLiteral("Shop"));
    ui.txtFromEmail->setText(QStringLiteral("Shop <shop@x.test>"));
    ui.txtTo->setText(QStringLiteral("to@x.test"));
    ui.txtCC->setText(QStringLiteral("cc@x.test"));
    ui.mReply->setText(QStringLiteral("reply@x.test"));
    ui.txtSubject->setText(QStringLiteral(" Offer "));
    ui.txtServer->setText(QStringLiteral("smtp.x.test"));
    ui.txtPort->setText(QStringLiteral("465"));
    ui.txtUsername->setText(QStringLiteral("login"));
    ui.txtPassword->setText(QStringLiteral("pw"));
    ui.chkAuth->setChecked(true);
    ui.chkEncrypt->setChecked(true);
    ui.lstCharset->setCurrentIndex(10);
    c.t.dialogs.files = {QStringLiteral("/docs/one.pdf"), QStringLiteral("/docs/two.pdf"), picture};
    ui.btnAdd->click();
    ui.btnAdd->click();
    ui.htmlEditor->moveCursor(QTextCursor::End);
    ui.btnInsert->click();

    const compose::MessageFields f = compose::readMessageFields(*c.w);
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

    ui.lstCharset->setCurrentIndex(-1);
    const compose::MessageFields none = compose::readMessageFields(*c.w);
    EXPECT_TRUE(none.charset.isEmpty());
    EXPECT_EQ(none.charsetRow, -1);
}

} // namespace
