// The order of the commands the SMTP client sends, line by line, against a
// scripted server in this program: what a real server accepts can still hide
// a command sent too early, twice or not at all.
#include "ScriptedSmtpPeer.h"
#include "SmtpTestSupport.h"

#include <QTest>

using namespace sollerin::mail;
using namespace sollerin::testing;

namespace {

const char* const kUser = "mailer:s3cret";
const char* const kAlice = "alice@example.test";

QStringList lines(std::initializer_list<const char*> sent)
{
    QStringList list;
    for (const char* line : sent)
        list << QString::fromLatin1(line);
    return list;
}

struct DialogueCase {
    const char* name;
    QList<QByteArray> extensions; // offered in the EHLO reply
    std::map<QByteArray, QByteArray> replies; // to chosen command lines
    const char* user; // "name:password", or none
    bool requireTls;
    // The messages sent one after the other on one client, by their
    // recipients, and whether each is delivered.
    std::vector<std::pair<const char*, bool>> messages;
    QStringList commands;
};

class Dialogues : public ::testing::TestWithParam<DialogueCase> { };

TEST_P(Dialogues, SendTheCommandsInTheirOrder)
{
    const DialogueCase& c = GetParam();
    const TestCertificates& certs = TestCertificates::get();
    ASSERT_TRUE(tlsAvailable());
    SmtpPeerScript script;
    script.extensions = c.extensions;
    script.replies = c.replies;
    script.certificate = certs.path("server.pem");
    script.key = certs.path("server.key");
    ScriptedSmtpPeer peer(script);
    {
        SmtpClient client;
        for (const auto& [to, delivered] : c.messages) {
            MailRequest request = prepare(peer.port(), QString::fromLatin1(to));
            if (c.user)
                login(request, QLatin1String(c.user));
            request.server.requireTls = c.requireTls;
            request.server.extraCaFile = certs.path("ca.pem");
            const SendEvents events = submitAndWait(client, request);
            EXPECT_EQ(events.result.delivered(), delivered) << to << ": " << events.result.description.toStdString();
        }
    } // the client goes, and closes its connection
    EXPECT_TRUE(QTest::qWaitFor([&peer] { return peer.commands().endsWith(QStringLiteral("<closed>")); }, 30000));
    EXPECT_EQ(peer.commands(), c.commands);
}

const QStringList kToAlice =
    lines({"MAIL FROM:<sender@example.test>", "RCPT TO:<alice@example.test>", "DATA", "<message>"});
const std::map<QByteArray, QByteArray> kNoSuchUser{{"RCPT TO:<bad@example.test>", "550 5.1.1 No such user"}};
const char* const kPlainCredentials = "AG1haWxlcgBzM2NyZXQ="; // "\0mailer\0s3cret"

INSTANTIATE_TEST_SUITE_P(
    Smtp, Dialogues,
    ::testing::Values(
        DialogueCase{"plain_message",
                     {},
                     {},
                     nullptr,
                     false,
                     {{kAlice, true}},
                     lines({"EHLO"}) + kToAlice + lines({"QUIT", "<closed>"})},
        DialogueCase{"two_messages_on_one_connection",
                     {},
                     {},
                     nullptr,
                     false,
                     {{kAlice, true}, {kAlice, true}},
                     lines({"EHLO"}) + kToAlice + kToAlice + lines({"QUIT", "<closed>"})},
        // PLAIN is taken when both are offered.
        DialogueCase{"auth_plain_of_both_offered",
                     {"AUTH LOGIN PLAIN"},
                     {},
                     kUser,
                     false,
                     {{kAlice, true}},
                     lines({"EHLO", "AUTH PLAIN", kPlainCredentials}) + kToAlice + lines({"QUIT", "<closed>"})},
        DialogueCase{"auth_login_alone_offered",
                     {"AUTH LOGIN"},
                     {},
                     kUser,
                     false,
                     {{kAlice, true}},
                     lines({"EHLO", "AUTH LOGIN", "bWFpbGVy", "czNjcmV0"}) + kToAlice + lines({"QUIT", "<closed>"})},
        // Logged in once for the whole connection.
        DialogueCase{"auth_once_for_two_messages",
                     {"AUTH PLAIN"},
                     {},
                     kUser,
                     false,
                     {{kAlice, true}, {kAlice, true}},
                     lines({"EHLO", "AUTH PLAIN", kPlainCredentials}) + kToAlice + kToAlice +
                         lines({"QUIT", "<closed>"})},
        // Taken when offered; the greeting is asked again over TLS (RFC 3207).
        DialogueCase{"starttls_offered",
                     {"STARTTLS"},
                     {},
                     nullptr,
                     false,
                     {{kAlice, true}},
                     lines({"EHLO", "STARTTLS", "<tls>", "EHLO"}) + kToAlice + lines({"QUIT", "<closed>"})},
        DialogueCase{"starttls_required",
                     {"STARTTLS"},
                     {},
                     nullptr,
                     true,
                     {{kAlice, true}},
                     lines({"EHLO", "STARTTLS", "<tls>", "EHLO"}) + kToAlice + lines({"QUIT", "<closed>"})},
        // Nothing of the message goes out in clear: the connection is cut after the greeting.
        DialogueCase{"starttls_required_but_not_offered",
                     {},
                     {},
                     nullptr,
                     true,
                     {{kAlice, false}},
                     lines({"EHLO", "<closed>"})},
        // Credentials only over TLS.
        DialogueCase{"starttls_before_auth",
                     {"STARTTLS", "AUTH PLAIN"},
                     {},
                     kUser,
                     false,
                     {{kAlice, true}},
                     lines({"EHLO", "STARTTLS", "<tls>", "EHLO", "AUTH PLAIN", kPlainCredentials}) + kToAlice +
                         lines({"QUIT", "<closed>"})},
        // A refused recipient among several: the others are still asked for and the message goes.
        DialogueCase{"refused_recipient_among_several",
                     {},
                     kNoSuchUser,
                     nullptr,
                     false,
                     {{"alice@example.test, bad@example.test, carol@example.test", true}},
                     lines({"EHLO", "MAIL FROM:<sender@example.test>", "RCPT TO:<alice@example.test>",
                            "RCPT TO:<bad@example.test>", "RCPT TO:<carol@example.test>", "DATA", "<message>", "QUIT",
                            "<closed>"})},
        // No recipient left: no DATA; RSET ends the transaction the server opened at MAIL.
        DialogueCase{"every_recipient_refused",
                     {},
                     kNoSuchUser,
                     nullptr,
                     false,
                     {{"bad@example.test", false}},
                     lines({"EHLO", "MAIL FROM:<sender@example.test>", "RCPT TO:<bad@example.test>", "RSET", "QUIT",
                            "<closed>"})},
        // After a failed transaction the next message follows its RSET on the same connection.
        DialogueCase{"every_recipient_refused_then_another_message",
                     {},
                     kNoSuchUser,
                     nullptr,
                     false,
                     {{"bad@example.test", false}, {kAlice, true}},
                     lines({"EHLO", "MAIL FROM:<sender@example.test>", "RCPT TO:<bad@example.test>", "RSET"}) +
                         kToAlice + lines({"QUIT", "<closed>"})},
        DialogueCase{"sender_refused",
                     {},
                     {{"MAIL FROM:<sender@example.test>", "553 5.7.1 Sender refused"}},
                     nullptr,
                     false,
                     {{kAlice, false}},
                     lines({"EHLO", "MAIL FROM:<sender@example.test>", "QUIT", "<closed>"})},
        DialogueCase{"data_refused",
                     {},
                     {{"DATA", "554 5.7.1 Not now"}},
                     nullptr,
                     false,
                     {{kAlice, false}},
                     lines({"EHLO", "MAIL FROM:<sender@example.test>", "RCPT TO:<alice@example.test>", "DATA", "RSET",
                            "QUIT", "<closed>"})},
        DialogueCase{"data_refused_then_another_message",
                     {},
                     {{"DATA", "554 5.7.1 Not now"}},
                     nullptr,
                     false,
                     {{kAlice, false}, {kAlice, false}},
                     lines({"EHLO", "MAIL FROM:<sender@example.test>", "RCPT TO:<alice@example.test>", "DATA", "RSET",
                            "MAIL FROM:<sender@example.test>", "RCPT TO:<alice@example.test>", "DATA", "RSET", "QUIT",
                            "<closed>"})}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
