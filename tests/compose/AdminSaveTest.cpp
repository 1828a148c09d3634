#include "ComposeFixture.h"

#include "app/LoginWindow.h"
#include "app/MainWindow.h"
#include "compose/Attachments.h"
#include "compose/ComposePanel.h"
#include "store/DeliverySettings.h"
#include "store/PasswordHash.h"
#include "support/Controls.h"

#include <QApplication>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QImage>
#include <QTemporaryDir>
#include <QTextCursor>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace sollerin;

namespace {

// The default for update(). Tests also rely on its exact spelling: "Secret" must be refused, and
// it must not open the separate account "admin".
const QString kAdminPassword = QStringLiteral("secret");

// The order of the two fields matters: members are destroyed in reverse, so the window goes before
// the context, database and dialogs it was opened with.
struct AdminWindow {
    test::TestContext t;
    std::unique_ptr<app::MainWindow> w;

    // `prepare` fills the database before the window opens.
    explicit AdminWindow(const std::function<void(test::TestDb&)>& prepare = {})
    {
        // A default-constructed std::function is empty and throws when called, hence the check.
        // The hook has to run before the window opens because Admin's profile is loaded into the
        // fields at that point; rows changed later would not show up there.
        if (prepare)
            prepare(t.database);
        w = test::openMainWindow(t, QStringLiteral("Admin"));
    }

    // The operator picks a user in the User box and leaves it: its stored profile is shown.
    void chooseUser(const QString& user)
    {
        // The box needs the focus first, otherwise moving it to txtSubject would not count as
        // leaving the box. Setting the text alone changes the name but does not load that user's
        // settings, which the "other_user_typed" case below depends on.
        test::child<QComboBox>(*w, "cmbUser2")->setFocus();
        test::child<QComboBox>(*w, "cmbUser2")->setCurrentText(user);
        test::child<QLineEdit>(*w, "txtSubject")->setFocus();
    }
    // The settings and compose fields of a user "meera" (chosen first, which
    // shows its stored profile) and a template "Offer".
    void fill(const QString& user = QStringLiteral("meera"), const QString& templ = QStringLiteral("Offer"))
    {
        // With an empty name the choosing step is skipped, and the line below simply blanks the
        // box, so the missing-name check is what the save meets.
        if (!user.isEmpty())
            chooseUser(user);
        // The name as typed (leaving the box may have completed it from the list).
        test::child<QComboBox>(*w, "cmbUser2")->setCurrentText(user);
        test::child<QComboBox>(*w, "cmbTemplate")->setCurrentText(templ);
        // The settings come after the user has been chosen, since showing the stored profile would
        // overwrite whatever had been put in these fields before.
        test::child<QLineEdit>(*w, "txtServer")->setText(QStringLiteral("smtp.meera.test"));
        test::child<QLineEdit>(*w, "txtUsername")->setText(QStringLiteral("meera-login"));
        test::child<QLineEdit>(*w, "txtPassword")->setText(QStringLiteral("smtp-pw"));
        test::child<QLineEdit>(*w, "txtPort")->setText(QStringLiteral("587"));
        test::child<QLineEdit>(*w, "txtFromEmail")->setText(QStringLiteral("meera@shop.test"));
        test::child<QLineEdit>(*w, "txtSendLimit")->setText(QStringLiteral("250"));
        test::child<QLineEdit>(*w, "txtFromName")->setText(QStringLiteral("Meera's Shop"));
        test::child<QLineEdit>(*w, "txtSubject")->setText(QStringLiteral("Spring offer"));
        test::child<QLineEdit>(*w, "txtCC")->setText(QStringLiteral("cc@shop.test"));
        test::child<QLineEdit>(*w, "mReply")->setText(QStringLiteral("reply@shop.test"));
        test::child<widgets::HtmlEditor>(*w, "htmlEditor")->setHtml(QStringLiteral("<b>Dear</b> customer"));
        // Drops boxes recorded while filling, so that exact comparisons of texts() and shown see
        // just what the save itself brings up.
        t.dialogs.reset();
    }
    // The click is handed over as a callback so that answerPermission can deal with the password
    // dialog that the click opens. When the save stops earlier, the dialog does not appear and the
    // outcome has shown == false.
    test::PermissionOutcome update(const QString& password = kAdminPassword)
    {
        return test::answerPermission(password, [this] { test::child<QToolButton>(*w, "cmdUpdate")->click(); });
    }
    // A column name cannot be a bound parameter in SQL, so it is put into the text, while the user
    // name is bound. The comparison ignores letter case for ordinary names: asking for "meera"
    // also finds a row stored as "Meera". Where "Admin" and "admin" both exist, use a query with
    // COLLATE BINARY instead.
    QString userColumn(const QString& column, const QString& name = QStringLiteral("meera"))
    {
        return t.database.value(QStringLiteral("SELECT %1 FROM user WHERE username = ?").arg(column), {name});
    }
    QString templateColumn(const QString& column, const QString& name = QStringLiteral("Offer"))
    {
        return t.database.value(QStringLiteral("SELECT %1 FROM template WHERE mtemplate = ?").arg(column), {name});
    }
};

TEST(AdminSave, BothNamesAreNeededBeforeTheDialogOpens)
{
    // The last case settles the order of the checks: with both names empty the template message is
    // the one shown, so the template is looked at before the user.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"meera", "", "Please Enter / Select Template!"},
        {"", "Offer", "Please Enter / Select User Name!"},
        {"", "", "Please Enter / Select Template!"},
    };
    for (const auto& [user, templ, message] : cases) {
        // A fresh window and database for each case keep boxes and rows from one case out of the
        // next.
        AdminWindow a;
        a.fill(QLatin1String(user), QLatin1String(templ));
        const auto outcome = a.update();
        // The name check comes before the password dialog, so the operator is not asked for a
        // password for a save that cannot go ahead.
        EXPECT_FALSE(outcome.shown) << message;
        EXPECT_EQ(a.t.dialogs.texts(), QStringList{QLatin1String(message)});
        EXPECT_EQ(a.t.dialogs.shown.back().icon, widgets::Dialogs::Icon::Information);
        EXPECT_EQ(a.t.dialogs.shown.back().title, QStringLiteral("Sollerin"));
    }
}

