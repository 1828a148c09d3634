#include "ComposeFixture.h"

#include "app/MainWindow.h"
#include "compose/Attachments.h"
#include "compose/ComposePanel.h"
#include "store/Profiles.h"
#include "store/Schema.h"
#include "support/Controls.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace sollerin;

namespace {

// Every value differs from the others, so a field filled from the wrong column shows up in the
// comparison.
const test::ProfileRow kRavi{QStringLiteral("ravi"),       QStringLiteral("smtp.ravi.test"),
                             QStringLiteral("ravi-login"), QStringLiteral("ravi-smtp-pw"),
                             QStringLiteral("587"),        QStringLiteral("ravi@shop.test"),
                             QStringLiteral("500")};

// The order is server, user name, password, port, sender address, limit; the expected lists in the
// tests follow it.
QStringList settingsOf(QWidget& window)
{
    return {
        test::child<QLineEdit>(window, "txtServer")->text(),    test::child<QLineEdit>(window, "txtUsername")->text(),
        test::child<QLineEdit>(window, "txtPassword")->text(),  test::child<QLineEdit>(window, "txtPort")->text(),
        test::child<QLineEdit>(window, "txtFromEmail")->text(), test::child<QLineEdit>(window, "txtSendLimit")->text()};
}

// The operator picks a name in cmbUser2 and leaves the box.
void chooseUser(QWidget& window, const QString& name)
{
    // The box must hold the focus first. Otherwise moving it to txtSubject would give the box no
    // focus-out event, and setting the text alone isn't leaving it.
    test::child<QComboBox>(window, "cmbUser2")->setFocus();
    test::child<QComboBox>(window, "cmbUser2")->setCurrentText(name);
    test::child<QLineEdit>(window, "txtSubject")->setFocus();
}

TEST(SenderProfile, LoginLoadsTheUsersOwnProfile)
{
    test::TestContext t;
    // The "pw" given here is separate from kRavi.password; the password field has to show
    // ravi-smtp-pw.
    test::addProfile(t.database, kRavi, QStringLiteral("pw"));
    auto w = test::openMainWindow(t, QStringLiteral("ravi"));
    EXPECT_EQ(settingsOf(*w),
              (QStringList{kRavi.server, kRavi.username, kRavi.password, kRavi.port, kRavi.fromEmail, kRavi.limit}));
}

TEST(SenderProfile, AdminLeavingTheUserBoxLoadsThatUsersProfile)
{
    test::TestContext t;
    test::addProfile(t.database, kRavi);
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    test::child<QLineEdit>(*w, "txtServer")->setText(QStringLiteral("typed.but.unsaved"));
    chooseUser(*w, QStringLiteral("RAVI"));
    EXPECT_EQ(settingsOf(*w),
              (QStringList{kRavi.server, kRavi.username, kRavi.password, kRavi.port, kRavi.fromEmail, kRavi.limit}))
        << "names match without regard to case; typed settings are replaced";

    // A user without a stored profile empties every settings field.
    chooseUser(*w, QStringLiteral("nobody"));
    // One empty string for each of the six fields that settingsOf reads; ravi's values from the
    // step before must be gone.
    EXPECT_EQ(settingsOf(*w), QStringList(6, QString()));
}

TEST(SenderProfile, ToFollowsTheInboxRowOnlyOnADataRow)
{
    test::TestContext t;
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    test::child<widgets::GridView>(*w, "fg")->setCols(2);
    test::child<widgets::GridView>(*w, "fg")->setRows(3);
    test::child<widgets::GridView>(*w, "fg")->setText(1, 1, QStringLiteral("first@x.test"));
    test::child<widgets::GridView>(*w, "fg")->setText(2, 1, QStringLiteral("second@x.test"));
    test::child<QLineEdit>(*w, "txtTo")->setText(QStringLiteral("typed@x.test"));
    w->loadSenderProfile();
    EXPECT_EQ(test::child<QLineEdit>(*w, "txtTo")->text(), QStringLiteral("typed@x.test")) << "no data row is current";
    test::child<widgets::GridView>(*w, "fg")->setRow(2);
    w->loadSenderProfile();
    EXPECT_EQ(test::child<QLineEdit>(*w, "txtTo")->text(), QStringLiteral("second@x.test"));
}

TEST(MessageTemplate, LoadingReplacesHeaderAndAttachments)
{
    test::TestContext t;
    // After the name come the attachment path, the subject, the CC and the reply address, as the
    // comparisons below show.
    test::addTemplate(t.database, QStringLiteral("Offer"), QStringLiteral("/srv/files/offer.pdf"),
                      QStringLiteral("Our offer"), QStringLiteral("boss@x.test"), QStringLiteral("sales@x.test"));
    test::addTemplate(t.database, QStringLiteral("Plain"), QString(), QStringLiteral("Hello"), QString(), QString());
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    auto& attachments = w->compose().attachments();
    attachments.add(QStringLiteral("/tmp/earlier.txt"));

    test::child<QComboBox>(*w, "cmbTemplate")->setCurrentText(QStringLiteral("Offer"));
    w->loadTemplateFields();
    EXPECT_EQ(attachments.list().paths(), QStringList{QStringLiteral("/srv/files/offer.pdf")});
    // The field shows the bare file name followed by a semicolon and a space, while the list and
    // dlgFile keep the full path.
    EXPECT_EQ(test::child<QLineEdit>(*w, "textAttachments")->text(), QStringLiteral("offer.pdf; "));
    EXPECT_EQ(w->compose().dlgFile().fileName, QStringLiteral("/srv/files/offer.pdf"));
    EXPECT_EQ(
        (QStringList{test::child<QLineEdit>(*w, "txtSubject")->text(), test::child<QLineEdit>(*w, "txtCC")->text(),
                     test::child<QLineEdit>(*w, "mReply")->text()}),
        (QStringList{QStringLiteral("Our offer"), QStringLiteral("boss@x.test"), QStringLiteral("sales@x.test")}));

    // An empty attachment column leaves the list empty; the dialog keeps its name.
    test::child<QComboBox>(*w, "cmbTemplate")->setCurrentText(QStringLiteral("Plain"));
    w->loadTemplateFields();
    EXPECT_TRUE(attachments.list().paths().isEmpty());
    EXPECT_TRUE(test::child<QLineEdit>(*w, "textAttachments")->text().isEmpty());
    EXPECT_EQ(test::child<QLineEdit>(*w, "txtSubject")->text(), QStringLiteral("Hello"));
    EXPECT_TRUE(test::child<QLineEdit>(*w, "txtCC")->text().isEmpty());

    // No such template: header and attachments emptied, body and From name untouched.
    test::child<QLineEdit>(*w, "txtFromName")->setText(QStringLiteral("Shop"));
    test::child<widgets::HtmlEditor>(*w, "htmlEditor")->setPlainText(QStringLiteral("body stays"));
    test::child<QComboBox>(*w, "cmbTemplate")->setCurrentText(QStringLiteral("missing"));
    w->loadTemplateFields();
    // The subject still said "Hello" from the template before, so it has to be emptied by this
    // load.
    EXPECT_EQ((QStringList{test::child<QLineEdit>(*w, "txtSubject")->text(),
                           test::child<QLineEdit>(*w, "txtCC")->text(), test::child<QLineEdit>(*w, "mReply")->text(),
                           test::child<QLineEdit>(*w, "textAttachments")->text()}),
              QStringList(4, QString()));
    EXPECT_EQ(test::child<QLineEdit>(*w, "txtFromName")->text(), QStringLiteral("Shop"));
    EXPECT_EQ(test::child<widgets::HtmlEditor>(*w, "htmlEditor")->innerText(), QStringLiteral("body stays"));
}

// A row written the old way (plain-text body, one path; a database from
// before the two new columns) reads as it always did: the body stays.
TEST(MessageTemplate, ATemplateSavedBeforeReadsAsBefore)
{
    test::TestContext t;
    auto& db = t.database.db();
    // The table is rebuilt without MessageHtml and attachments, the two columns ensureSchema has
    // to add.
    ASSERT_TRUE(db.exec(QStringLiteral("DROP TABLE template")));
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE template (mtemplate TEXT COLLATE NOCASE, fromcompany TEXT COLLATE"
                                       " NOCASE, attachment TEXT, Message TEXT, fMySubject TEXT, fmCC TEXT,"
                                       " fmReply TEXT)")));
    ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO template (mtemplate, fromcompany, attachment, Message, fMySubject,"
                                       " fmCC, fmReply) VALUES ('Old', 'Shop', '/srv/old.pdf', 'plain body', 'Old one',"
                                       " '', '')")));
    ASSERT_TRUE(store::ensureSchema(db)); // the next start adds the columns
    EXPECT_TRUE(db.exec(QStringLiteral("SELECT MessageHtml, attachments FROM template")));
    ASSERT_TRUE(store::ensureSchema(db)); // and only once

    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    auto* editor = test::child<widgets::HtmlEditor>(*w, "htmlEditor");
    // The row has a plain body of its own. What the operator typed must win over it, so the editor
    // is filled before loading.
    editor->setHtml(QStringLiteral("<i>typed</i> here"));
    test::child<QComboBox>(*w, "cmbTemplate")->setCurrentText(QStringLiteral("Old"));
    w->compose().loadTemplate();
    EXPECT_EQ(w->compose().attachments().list().paths(), QStringList{QStringLiteral("/srv/old.pdf")});
    EXPECT_EQ(test::child<QLineEdit>(*w, "txtSubject")->text(), QStringLiteral("Old one"));
    EXPECT_EQ(editor->innerText(), QStringLiteral("typed here"));
    EXPECT_TRUE(t.dialogs.shown.empty());
}

