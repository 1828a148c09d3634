// Merge fields on their way to a real loopback server: each recipient's
// values arrive escaped as their place needs (read back by Python's email
// parser), also in a message signed with DKIM and S/MIME; messages whose
// fields the contacts do not have never start; the preview and the test send
// of the window, and the command line's preview.

#include "compose/ComposePanel.h"
#include "mail/DkimSigner.h"
#include "send/MergeFields.h"
#include "send/PreviewDialog.h"
#include "send/SendCommand.h"
#include "send/SendTestSupport.h"
#include "store/ContactImport.h"
#include "store/DeliverySettings.h"
#include "store/Profiles.h"
#include "store/SendLog.h"

#include <QJsonArray>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>

namespace sollerin::test {
namespace {

using sollerin::testing::describeMessage;
using sollerin::testing::partOfType;
using sollerin::testing::runPython;
using sollerin::testing::TestCertificates;
using sollerin::testing::testFile;
using sollerin::testing::TestServer;

const QString kSubject = QStringLiteral("Hi {{first_name|there}}: {{category}}");
const QString kBody = QStringLiteral(
    "<p>From {{city}} in {{country}}</p><p><a href=\"https://example.org/out?e={{email}}&amp;c={{city}}\">"
    "leave</a></p>");
const QString kCity = QStringLiteral("<script>alert(1)</script>");
const QString kCategory = QStringLiteral("Tom & Jerry's\r\nBcc: evil@example.com");

class Merge : public SendFixture {
protected:
    // A contact whose values would break the message if written as they are.
    void addRiskyContact(const QString& email)
    {
        t.database.addContact(email, QStringLiteral("Admin"), kCategory, {}, QStringLiteral("N"), QDate(2026, 12, 16),
                              {}, QStringLiteral("{{email}}"), kCity);
    }