TEST(AdminSave, WrongAdminPasswordKeepsTheDialogOpenAndSavesNothing)
{
    AdminWindow a;
    a.fill();
    // Differs from the right password in the case of one letter, which shows that the comparison
    // is case sensitive.
    const auto outcome = a.update(QStringLiteral("Secret"));
    EXPECT_TRUE(outcome.shown);
    // A refused password leaves the dialog ready for another try: still open, its box emptied and
    // holding the focus.
    EXPECT_TRUE(outcome.stayedOpen);
    EXPECT_TRUE(outcome.passwordBox.isEmpty());
    EXPECT_TRUE(outcome.passwordBoxFocused);
    EXPECT_EQ(a.t.dialogs.texts(), QStringList{QStringLiteral("Invalid Password, please try again")});
    EXPECT_EQ(a.t.database.value(QStringLiteral("SELECT COUNT(*) FROM user WHERE username = 'meera'")),
              QStringLiteral("0"));
    EXPECT_EQ(a.t.database.value(QStringLiteral("SELECT COUNT(*) FROM template")), QStringLiteral("0"));
}

TEST(AdminSave, NewUserIsAskedForAPasswordStoredHashedAndTrimmed)
{
    AdminWindow a;
    a.fill();
    // The two spaces on either side are to be trimmed while the inner one stays, so the login
    // password becomes "open sesame", 11 characters long.
    a.t.dialogs.inputs.push_back(QStringLiteral("  open sesame  "));
    const auto outcome = a.update();
    EXPECT_TRUE(outcome.shown);
    EXPECT_FALSE(outcome.stayedOpen);
    EXPECT_EQ(a.t.dialogs.prompts, std::vector<QString>{QStringLiteral("Pleaser Enter User Password")});
    EXPECT_EQ(a.t.dialogs.texts(), QStringList{QStringLiteral("Updated Successfully!")});

    const QString pw = a.userColumn(QStringLiteral("pw"));
    EXPECT_FALSE(pw.contains(QLatin1String("open sesame"))) << "never stored in clear";
    // The stored value is a hash, so it is checked through verifyPassword instead of being
    // compared as text.
    EXPECT_TRUE(store::verifyPassword(QStringLiteral("open sesame"), pw));
    // Two passwords live in a user row: "pw" is the hashed login password, "password" is the mail
    // server's and is stored as typed. The mail login from txtUsername goes to "useremail", not to
    // "username", which is the key.
    const QStringList profile{
        a.userColumn(QStringLiteral("mailserver")), a.userColumn(QStringLiteral("useremail")),
        a.userColumn(QStringLiteral("password")),   a.userColumn(QStringLiteral("port")),
        a.userColumn(QStringLiteral("fromemail")),  a.userColumn(QStringLiteral("mtxtsendlimit"))};
    EXPECT_EQ(profile,
              (QStringList{QStringLiteral("smtp.meera.test"), QStringLiteral("meera-login"), QStringLiteral("smtp-pw"),
                           QStringLiteral("587"), QStringLiteral("meera@shop.test"), QStringLiteral("250")}));

    const QStringList templ{
        a.templateColumn(QStringLiteral("fromcompany")), a.templateColumn(QStringLiteral("Message")),
        a.templateColumn(QStringLiteral("fMySubject")),  a.templateColumn(QStringLiteral("fmCC")),
        a.templateColumn(QStringLiteral("fmReply")),     a.templateColumn(QStringLiteral("attachment"))};
    // "Message" receives the plain text, so "<b>Dear</b> customer" is expected as "Dear customer".
    // No file was added, and a null QString compares equal to an empty one, so the last entry
    // holds for either.
    EXPECT_EQ(templ, (QStringList{QStringLiteral("Meera's Shop"), QStringLiteral("Dear customer"),
                                  QStringLiteral("Spring offer"), QStringLiteral("cc@shop.test"),
                                  QStringLiteral("reply@shop.test"), QString()}));
}