TEST(MessageTemplate, TypingLoadsEachPrefixAndLeavingTheFullName)
{
    test::TestContext t;
    test::addTemplate(t.database, QStringLiteral("A"), QString(), QStringLiteral("subject A"), QString(), QString());
    test::addTemplate(t.database, QStringLiteral("AB"), QString(), QStringLiteral("subject AB"), QString(), QString());
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    test::child<QComboBox>(*w, "cmbTemplate")->setFocus();
    // Each key loads what stood in the box before it: the key "A" looks up the empty text, the key
    // "B" looks up "A". The full name AB is looked up only when the focus leaves.
    QTest::keyClicks(test::child<QComboBox>(*w, "cmbTemplate"), QStringLiteral("AB"));
    EXPECT_EQ(test::child<QComboBox>(*w, "cmbTemplate")->currentText(), QStringLiteral("AB"));
    EXPECT_EQ(test::child<QLineEdit>(*w, "txtSubject")->text(), QStringLiteral("subject A"))
        << "each key loads the text typed before it";
    test::child<QLineEdit>(*w, "txtCC")->setFocus();
    EXPECT_EQ(test::child<QLineEdit>(*w, "txtSubject")->text(), QStringLiteral("subject AB"));
}

TEST(AuthSwitch, TickingEnablesTheCredentialsWithoutTouchingThem)
{
    test::TestContext t;
    test::addProfile(t.database, kRavi, QStringLiteral("pw"));
    auto w = test::openMainWindow(t, QStringLiteral("ravi"));
    // For a logged-in ravi the credentials start out locked while the box itself can be used.
    ASSERT_FALSE(test::child<QLineEdit>(*w, "txtUsername")->isEnabled());
    ASSERT_TRUE(test::child<QCheckBox>(*w, "chkAuth")->isEnabled());
    // A check box reacts only on its indicator and label, so the click goes near the left edge at
    // half height; the centre of a wide box could miss.
    QTest::mouseClick(test::child<QCheckBox>(*w, "chkAuth"), Qt::LeftButton, {},
                      QPoint(8, test::child<QCheckBox>(*w, "chkAuth")->height() / 2));
    ASSERT_TRUE(test::child<QCheckBox>(*w, "chkAuth")->isChecked());
    EXPECT_TRUE(test::child<QLineEdit>(*w, "txtUsername")->isEnabled());
    EXPECT_TRUE(test::child<QLineEdit>(*w, "txtPassword")->isEnabled());
    EXPECT_FALSE(test::child<QLineEdit>(*w, "txtServer")->isEnabled()) << "only the credentials follow the box";
    QTest::mouseClick(test::child<QCheckBox>(*w, "chkAuth"), Qt::LeftButton, {},
                      QPoint(8, test::child<QCheckBox>(*w, "chkAuth")->height() / 2));
    EXPECT_FALSE(test::child<QLineEdit>(*w, "txtUsername")->isEnabled());
    EXPECT_FALSE(test::child<QLineEdit>(*w, "txtPassword")->isEnabled());
    // The texts are compared after both ticking and unticking, so neither direction may clear
    // them.
    EXPECT_EQ(test::child<QLineEdit>(*w, "txtUsername")->text(), kRavi.username);
    EXPECT_EQ(test::child<QLineEdit>(*w, "txtPassword")->text(), kRavi.password);
}

