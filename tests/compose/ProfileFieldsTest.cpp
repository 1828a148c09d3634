#include "ComposeFixture.h"

#include "app/MainWindow.h"
#include "compose/Attachments.h"
#include "compose/ComposePanel.h"
#include "ui_frmBrimtack.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace sollerin;

namespace {

const test::ProfileRow kRavi{QStringLiteral("ravi"),       QStringLiteral("smtp.ravi.test"),
                             QStringLiteral("ravi-login"), QStringLiteral("ravi-smtp-pw"),
                             QStringLiteral("587"),        QStringLiteral("ravi@shop.test"),
                             QStringLiteral("500")};

QStringList settingsOf(Ui::frmBrimtack& ui)
{
    return {ui.txtServer->text(), ui.txtUsername->text(),  ui.txtPassword->text(),
            ui.txtPort->text(),   ui.txtFromEmail->text(), ui.txtSendLimit->text()};
}

// The operator picks a name in cmbUser2 and leaves the box.
void chooseUser(Ui::frmBrimtack& ui, const QString& name)
{
    ui.cmbUser2->setFocus();
    ui.cmbUser2->setCurrentText(name);
    ui.txtSubject->setFocus();
}

TEST(SenderProfile, LoginLoadsTheUsersOwnProfile)
{
    test::TestContext t;
    test::addProfile(t.database, kRavi, QStringLiteral("pw"));
    auto w = test::openMainWindow(t, QStringLiteral("ravi"));
    EXPECT_EQ(settingsOf(w->ui()),
              (QStringList{kRavi.server, kRavi.username, kRavi.password, kRavi.port, kRavi.fromEmail, kRavi.limit}));
}

TEST(SenderProfile, AdminLeavingTheUserBoxLoadsThatUsersProfile)
{
    test::TestContext t;
    test::addProfile(t.database, kRavi);
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    auto& ui = w->ui();
    ui.txtServer->setText(QStringLiteral("typed.but.unsaved"));
    chooseUser(ui, QStringLiteral("RAVI"));
    EXPECT_EQ(settingsOf(ui),
              (QStringList{kRavi.server, kRavi.username, kRavi.password, kRavi.port, kRavi.fromEmail, kRavi.limit}))
        << "names match without regard to case; typed settings are replaced";

    // A user without a stored profile empties every settings field.
    chooseUser(ui, QStringLiteral("nobody"));
    EXPECT_EQ(settingsOf(ui), QStringList(6, QString()));
}

TEST(SenderProfile, ToFollowsTheInboxRowOnlyOnADataRow)
{
    test::TestContext t;
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    auto& ui = w->ui();
    ui.fg->setCols(2);
    ui.fg->setRows(3);
    ui.fg->setTextMatrix(1, 1, QStringLiteral("first@x.test"));
    ui.fg->setTextMatrix(2, 1, QStringLiteral("second@x.test"));
    ui.txtTo->setText(QStringLiteral("typed@x.test"));
    w->loadSenderProfile();
    EXPECT_EQ(ui.txtTo->text(), QStringLiteral("typed@x.test")) << "no data row is current";
    ui.fg->setRow(2);
    w->loadSenderProfile();
    EXPECT_EQ(ui.txtTo->text(), QStringLiteral("second@x.test"));
}

TEST(MessageTemplate, LoadingReplacesHeaderAndAttachments)
{
    test::TestContext t;
    test::addTemplate(t.database, QStringLiteral("Offer"), QStringLiteral("/srv/files/offer.pdf"),
                      QStringLiteral("Our offer"), QStringLiteral("boss@x.test"), QStringLiteral("sales@x.test"));
    test::addTemplate(t.database, QStringLiteral("Plain"), QString(), QStringLiteral("Hello"), QString(), QString());
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    auto& ui = w->ui();
    auto& attachments = w->compose().attachments();
    attachments.add(QStringLiteral("/tmp/earlier.txt"));

    ui.cmbTemplate->setCurrentText(QStringLiteral("Offer"));
    w->loadTemplateFields();
    EXPECT_EQ(attachments.list().paths(), QStringList{QStringLiteral("/srv/files/offer.pdf")});
    EXPECT_EQ(ui.textAttachments->text(), QStringLiteral("offer.pdf; "));
    EXPECT_EQ(w->compose().dlgFile().fileName, QStringLiteral("/srv/files/offer.pdf"));
    EXPECT_EQ(
        (QStringList{ui.txtSubject->text(), ui.txtCC->text(), ui.mReply->text()}),
        (QStringList{QStringLiteral("Our offer"), QStringLiteral("boss@x.test"), QStringLiteral("sales@x.test")}));

    // An empty attachment column leaves the list empty; the dialog keeps its name.
    ui.cmbTemplate->setCurrentText(QStringLiteral("Plain"));
    w->loadTemplateFields();
    EXPECT_TRUE(attachments.list().paths().isEmpty());
    EXPECT_TRUE(ui.textAttachments->text().isEmpty());
    EXPECT_EQ(ui.txtSubject->text(), QStringLiteral("Hello"));
    EXPECT_TRUE(ui.txtCC->text().isEmpty());

    // No such template: header and attachments emptied, body and From name untouched.
    ui.txtFromName->setText(QStringLiteral("Shop"));
    ui.htmlEditor->setPlainText(QStringLiteral("body stays"));
    ui.cmbTemplate->setCurrentText(QStringLiteral("missing"));
    w->loadTemplateFields();
    EXPECT_EQ((QStringList{ui.txtSubject->text(), ui.txtCC->text(), ui.mReply->text(), ui.textAttachments->text()}),
              QStringList(4, QString()));
    EXPECT_EQ(ui.txtFromName->text(), QStringLiteral("Shop"));
    EXPECT_EQ(ui.htmlEditor->innerText(), QStringLiteral("body stays"));
}

TEST(MessageTemplate, TypingLoadsEachPrefixAndLeavingTheFullName)
{
    test::TestContext t;
    test::addTemplate(t.database, QStringLiteral("A"), QString(), QStringLiteral("subject A"), QString(), QString());
    test::addTemplate(t.database, QStringLiteral("AB"), QString(), QStringLiteral("subject AB"), QString(), QString());
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    auto& ui = w->ui();
    ui.cmbTemplate->setFocus();
    QTest::keyClicks(ui.cmbTemplate, QStringLiteral("AB"));
    EXPECT_EQ(ui.cmbTemplate->currentText(), QStringLiteral("AB"));
    EXPECT_EQ(ui.txtSubject->text(), QStringLiteral("subject A")) << "each key loads the text typed before it";
    ui.txtCC->setFocus();
    EXPECT_EQ(ui.txtSubject->text(), QStringLiteral("subject AB"));
}

TEST(AuthSwitch, TickingEnablesTheCredentialsWithoutTouchingThem)
{
    test::TestContext t;
    test::addProfile(t.database, kRavi, QStringLiteral("pw"));
    auto w = test::openMainWindow(t, QStringLiteral("ravi"));
    auto& ui = w->ui();
    ASSERT_FALSE(ui.txtUsername->isEnabled());
    ASSERT_TRUE(ui.chkAuth->isEnabled());
    QTest::mouseClick(ui.chkAuth, Qt::LeftButton, {}, QPoint(8, ui.chkAuth->height() / 2));
    ASSERT_TRUE(ui.chkAuth->isChecked());
    EXPECT_TRUE(ui.txtUsername->isEnabled());
    EXPECT_TRUE(ui.txtPassword->isEnabled());
    EXPECT_FALSE(ui.txtServer->isEnabled()) << "only the credentials follow the box";
    QTest::mouseClick(ui.chkAuth, Qt::LeftButton, {}, QPoint(8, ui.chkAuth->height() / 2));
    EXPECT_FALSE(ui.txtUsername->isEnabled());
    EXPECT_FALSE(ui.txtPassword->isEnabled());
    EXPECT_EQ(ui.txtUsername->text(), kRavi.username);
    EXPECT_EQ(ui.txtPassword->text(), kRavi.password);
}

} // namespace