TEST(AdminSave, StoredLoginPasswordIsKeptOrAskedForWhenEmpty)
{
    struct Case {
        const char* existingPassword; // empty: the user has none
        std::optional<QString> answer; // nullopt: the prompt is cancelled
        bool prompted;
        const char* loginWith;
    };
    // An existing password is kept without a prompt. An empty one leads to a prompt, and
    // cancelling that still saves the row, with the password left empty.
    const Case cases[] = {
        {"old", std::nullopt, false, "old"},
        {"", QStringLiteral("fresh"), true, "fresh"},
        {"", std::nullopt, true, ""},
    };
    for (const Case& c : cases) {
        AdminWindow a;
        // Stored as "Meera" while fill() types "meera": the save must find this row and rename it,
        // not add a second one, so the count below stays 1.
        test::addProfile(a.t.database, {QStringLiteral("Meera")}, QLatin1String(c.existingPassword));
        const QString before = a.userColumn(QStringLiteral("pw"));
        a.fill();
        // Queued even for the case that must not ask. Whether a prompt appeared is read from the
        // recorded prompts, so an unused answer does no harm.
        a.t.dialogs.inputs.push_back(c.answer);
        a.update();
        EXPECT_EQ(!a.t.dialogs.prompts.empty(), c.prompted) << c.existingPassword;
        EXPECT_EQ(a.t.database.value(QStringLiteral("SELECT COUNT(*) FROM user WHERE username = 'meera'")),
                  QStringLiteral("1"));
        EXPECT_EQ(a.t.database.value(QStringLiteral("SELECT username FROM user WHERE username = 'meera'")),
                  QStringLiteral("meera"))
            << "the name is stored as now typed";
        const QString pw = a.userColumn(QStringLiteral("pw"));
        EXPECT_TRUE(store::verifyPassword(QLatin1String(c.loginWith), pw)) << c.existingPassword;
        if (!c.prompted) {
            EXPECT_EQ(pw, before) << "kept as it was";
        }
        // The profile is saved in all three cases, the cancelled prompt included.
        EXPECT_EQ(a.userColumn(QStringLiteral("mailserver")), QStringLiteral("smtp.meera.test"));
    }
}

// The connections a bulk run opens are shown with the profile chosen and
// saved with it, 1 to 20, 1 for a profile that never set them.
TEST(AdminSave, ConnectionsAreShownAndSavedWithTheProfile)
{
    AdminWindow a;
    test::addProfile(a.t.database, {QStringLiteral("meera")}, QStringLiteral("pw"));
    test::addProfile(a.t.database, {QStringLiteral("ravi")}, QStringLiteral("pw"));
    ASSERT_TRUE(store::setProfileConnections(a.t.database.db(), QStringLiteral("ravi"), 6));
    auto* spin = test::child<QSpinBox>(*a.w, "spinConnections");
    EXPECT_EQ(spin->minimum(), 1);
    EXPECT_EQ(spin->maximum(), 20);
    a.chooseUser(QStringLiteral("ravi"));
    EXPECT_EQ(spin->value(), 6);
    a.fill();
    EXPECT_EQ(spin->value(), 1) << "meera never set them";
    spin->setValue(8);
    a.update();
    EXPECT_EQ(store::profileConnections(a.t.database.db(), QStringLiteral("meera")).valueOr(0), 8);
    EXPECT_EQ(store::profileConnections(a.t.database.db(), QStringLiteral("ravi")).valueOr(0), 6);
    a.chooseUser(QStringLiteral("ravi"));
    a.chooseUser(QStringLiteral("meera"));
    EXPECT_EQ(spin->value(), 8);
}