// A database from before the security choice gains its columns at start; each
// old profile gets the security its port suggests, stored at its first
// reading and kept from then on. The trusted certificate stays with the
// profile through a save.
TEST(SenderProfile, SecurityAndTheTrustedCertificateAreKeptWithTheProfile)
{
    test::TestDb database;
    store::Db& db = database.db();
    ASSERT_TRUE(db.exec(QStringLiteral("DROP TABLE user")));
    ASSERT_TRUE(db.exec(QStringLiteral(
        "CREATE TABLE user (username TEXT COLLATE NOCASE, pw TEXT, mailserver TEXT COLLATE NOCASE, useremail TEXT "
        "COLLATE NOCASE, password TEXT, port TEXT, fromemail TEXT COLLATE NOCASE, mtxtsendlimit TEXT)")));
    for (const auto& [name, port] : {std::pair{"tls", "465"}, std::pair{"plain", "587"}})
        ASSERT_TRUE(db.exec(QStringLiteral("INSERT INTO user (username, mailserver, port) VALUES (?, 'mx.test', ?)"),
                            {QString::fromLatin1(name), QString::fromLatin1(port)}));
    ASSERT_TRUE(store::ensureSchema(db));
    ASSERT_TRUE(store::ensureSchema(db)); // a second start finds the columns there

    EXPECT_EQ(store::loadProfile(db, QStringLiteral("tls")).valueOr({}).security, QStringLiteral("ssl"));
    EXPECT_EQ(store::loadProfile(db, QStringLiteral("plain")).valueOr({}).security, QStringLiteral("starttls"));
    ASSERT_TRUE(db.exec(QStringLiteral("UPDATE user SET port = '25' WHERE username = 'tls'")));
    EXPECT_EQ(database.value(QStringLiteral("SELECT security FROM user WHERE username = 'tls'")),
              QStringLiteral("ssl"));
    EXPECT_EQ(store::loadProfile(db, QStringLiteral("tls")).valueOr({}).security, QStringLiteral("ssl"));

    const QString sha = QStringLiteral("ab").repeated(32);
    ASSERT_TRUE(store::trustCertificate(db, QStringLiteral("plain"), QStringLiteral("mx.test:587"), sha));
    store::SenderProfile plain = store::loadProfile(db, QStringLiteral("plain")).valueOr({});
    EXPECT_EQ(plain.certServer, QStringLiteral("mx.test:587"));
    EXPECT_EQ(plain.certSha256, sha);
    plain.security = QStringLiteral("none");
    ASSERT_TRUE(store::replaceUser(db, {QStringLiteral("plain"), QStringLiteral("pw"), plain}));
    const store::SenderProfile saved = store::loadProfile(db, QStringLiteral("plain")).valueOr({});
    EXPECT_EQ(saved.security, QStringLiteral("none"));
    EXPECT_EQ(saved.certSha256, sha);
    EXPECT_EQ(store::loadProfile(db, QStringLiteral("tls")).valueOr({}).certSha256, QString());
}

} // namespace