    // The subject, body and an attachment named with a field.
    void writeMessage(const QString& subject = kSubject, const QString& body = kBody)
    {
        test::child<QLineEdit>(*w, "txtSubject")->setText(subject);
        test::child<widgets::HtmlEditor>(*w, "htmlEditor")->setInnerHtml(body);
        QFile file(dir.filePath(QStringLiteral("card-{{city}}.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("member card\n");
        file.close();
        w->compose().clearAttachments();
        t.dialogs.files.push_back(file.fileName());
        w->compose().addAttachment();
    }

    // What arrives for the risky contact, read by Python's parser.
    static void expectMergedFor(const QJsonObject& m, const QString& email)
    {
        const QJsonObject headers = m.value(QStringLiteral("headers")).toObject();
        EXPECT_EQ(headers.value(QStringLiteral("subject")).toString(),
                  QStringLiteral("Hi there: Tom & Jerry's Bcc: evil@example.com"));
        EXPECT_FALSE(m.value(QStringLiteral("header_names")).toArray().contains(QStringLiteral("bcc")));
        EXPECT_TRUE(headers.value(QStringLiteral("to")).toString().contains(email));
        const QString html = partOfType(m, QStringLiteral("text/html")).value(QStringLiteral("text")).toString();
        EXPECT_TRUE(html.contains(QStringLiteral("From &lt;script&gt;alert(1)&lt;/script&gt; in {{email}}")))
            << html.toStdString();
        EXPECT_FALSE(html.contains(QStringLiteral("<script>")));
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(email));
        EXPECT_TRUE(html.contains(QStringLiteral("href=\"https://example.org/out?e=") + encoded +
                                  QStringLiteral("&amp;c=%3Cscript%3Ealert%281%29%3C%2Fscript%3E\"")))
            << html.toStdString();
        const QString text = partOfType(m, QStringLiteral("text/plain")).value(QStringLiteral("text")).toString();
        EXPECT_TRUE(text.contains(QStringLiteral("From <script>alert(1)</script> in {{email}}"))) << text.toStdString();
        QStringList names;
        for (const QJsonValue& part : m.value(QStringLiteral("parts")).toArray())
            if (!part.toObject().value(QStringLiteral("filename")).toString().isEmpty())
                names << part.toObject().value(QStringLiteral("filename")).toString();
        EXPECT_EQ(names, QStringList{QStringLiteral("card-<script>alert(1)<_script>.txt")});
    }

    // The risky contact and a plain one in the inbox of the window.
    void openWithTwoContacts(const TestServer& server)
    {
        addRiskyContact(QStringLiteral("zoe+news@example.net"));
        t.database.addContact(QStringLiteral("plain@example.net"), QStringLiteral("Admin"), QStringLiteral("Press"));
        open(server.port());
    }

    // `sollerin send` with a stored template of this subject, body and text.
    struct CommandRun {
        int exitCode = -1;
        QString out, err;
    };
    CommandRun runCommand(const QString& subject, const QString& body, const QString& text,
                          const QString& previewAddress = {})
    {
        must(store::replaceTemplate(t.database.db(),
                                    store::TemplateRow{QStringLiteral("merge"), QStringLiteral("Sender"), text,
                                                       store::MessageTemplate{{}, {}, body, subject, {}, {}}}));
        CommandRun run;
        QTextStream out{&run.out}, err{&run.err};
        send::SendCommand command(t.database.db(), t.clock, out, err);
        QSignalSpy done(&command, &send::SendCommand::done);
        send::SendOptions options;
        options.user = QStringLiteral("Admin");
        options.templateName = QStringLiteral("merge");
        options.previewAddress = previewAddress;
        command.start(options);
        if (done.isEmpty() && !done.wait(60000))
            return run;
        run.exitCode = done.at(0).at(0).toInt();
        return run;
    }

    QTemporaryDir dir;
};

TEST_F(Merge, EachRecipientGetsItsOwnValuesWrittenAsTheirPlaceNeeds)
{
    TestServer server;
    openWithTwoContacts(server);
    writeMessage();
    press(test::child<QToolButton>(*w, "CommandButton1"));
    ASSERT_EQ(server.count(QStringLiteral("data")), 2) << t.dialogs.lastText().toStdString();

    // The question showed the first recipient's message beside the count.
    ASSERT_EQ(runPreviews.size(), 1);
    EXPECT_TRUE(runPreviews[0].contains(QStringLiteral("Subject: Hi there: ")));

    for (int n = 1; n <= 2; ++n) {
        const QJsonObject m = describeMessage(server.message(n));
        EXPECT_TRUE(m.value(QStringLiteral("defects")).toArray().isEmpty());
        const QString to = m.value(QStringLiteral("headers")).toObject().value(QStringLiteral("to")).toString();
        if (to.contains(QStringLiteral("zoe+news"))) {
            expectMergedFor(m, QStringLiteral("zoe+news@example.net"));
        } else {
            EXPECT_EQ(m.value(QStringLiteral("headers")).toObject().value(QStringLiteral("subject")).toString(),
                      QStringLiteral("Hi there: Press"));
            const QString html = partOfType(m, QStringLiteral("text/html")).value(QStringLiteral("text")).toString();
            EXPECT_TRUE(html.contains(QStringLiteral("From Pune in India"))) << html.toStdString();
        }
    }
}

TEST_F(Merge, SignedWithDkimAndSmimeTheMergedMessageVerifies)
{
    const TestCertificates& certs = TestCertificates::get();
    t.settings.dataFolder = certs.dataFolder();
    Result<mail::DkimKey> key = mail::DkimKey::generate(mail::DkimAlgorithm::Rsa);
    ASSERT_TRUE(key.ok());
    must(store::saveDkimKey(t.database.db(), {QStringLiteral("example.test"), QStringLiteral("merge"),
                                              QStringLiteral("rsa"), key->privatePem()}));
    TestServer server;
    addRiskyContact(QStringLiteral("zoe+news@example.net"));
    open(server.port());
    // A run sends from the stored profile: Alice has the signing certificate.
    must(t.database.db().exec(
        QStringLiteral("UPDATE user SET fromemail = 'Alice <alice@example.test>' WHERE username = 'Admin'")));
    test::child<QLineEdit>(*w, "txtFromEmail")->setText(QStringLiteral("Alice <alice@example.test>"));
    test::child<QCheckBox>(*w, "chkSign")->setChecked(true);
    writeMessage();
    press(test::child<QToolButton>(*w, "CommandButton1"));
    ASSERT_EQ(server.count(QStringLiteral("data")), 1) << t.dialogs.lastText().toStdString();

    const QJsonArray verdicts =
        QJsonDocument::fromJson(runPython({testFile("dkim_verify.py"), QStringLiteral("merge._domainkey.example.test"),
                                           mail::dkimRecordText(*key), server.message(1)}))
            .array();
    ASSERT_EQ(verdicts.size(), 1);
    EXPECT_TRUE(verdicts.at(0).toObject().value(QStringLiteral("ok")).toBool())
        << verdicts.at(0).toObject().value(QStringLiteral("error")).toString().toStdString();

    QProcess openssl;
    const QString verified = dir.filePath(QStringLiteral("verified.eml"));
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-in"), server.message(1),
                   QStringLiteral("-CAfile"), certs.path("ca.pem"), QStringLiteral("-out"), verified});
    ASSERT_TRUE(openssl.waitForFinished(30000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    // The signed content holds the parts; the header fields are the outer message's.
    QJsonObject inner = describeMessage(verified);
    const QJsonObject outer = describeMessage(server.message(1));
    inner.insert(QStringLiteral("headers"), outer.value(QStringLiteral("headers")));
    inner.insert(QStringLiteral("header_names"), outer.value(QStringLiteral("header_names")));
    expectMergedFor(inner, QStringLiteral("zoe+news@example.net"));
}

// Two files named the same custom field in other letter cases: the name is
// listed once, and a message naming it in either spelling is accepted and
// filled from each contact's own.
TEST(MergeCustomFields, ANameIsOneFieldWhateverItsLetterCase)
{
    TestDb db;
    store::ContactRow first{QStringLiteral("one@example.net"), QStringLiteral("Admin"), {}, {}, {}, {}};
    first.person.custom.insert(QStringLiteral("Member Code"), QStringLiteral("A-1"));
    store::ContactRow second{QStringLiteral("two@example.net"), QStringLiteral("Admin"), {}, {}, {}, {}};
    second.person.custom.insert(QStringLiteral("MEMBER CODE"), QStringLiteral("B-2"));
    for (const store::ContactRow* row : {&first, &second}) {
        const store::ContactRow* const rows[] = {row};
        must(store::insertContactRows(db.db(), QStringLiteral("2026-12-16"), rows));
    }
    for (const char* spelling : {"Member Code", "MEMBER CODE", "member code"}) {
        send::MessageInput in;
        in.subject = QStringLiteral("Card {{custom.%1}}").arg(QLatin1String(spelling));
        const Result<QString> refusal = send::mergeRefusal(db.db(), in);
        ASSERT_TRUE(refusal);
        EXPECT_TRUE(refusal->isEmpty()) << refusal->toStdString();
        for (const auto& [address, value] :
             {std::pair{"one@example.net", "A-1"}, std::pair{"two@example.net", "B-2"}}) {
            const Result<store::ContactValues> contact =
                send::contactOf(db.db(), QString::fromLatin1(address), QString());
            ASSERT_TRUE(contact);
            EXPECT_EQ(send::contactField(*contact, QStringLiteral("custom.") + QLatin1String(spelling)),
                      QLatin1String(value))
                << spelling << " " << address;
        }
    }
}

struct RefusedCase {
    const char* name;
    const char* subject;
    const char* body;
    const char* named; // what the refusal names
};

class MergeRefused : public Merge, public ::testing::WithParamInterface<RefusedCase> { };

TEST_P(MergeRefused, NeitherTheWindowNorTheCommandLineStarts)
{
    const RefusedCase& c = GetParam();
    TestServer server;
    addPending({QStringLiteral("one@example.net")});
    open(server.port());
    writeMessage(QString::fromUtf8(c.subject), QString::fromUtf8(c.body));
    press(test::child<QToolButton>(*w, "CommandButton1"));
    EXPECT_TRUE(runQuestions.isEmpty());
    EXPECT_TRUE(t.dialogs.lastText().contains(QString::fromUtf8(c.named))) << t.dialogs.lastText().toStdString();
    EXPECT_EQ(server.count(QStringLiteral("connect")), 0);

    // Nor the single send to a typed address.
    t.dialogs.reset();
    test::child<QLineEdit>(*w, "txtTo")->setText(QStringLiteral("one@example.net"));
    press(test::child<QToolButton>(*w, "cmdSend"));
    EXPECT_TRUE(t.dialogs.lastText().contains(QString::fromUtf8(c.named))) << t.dialogs.lastText().toStdString();
    EXPECT_EQ(server.count(QStringLiteral("connect")), 0);
    EXPECT_TRUE(pending(QStringLiteral("one@example.net")));

    const CommandRun run = runCommand(QString::fromUtf8(c.subject), QString::fromUtf8(c.body), QStringLiteral("x"));
    EXPECT_EQ(run.exitCode, int(send::kSendBadMessage));
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.named))) << run.err.toStdString();
    EXPECT_EQ(server.count(QStringLiteral("connect")), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeRefused,
    ::testing::Values(RefusedCase{"unknown_in_body", "News", "<p>Dear {{ unknown }}</p>", "{{unknown}}"},
                      RefusedCase{"unknown_custom", "News {{custom.Tier}}", "<p>x</p>", "{{custom.Tier}}"},
                      RefusedCase{"unclosed", "News", "<p>Dear {{first_name, welcome</p>", "\"{{first_name,"},
                      RefusedCase{"triple_braces", "{{{email}}}", "<p>x</p>", "\"{{{email}}\""}),
    [](const auto& one) { return std::string(one.param.name); });

QAction* menuAction(QWidget& window, const char* name)
{
    auto* action = window.findChild<QAction*>(QLatin1String(name));
    EXPECT_NE(action, nullptr) << name;
    return action;
}

TEST_F(Merge, ThePreviewStepsThroughTheInboxAndTheTestGoesToTheTypedAddressOnly)
{
    TestServer server;
    openWithTwoContacts(server);
    writeMessage(QStringLiteral("For {{first_name}} in {{city}}"));
    const QString sendsBefore = test::child<QLabel>(*w, "tSent")->text();
    menuAction(*w, "actPreview")->trigger();
    auto* dialog = w->findChild<send::PreviewDialog*>(QStringLiteral("dlgPreview"));
    ASSERT_NE(dialog, nullptr);
    const auto label = [dialog](const char* name) { return test::child<QLabel>(*dialog, name)->text(); };

    const QString first = label("lblPreviewTo");
    ASSERT_TRUE(first == QStringLiteral("zoe+news@example.net") || first == QStringLiteral("plain@example.net"));
    test::child<QPushButton>(*dialog, "cmdPreviewNext")->click();
    if (label("lblPreviewTo") != QStringLiteral("zoe+news@example.net"))
        test::child<QPushButton>(*dialog, "cmdPreviewPrevious")->click();
    EXPECT_EQ(label("lblPreviewTo"), QStringLiteral("zoe+news@example.net"));
    EXPECT_EQ(label("lblPreviewSubject"), QStringLiteral("For  in <script>alert(1)</script>"));
    EXPECT_EQ(label("lblPreviewAttachments"), QStringLiteral("card-<script>alert(1)<_script>.txt"));
    EXPECT_TRUE(label("lblPreviewEmpty").contains(QStringLiteral("{{first_name}}")));
    EXPECT_TRUE(test::child<QTextBrowser>(*dialog, "txtPreviewHtml")
                    ->toPlainText()
                    .contains(QStringLiteral("From <script>alert(1)</script> in {{email}}")));
    EXPECT_TRUE(test::child<QPlainTextEdit>(*dialog, "txtPreviewText")
                    ->toPlainText()
                    .contains(QStringLiteral("From <script>alert(1)</script>")));

    // The test goes to the From address unless another is typed.
    auto* testTo = test::child<QLineEdit>(*dialog, "txtTestAddress");
    EXPECT_EQ(testTo->text(), QStringLiteral("sender@example.org"));
    testTo->setText(QStringLiteral("checker@example.org"));
    press(test::child<QPushButton>(*dialog, "cmdSendTest"));
    ASSERT_EQ(server.count(QStringLiteral("data")), 1) << t.dialogs.lastText().toStdString();
    EXPECT_TRUE(t.dialogs.lastText().contains(QStringLiteral("delivered to checker@example.org")))
        << t.dialogs.lastText().toStdString();
    const QJsonObject m = describeMessage(server.message(1));
    EXPECT_EQ(m.value(QStringLiteral("headers")).toObject().value(QStringLiteral("to")).toString(),
              QStringLiteral("checker@example.org"));
    EXPECT_EQ(server.envelope(1).value(QStringLiteral("to")).toArray(),
              QJsonArray{QStringLiteral("checker@example.org")});
    EXPECT_EQ(m.value(QStringLiteral("headers")).toObject().value(QStringLiteral("subject")).toString(),
              QStringLiteral("For  in <script>alert(1)</script>"));

    // Logged as a test; no send of the contact, none counted for the day.
    const Result<std::vector<store::SendLogEntry>> log =
        store::sendLogOf(t.database.db(), QStringLiteral("checker@example.org"));
    ASSERT_TRUE(log.ok());
    ASSERT_EQ(log->size(), 1u);
    EXPECT_EQ(log->at(0).kind, QLatin1String(store::SendLogKind::Test));
    EXPECT_EQ(log->at(0).outcome, QLatin1String(store::SendLogOutcome::Sent));
    EXPECT_TRUE(log->at(0).reply.contains(QStringLiteral("zoe+news@example.net")));
    EXPECT_TRUE(store::sendLogOf(t.database.db(), QStringLiteral("zoe+news@example.net"))->empty());
    EXPECT_FALSE(store::wasMailed(t.database.db(), QStringLiteral("checker@example.org")).valueOr(true));
    EXPECT_EQ(t.database.value(QStringLiteral("SELECT COUNT(*) FROM EntryMaster WHERE status = 'SEND'")),
              QStringLiteral("0"));
    EXPECT_EQ(test::child<QLabel>(*w, "tSent")->text(), sendsBefore);
    EXPECT_EQ(test::child<widgets::GridView>(*w, "fg")->rows(), 3);
}

TEST_F(Merge, TheCommandLinePrintsThePreviewAndSendsNothing)
{
    TestServer server;
    addRiskyContact(QStringLiteral("zoe+news@example.net"));
    open(server.port());
    const CommandRun run = runCommand(kSubject, kBody, QStringLiteral("From {{city}}, {{first_name}}"),
                                      QStringLiteral("ZOE+news@example.net"));
    EXPECT_EQ(run.exitCode, int(send::kSendDone)) << run.err.toStdString();
    for (const QString& line : {QStringLiteral("To: zoe+news@example.net\n"),
                                QStringLiteral("Subject: Hi there: Tom & Jerry's Bcc: evil@example.com\n"),
                                QStringLiteral("Empty for this contact (no value, no default): {{first_name}}\n"),
                                QStringLiteral("From <script>alert(1)</script>, \n"),
                                QStringLiteral("From &lt;script&gt;alert(1)&lt;/script&gt; in {{email}}")})
        EXPECT_TRUE(run.out.contains(line)) << line.toStdString() << " in\n" << run.out.toStdString();
    EXPECT_EQ(server.count(QStringLiteral("connect")), 0);
}

} // namespace
} // namespace sollerin::test