// An "Admin" account without a password (an older database) lets anyone past
// the admin-password dialogs; saving it sets one of two characters or more.
TEST(AdminSave, AdminWithoutPasswordMustBeGivenOneOfTwoCharactersOrMore)
{
    const QString tooShort = QStringLiteral("The \"Admin\" password must have at least 2 characters.");
    struct Case {
        const char* what;
        std::deque<std::optional<QString>> answers;
        const char* adminPassword; // afterwards
        QStringList shown;
    };
    const Case cases[] = {
        {"short answers, then a good one",
         {QString(), QStringLiteral("  x  "), QStringLiteral(" ok ")},
         "ok",
         {tooShort, tooShort, QStringLiteral("Updated Successfully!")}},
        {"cancelled after a short one",
         {QStringLiteral("x"), std::nullopt},
         "",
         {tooShort, QStringLiteral("The \"Admin\" account was not saved. ") + tooShort}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AdminWindow a;
        ASSERT_TRUE(a.t.database.db().exec(QStringLiteral("UPDATE user SET pw = '' WHERE username = 'Admin'")));
        a.fill(QStringLiteral("Admin"));
        a.t.dialogs.inputs = c.answers;
        const auto outcome = a.update(QString()); // an empty box passes while Admin has no password
        EXPECT_TRUE(outcome.shown);
        EXPECT_EQ(a.t.dialogs.prompts.size(), c.answers.size());
        EXPECT_EQ(a.t.dialogs.texts(), c.shown);
        EXPECT_TRUE(store::verifyPassword(QLatin1String(c.adminPassword), a.userColumn(u"pw"_s, u"Admin"_s)));
        EXPECT_EQ(a.templateColumn(QStringLiteral("fMySubject")), QStringLiteral("Spring offer"));
    }
}

TEST(AdminSave, TemplateKeepsTheLastChosenFileOrNoneWhenTheBoxIsEmpty)
{
    AdminWindow a;
    // The user already has a login password, so the saves below go through without a prompt that
    // would need an answer.
    test::addProfile(a.t.database, {QStringLiteral("meera")}, QStringLiteral("pw"));
    a.fill();
    // Each click on btnAdd takes the next path. Two clicks use up the list, so the third one, at
    // the end of the test, behaves like a cancelled file dialog.
    a.t.dialogs.files = {QStringLiteral("/docs/first.pdf"), QStringLiteral("/docs/second.pdf")};
    test::child<QPushButton>(*a.w, "btnAdd")->click();
    test::child<QPushButton>(*a.w, "btnAdd")->click();
    a.update();
    EXPECT_EQ(a.templateColumn(QStringLiteral("attachment")), QStringLiteral("/docs/second.pdf"));

    test::child<QPushButton>(*a.w, "btnClear")->click();
    a.update();
    EXPECT_EQ(a.templateColumn(QStringLiteral("attachment")), QString());
    // The second save replaced the template's row and did not add another.
    EXPECT_EQ(a.t.database.value(QStringLiteral("SELECT COUNT(*) FROM template")), QStringLiteral("1"));

    // The dialog forgot the cleared file: a cancelled dialog adds nothing now.
    test::child<QPushButton>(*a.w, "btnAdd")->click();
    EXPECT_TRUE(test::child<QLineEdit>(*a.w, "textAttachments")->text().isEmpty());
}

// A template keeps its formatted body (pictures too) and every attachment; the
// plain text and the last path stay where older versions read them.
TEST(AdminSave, TemplateKeepsTheFormattedBodyAndEveryAttachment)
{
    AdminWindow a;
    test::addProfile(a.t.database, {QStringLiteral("meera")}, QStringLiteral("pw"));
    a.fill();
    // Lives to the end of the test, so the picture file is still on disk when the template is
    // loaded again.
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("logo.png"));
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));
    auto* editor = test::child<widgets::HtmlEditor>(*a.w, "htmlEditor");
    // Puts the picture behind the text, leaving "Dear customer" in one piece for the comparisons
    // of plain text.
    editor->moveCursor(QTextCursor::End);
    ASSERT_TRUE(editor->insertPicture(picture));
    a.t.dialogs.files = {QStringLiteral("/docs/first.pdf"), QStringLiteral("/docs/second.pdf")};
    test::child<QPushButton>(*a.w, "btnAdd")->click();
    test::child<QPushButton>(*a.w, "btnAdd")->click();
    a.update();
    // Clears the boxes of the save, so the later check for an empty list covers the loading alone.
    a.t.dialogs.reset();
    EXPECT_EQ(a.templateColumn(QStringLiteral("attachment")), QStringLiteral("/docs/second.pdf"));
    // Both paths are joined by a line break in "attachments", while "attachment" holds just the
    // last one added.
    EXPECT_EQ(a.templateColumn(QStringLiteral("attachments")), QStringLiteral("/docs/first.pdf\n/docs/second.pdf"));
    EXPECT_EQ(a.templateColumn(QStringLiteral("Message")), QStringLiteral("Dear customer"));
    // Qt writes bold text as a font-weight style, so finding that word shows the formatting went
    // into this column.
    EXPECT_TRUE(a.templateColumn(QStringLiteral("MessageHtml")).contains(QStringLiteral("font-weight")));

    // Loaded again into an emptied window: body with its bold word and picture, both files.
    test::child<QPushButton>(*a.w, "btnClear")->click();
    // Empties the editor first: loading over a body the operator has changed brings up a question,
    // as the last part of this test shows, and here no box is expected.
    editor->newDocument();
    a.w->compose().loadTemplate();
    EXPECT_EQ(a.w->compose().attachments().list().paths(),
              (QStringList{QStringLiteral("/docs/first.pdf"), QStringLiteral("/docs/second.pdf")}));
    // The box shows bare file names, each followed by "; ", the last one included; the full paths
    // are in the attachment list.
    EXPECT_EQ(test::child<QLineEdit>(*a.w, "textAttachments")->text(), QStringLiteral("first.pdf; second.pdf; "));
    EXPECT_EQ(a.w->compose().dlgFile().fileName, QStringLiteral("/docs/second.pdf"));
    EXPECT_EQ(editor->innerText(), QStringLiteral("Dear customer"));
    // The body goes through save and load without a change, so the editor's HTML equals the stored
    // column exactly.
    EXPECT_EQ(editor->innerHtml(), a.templateColumn(QStringLiteral("MessageHtml")));
    ASSERT_EQ(editor->pictures().size(), 1u);
    EXPECT_EQ(editor->pictures()[0].filePath, picture);
    EXPECT_TRUE(a.t.dialogs.shown.empty());

    // A body the operator has changed is replaced only when the operator says so.
    editor->moveCursor(QTextCursor::End);
    editor->insertPlainText(QStringLiteral(" and friends"));
    // Answering No must leave the edited body alone, " and friends" included.
    a.t.dialogs.answers = {widgets::Dialogs::Answer::No};
    a.w->compose().loadTemplate();
    EXPECT_EQ(editor->innerText(), QStringLiteral("Dear customer and friends"));
    ASSERT_EQ(a.t.dialogs.shown.size(), 1u);
    EXPECT_EQ(a.t.dialogs.shown[0].buttons, widgets::Dialogs::Buttons::YesNo);
    a.w->compose().loadTemplate(); // not asked again for the same template
    EXPECT_EQ(a.t.dialogs.shown.size(), 1u);
}

// A stored profile is replaced only by the settings loaded from it, and the
// operator is asked before a save blanks its server, sender or password.
TEST(AdminSave, AStoredProfileIsOnlyReplacedByTheSettingsLoadedFromIt)
{
    using Answer = widgets::Dialogs::Answer;
    struct Case {
        const char* name;
        std::function<void(AdminWindow&)> act; // after Admin's profile was loaded at login
        std::optional<Answer> answer; // to the question, when one is asked
        const char* box; // the start of the first box shown
        bool saved;
    };
    // The first two cases are refused outright, since the fields hold settings that were not
    // loaded for the user about to be saved. With "ravi" typed but the box not left, the save
    // would put Admin's server over ravi's. The blanked fields lead to a question, and a sender
    // that is changed but not emptied does not.
    const Case cases[] = {
        {"empty_user_box", [](AdminWindow& a) { a.chooseUser(QString()); }, std::nullopt,
         "The SMTP settings shown were not loaded for the user \"Admin\"", false},
        {"other_user_typed",
         [](AdminWindow& a) { test::child<QComboBox>(*a.w, "cmbUser2")->setCurrentText(QStringLiteral("ravi")); },
         std::nullopt, "The SMTP settings shown were not loaded for the user \"ravi\"", false},
        {"server_blanked_declined", [](AdminWindow& a) { test::child<QLineEdit>(*a.w, "txtServer")->clear(); },
         Answer::No, "Saving leaves the user \"Admin\" without its server. Save anyway?", false},
        {"server_and_password_blanked_confirmed",
         [](AdminWindow& a) {
             // Two spaces count as blank, so the question names the server as well as the emptied
             // password.
             test::child<QLineEdit>(*a.w, "txtServer")->setText(QStringLiteral("  "));
             test::child<QLineEdit>(*a.w, "txtPassword")->clear();
         },
         Answer::Yes, "Saving leaves the user \"Admin\" without its server and its password. Save anyway?", true},
        {"sender_changed",
         [](AdminWindow& a) { test::child<QLineEdit>(*a.w, "txtFromEmail")->setText(QStringLiteral("new@shop.test")); },
         std::nullopt, "Updated Successfully!", true},
    };
    for (const Case& c : cases) {
        AdminWindow a([](test::TestDb& db) {
            test::must(
                db.db().exec(QStringLiteral("UPDATE user SET mailserver = 'smtp.admin.test', password = 'admin-pw', "
                                            "fromemail = 'admin@shop.test' WHERE username = 'Admin'")));
            test::addProfile(db, {QStringLiteral("ravi"), QStringLiteral("smtp.ravi.test")}, QStringLiteral("pw"));
        });
        // Makes sure that Admin's profile was loaded on opening; the cases start from these
        // settings.
        ASSERT_EQ(test::child<QLineEdit>(*a.w, "txtServer")->text(), QStringLiteral("smtp.admin.test"));
        // Without a template name the save would stop at the missing-template message and not
        // reach the check under test.
        test::child<QComboBox>(*a.w, "cmbTemplate")->setCurrentText(QStringLiteral("Offer"));
        c.act(a);
        a.t.dialogs.reset();
        if (c.answer)
            a.t.dialogs.answers.push_back(*c.answer);
        const auto outcome = a.update();
        // Has to be an ASSERT: the next line calls front(), which is undefined on an empty list.
        ASSERT_FALSE(a.t.dialogs.shown.empty()) << c.name;
        EXPECT_TRUE(a.t.dialogs.shown.front().text.startsWith(QLatin1String(c.box)))
            << c.name << ": " << a.t.dialogs.shown.front().text.toStdString();
        // The password dialog appears exactly in the cases that save, so both the refusal and the
        // question come before it.
        EXPECT_EQ(outcome.shown, c.saved) << c.name << ": the password dialog";
        const QString server = a.userColumn(QStringLiteral("mailserver"), QStringLiteral("Admin"));
        // The server ends up blank just where the question was answered with Yes. For
        // "sender_changed" the formula gives true && false, so the server must still be there.
        EXPECT_EQ(server.trimmed().isEmpty(), c.saved && c.answer.has_value()) << c.name;
        if (!c.saved) {
            EXPECT_EQ(server, QStringLiteral("smtp.admin.test")) << c.name;
            EXPECT_EQ(a.userColumn(QStringLiteral("password"), QStringLiteral("Admin")), QStringLiteral("admin-pw"));
            EXPECT_EQ(a.userColumn(QStringLiteral("mailserver"), QStringLiteral("ravi")),
                      QStringLiteral("smtp.ravi.test"));
            EXPECT_EQ(a.t.database.value(QStringLiteral("SELECT COUNT(*) FROM template")), QStringLiteral("0"));
        }
    }
}

// A stored user or template name typed again in other letter case, with
// real keys and Enter, is saved as now typed: the rows are the same, the
// names change case.
TEST(AdminSave, NamesRetypedInOtherCaseAreSavedAsTyped)
{
    AdminWindow a([](test::TestDb& db) {
        test::addProfile(db, {QStringLiteral("meera"), QStringLiteral("smtp.meera.test")}, QStringLiteral("pw"));
        test::addTemplate(db, QStringLiteral("Offer"), {}, QStringLiteral("Old"), {}, {});
    });
    // Loads meera's settings into the fields. The later save as "MEERA" counts as the same user,
    // so it is accepted and the mail server stays as it was.
    a.chooseUser(QStringLiteral("meera"));
    // Real keys go through the box's completion, which setCurrentText would bypass. Selecting the
    // old text makes the typing replace it, and the check afterwards catches a completion that
    // puts the stored spelling back.
    const auto retype = [&a](const char* box, const QString& text) {
        auto* combo = test::child<QComboBox>(*a.w, box);
        combo->setFocus();
        combo->lineEdit()->selectAll();
        QTest::keyClicks(combo, text);
        QTest::keyClick(combo, Qt::Key_Return);
        EXPECT_EQ(combo->currentText(), text) << box;
    };
    retype("cmbUser2", QStringLiteral("MEERA"));
    retype("cmbTemplate", QStringLiteral("OFFER"));
    test::child<QLineEdit>(*a.w, "txtSubject")->setText(QStringLiteral("New"));
    a.t.dialogs.reset();
    const auto outcome = a.update();
    EXPECT_TRUE(outcome.shown);
    EXPECT_EQ(a.t.dialogs.lastText(), QStringLiteral("Updated Successfully!"));
    // group_concat joins the names of the matching rows, so a leftover row would show up as a
    // second name and fail the comparison. The template query below works the same way.
    EXPECT_EQ(a.t.database.value(QStringLiteral("SELECT group_concat(username) FROM user WHERE username = 'meera'")),
              QStringLiteral("MEERA"));
    EXPECT_EQ(a.t.database.value(QStringLiteral("SELECT group_concat(mtemplate || ':' || fMySubject) FROM template")),
              QStringLiteral("OFFER:New"));
    EXPECT_EQ(a.userColumn(QStringLiteral("mailserver"), QStringLiteral("MEERA")), QStringLiteral("smtp.meera.test"));
}

// A template name typed again in other letters of other case, beyond ASCII
// too, names the same template: it is loaded by that name, and saved it
// replaces every stored spelling (two older rows of one name as well).
TEST(AdminSave, TemplateNamesAreOneNameInEveryLetterCase)
{
    const struct {
        QStringList stored;
        QString typed;
    } cases[] = {
        {{QStringLiteral("Wëlcome")}, QStringLiteral("WËLCOME")},
        {{QStringLiteral("Straße")}, QStringLiteral("STRASSE")},
        {{QStringLiteral("ΣΟΦΊΑ")}, QStringLiteral("σοφία")},
        {{QStringLiteral("Wëlcome"), QStringLiteral("WËLCOME")}, QStringLiteral("wëlcome")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        AdminWindow a([&c](test::TestDb& db) {
            test::addProfile(db, {QStringLiteral("meera"), QStringLiteral("smtp.meera.test")}, QStringLiteral("pw"));
            for (const QString& name : c.stored)
                test::addTemplate(db, name, {}, QStringLiteral("Old"), {}, {});
        });
        a.fill(QStringLiteral("meera"), c.typed);
        a.w->compose().loadTemplate();
        EXPECT_EQ(test::child<QLineEdit>(*a.w, "txtSubject")->text(), QStringLiteral("Old"));
        test::child<QLineEdit>(*a.w, "txtSubject")->setText(QStringLiteral("New"));
        const auto outcome = a.update();
        EXPECT_TRUE(outcome.shown);
        EXPECT_EQ(a.t.dialogs.lastText(), QStringLiteral("Updated Successfully!"));
        EXPECT_EQ(
            a.t.database.value(QStringLiteral("SELECT group_concat(mtemplate || ':' || fMySubject) FROM template")),
            c.typed + QStringLiteral(":New"));
    }
    // A name that only looks alike is another template.
    AdminWindow a([](test::TestDb& db) {
        test::addProfile(db, {QStringLiteral("meera"), QStringLiteral("smtp.meera.test")}, QStringLiteral("pw"));
        test::addTemplate(db, QStringLiteral("Wëlcome"), {}, QStringLiteral("Old"), {}, {});
    });
    a.fill(QStringLiteral("meera"), QStringLiteral("Welcome"));
    EXPECT_TRUE(a.update().shown);
    EXPECT_EQ(a.t.database.value(QStringLiteral("SELECT COUNT(*) FROM template")), QStringLiteral("2"));
}

// Only the name spelled exactly "Admin" is the administrator: a user saved as
// "admin" is an ordinary account of its own (retyped as "ADMIN" it is the same
// one), Admin's row is never touched, and "admin" logs in with its own
// password to the window of an ordinary user.
TEST(AdminSave, AUserNamedAdminInOtherLetterCaseIsAnAccountOfItsOwn)
{
    AdminWindow a([](test::TestDb& db) {
        test::must(db.db().exec(QStringLiteral("UPDATE user SET mailserver = 'smtp.admin.test', password = 'admin-pw', "
                                               "fromemail = 'admin@shop.test' WHERE username = 'Admin'")));
    });
    // COLLATE BINARY asks for the exact spelling, so the row of "admin" cannot be picked up. In
    // SQLite, joining with a NULL gives NULL, which would make a before-and-after comparison empty
    // on both sides; the ASSERT on "Admin|" rules that out.
    const QString adminRowSql = QStringLiteral("SELECT username || '|' || pw || '|' || mailserver || '|' || password "
                                               "|| '|' || fromemail FROM user WHERE username = 'Admin' COLLATE BINARY");
    const QString adminRow = a.t.database.value(adminRowSql);
    ASSERT_TRUE(adminRow.startsWith(QLatin1String("Admin|"))) << adminRow.toStdString();
    // The first save makes a second row and asks for its login password. The next one finds that
    // row under another spelling and renames it without asking, so there are two rows after either
    // save.
    const struct {
        const char* typed;
        bool asked; // for a login password: a new account
        const char* names; // the user rows after the save, in the order they were made
    } saves[] = {
        {"admin", true, "Admin,admin"},
        {"ADMIN", false, "Admin,ADMIN"},
    };
    for (const auto& c : saves) {
        SCOPED_TRACE(c.typed);
        a.fill(QString::fromLatin1(c.typed));
        a.t.dialogs.inputs.push_back(QStringLiteral("own pw"));
        EXPECT_TRUE(a.update().shown);
        EXPECT_EQ(a.t.dialogs.lastText(), QStringLiteral("Updated Successfully!"));
        EXPECT_EQ(a.t.dialogs.prompts.size(), c.asked ? 1u : 0u);
        // The inner query sorts by rowid because group_concat by itself promises no order.
        EXPECT_EQ(a.t.database.value(QStringLiteral("SELECT group_concat(username) FROM (SELECT username FROM user "
                                                    "ORDER BY rowid)")),
                  QLatin1String(c.names));
        EXPECT_EQ(a.t.database.value(adminRowSql), adminRow);
        // The second save does not prompt, so its queued answer is still there and is removed.
        a.t.dialogs.inputs.clear();
    }
    const auto ownColumn = [&a](const char* column) {
        return a.t.database.value(
            QStringLiteral("SELECT %1 FROM user WHERE username = 'ADMIN' COLLATE BINARY").arg(QLatin1String(column)));
    };
    EXPECT_EQ(ownColumn("mailserver"), QStringLiteral("smtp.meera.test"));
    // The password given at the first save has survived the second one, which changed the spelling
    // of the name.
    EXPECT_TRUE(store::verifyPassword(QStringLiteral("own pw"), ownColumn("pw")));
    // Closes the administrator's window before the login windows open; the context and database in
    // a.t stay in use.
    a.w.reset();

    struct Login {
        QString password;
        bool accepted;
    };
    // Admin's password must not open "admin", while the account's own password must; the signal
    // count is 0, then 1.
    for (const Login& l : {Login{kAdminPassword, false}, Login{QStringLiteral("own pw"), true}}) {
        SCOPED_TRACE(l.password.toStdString());
        app::LoginWindow login(*a.t.ctx);
        login.show();
        QApplication::setActiveWindow(&login);
        // Key events and focus need an active window, so the typing waits for it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&login));
        QSignalSpy accepted(&login, &app::LoginWindow::loginAccepted);
        auto* name = test::child<QComboBox>(login, "mLoginuser");
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral("admin"));
        QTest::keyClick(name, Qt::Key_Return);
        QTest::keyClicks(test::child<QLineEdit>(login, "txtPassword"), l.password);
        QTest::keyClick(test::child<QLineEdit>(login, "txtPassword"), Qt::Key_Return);
        EXPECT_EQ(accepted.count(), l.accepted ? 1 : 0);
    }
    auto main = test::openMainWindow(a.t, QStringLiteral("admin"));
    // A disabled User box marks the window of an ordinary user, who cannot switch to another
    // profile.
    EXPECT_FALSE(test::child<QComboBox>(*main, "cmbUser2")->isEnabled());
    EXPECT_EQ(test::child<QLineEdit>(*main, "txtServer")->text(), QStringLiteral("smtp.meera.test"));
}

TEST(AdminSave, AFailingInsertKeepsTheOldRows)
{
    AdminWindow a;
    test::addProfile(a.t.database,
                     {QStringLiteral("meera"), QStringLiteral("old.server"), {}, {}, QStringLiteral("25")},
                     QStringLiteral("pw"));
    test::addTemplate(a.t.database, QStringLiteral("Offer"), QString(), QStringLiteral("old subject"), QString(),
                      QString());
    // Created after the old rows are in place, since from here on an insert into either table
    // fails. RAISE(ABORT) undoes just the failing statement, so old rows removed by an earlier
    // statement would come back only through a rollback of the whole save.
    for (const char* table : {"user", "template"})
        ASSERT_TRUE(a.t.database.db().exec(
            QStringLiteral(
                "CREATE TRIGGER refuse_%1 BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, 'disk is full'); END")
                .arg(QLatin1String(table))));
    a.fill();
    const auto outcome = a.update();
    // The password was right, so the dialog closes even though the save behind it failed.
    EXPECT_FALSE(outcome.stayedOpen);
    EXPECT_EQ(a.userColumn(QStringLiteral("mailserver")), QStringLiteral("old.server"));
    EXPECT_EQ(a.templateColumn(QStringLiteral("fMySubject")), QStringLiteral("old subject"));
    // Both tables refuse inserts, yet the failure is reported in a single box, which carries the
    // database's own message.
    ASSERT_EQ(a.t.dialogs.shown.size(), 1u);
    EXPECT_TRUE(a.t.dialogs.lastText().contains(QLatin1String("disk is full"))) << a.t.dialogs.lastText().toStdString();
    EXPECT_EQ(a.t.dialogs.shown.back().icon, widgets::Dialogs::Icon::Critical);
}

} // namespace
