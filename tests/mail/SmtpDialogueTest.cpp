// The order of the commands the SMTP client sends, line by line, against a
// scripted server in this program: what a real server accepts can still hide
// a command sent too early, twice or not at all.
#include "ScriptedSmtpPeer.h"
#include "SmtpTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <pwd.h>

#include <chrono>
#include <thread>
#include <unistd.h>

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
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace

// --- pipelined commands and BDAT -------------------------------------------

// One message sent, and what became of it.
struct Sent {
    const char* to;
    bool delivered;
    bool uncertain = false;
};

struct GroupCase {
    const char* name;
    QList<QByteArray> extensions;
    std::map<QByteArray, QByteArray> replies;
    std::map<QByteArray, int> hangUps;
    std::vector<Sent> messages; // one after the other on one client
    std::vector<std::string> groups; // the lines, those that came in one read joined by "|"
};

std::vector<std::string> groupsOf(const ScriptedSmtpPeer& peer)
{
    std::vector<std::string> groups;
    for (const QString& g : peer.groups())
        groups.push_back(g.toStdString());
    return groups;
}

class Groups : public ::testing::TestWithParam<GroupCase> { };

TEST_P(Groups, GoInOneWriteAndAreJudgedReplyByReply)
{
    const GroupCase& c = GetParam();
    SmtpPeerScript script;
    script.extensions = c.extensions;
    script.replies = c.replies;
    script.hangUps = c.hangUps;
    ScriptedSmtpPeer peer(script);
    int delivered = 0;
    {
        SmtpClient client;
        for (const Sent& sent : c.messages) {
            const SendEvents events = submitAndWait(client, prepare(peer.port(), QString::fromLatin1(sent.to)));
            EXPECT_EQ(events.result.delivered(), sent.delivered)
                << sent.to << ": " << events.result.description.toStdString();
            EXPECT_EQ(events.result.uncertain, sent.uncertain) << sent.to;
            delivered += events.result.delivered() ? 1 : 0;
        }
    }
    EXPECT_TRUE(QTest::qWaitFor([&peer] { return peer.commands().endsWith(QStringLiteral("<closed>")); }, 30000));
    EXPECT_EQ(groupsOf(peer), c.groups);
    const QList<QByteArray> taken = peer.messages();
    EXPECT_GE(taken.size(), delivered);
    for (const QByteArray& text : taken)
        EXPECT_TRUE(text.contains("\r\n\r\nBody")) << text.toStdString();
}

const char* const kMailAlice = "MAIL FROM:<sender@example.test>|RCPT TO:<alice@example.test>";
const QList<QByteArray> kPipelining{"PIPELINING"};
const QList<QByteArray> kChunking{"PIPELINING", "CHUNKING"};

std::string group(std::initializer_list<const char*> parts)
{
    std::string joined;
    for (const char* part : parts)
        joined += (joined.empty() ? "" : "|") + std::string(part);
    return joined;
}

INSTANTIATE_TEST_SUITE_P(
    Smtp, Groups,
    ::testing::Values(
        // MAIL, RCPT and DATA in one write; the text once DATA is answered.
        GroupCase{"pipelined",
                  kPipelining,
                  {},
                  {},
                  {{kAlice, true}, {kAlice, true}},
                  {"EHLO", group({kMailAlice, "DATA"}), "<message>", group({kMailAlice, "DATA"}), "<message>", "QUIT",
                   "<closed>"}},
        // The message goes with its commands: one round trip.
        GroupCase{"bdat_pipelined",
                  kChunking,
                  {},
                  {},
                  {{kAlice, true}, {kAlice, true}},
                  {"EHLO", group({kMailAlice, "BDAT LAST", "<message>"}), group({kMailAlice, "BDAT LAST", "<message>"}),
                   "QUIT", "<closed>"}},
        // Without PIPELINING each command waits for its reply; BDAT still carries the text.
        GroupCase{"bdat_alone",
                  {"CHUNKING"},
                  {},
                  {},
                  {{kAlice, true}},
                  {"EHLO", "MAIL FROM:<sender@example.test>", "RCPT TO:<alice@example.test>",
                   group({"BDAT LAST", "<message>"}), "QUIT", "<closed>"}},
        // The second of three recipients refused: the others still get the message.
        GroupCase{"second_recipient_refused",
                  kPipelining,
                  kNoSuchUser,
                  {},
                  {{"alice@example.test, bad@example.test, carol@example.test", true}},
                  {"EHLO", group({kMailAlice, "RCPT TO:<bad@example.test>", "RCPT TO:<carol@example.test>", "DATA"}),
                   "<message>", "QUIT", "<closed>"}},
        GroupCase{"second_recipient_refused_bdat",
                  kChunking,
                  kNoSuchUser,
                  {},
                  {{"alice@example.test, bad@example.test, carol@example.test", true}},
                  {"EHLO",
                   group({kMailAlice, "RCPT TO:<bad@example.test>", "RCPT TO:<carol@example.test>", "BDAT LAST",
                          "<message>"}),
                   "QUIT", "<closed>"}},
        // No recipient left: the server refuses DATA, no text goes, RSET ends the transaction.
        GroupCase{"every_recipient_refused",
                  kPipelining,
                  kNoSuchUser,
                  {},
                  {{"bad@example.test", false}, {kAlice, true}},
                  {"EHLO", group({"MAIL FROM:<sender@example.test>", "RCPT TO:<bad@example.test>", "DATA"}), "RSET",
                   group({kMailAlice, "DATA"}), "<message>", "QUIT", "<closed>"}},
        // With BDAT the text went along; the server took nothing.
        GroupCase{"every_recipient_refused_bdat",
                  kChunking,
                  kNoSuchUser,
                  {},
                  {{"bad@example.test", false}},
                  {"EHLO",
                   group({"MAIL FROM:<sender@example.test>", "RCPT TO:<bad@example.test>", "BDAT LAST", "<message>"}),
                   "RSET", "QUIT", "<closed>"}},
        // A refused sender: the replies to RCPT and DATA are read and nothing more is sent for it.
        GroupCase{"sender_refused",
                  kPipelining,
                  {{"MAIL FROM:<sender@example.test>", "553 5.7.1 Sender refused"}},
                  {},
                  {{kAlice, false}},
                  {"EHLO", group({kMailAlice, "DATA"}), "QUIT", "<closed>"}},
        // 421 in the middle of a group: the server hangs up; the next message starts anew.
        GroupCase{"closing_in_the_middle",
                  kPipelining,
                  {{"RCPT TO:<bad@example.test>", "421 4.3.2 Shutting down"}},
                  {},
                  {{"bad@example.test, alice@example.test", false}, {kAlice, true}},
                  {"EHLO", group({"MAIL FROM:<sender@example.test>", "RCPT TO:<bad@example.test>"}), "<closed>", "EHLO",
                   group({kMailAlice, "DATA"}), "<message>", "QUIT", "<closed>"}},
        // The line dropped before the message's end went: sent again on a new connection.
        GroupCase{"dropped_before_the_end",
                  kPipelining,
                  {},
                  {{"DATA", 1}},
                  {{kAlice, true}},
                  {"EHLO", group({kMailAlice, "DATA"}), "<closed>", "EHLO", group({kMailAlice, "DATA"}), "<message>",
                   "QUIT", "<closed>"}},
        // With BDAT the end goes with the commands: lost replies leave the message uncertain.
        GroupCase{"dropped_in_the_group_bdat",
                  kChunking,
                  {},
                  {{"RCPT TO:<alice@example.test>", 1}},
                  {{kAlice, false, true}, {kAlice, true}},
                  {"EHLO", kMailAlice, "<closed>", "EHLO", group({kMailAlice, "BDAT LAST", "<message>"}), "QUIT",
                   "<closed>"}},
        // The whole message went and no reply came: uncertain, never sent again.
        GroupCase{"dropped_after_the_end",
                  kPipelining,
                  {},
                  {{"<message>", 1}},
                  {{kAlice, false, true}, {kAlice, true}},
                  {"EHLO", group({kMailAlice, "DATA"}), "<message>", "<closed>", "EHLO", group({kMailAlice, "DATA"}),
                   "<message>", "QUIT", "<closed>"}},
        GroupCase{"dropped_after_the_end_bdat",
                  kChunking,
                  {},
                  {{"<message>", 1}},
                  {{kAlice, false, true}, {kAlice, true}},
                  {"EHLO", group({kMailAlice, "BDAT LAST", "<message>"}), "<closed>", "EHLO",
                   group({kMailAlice, "BDAT LAST", "<message>"}), "QUIT", "<closed>"}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The end of a message pipelined with BDAT leaves only when its hold lets
// it go and `going` said yes: held, the text goes ahead without its last
// bytes, which follow in a write of their own; refused, the server gets
// nothing more and takes nothing.
TEST(Groups, TheEndOfABdatMessageWaitsForItsHold)
{
    struct Case {
        const char* name;
        bool ready;
        bool wait;
        bool going;
        bool delivered;
        std::vector<std::string> groups;
    };
    const Case cases[] = {
        {"let go already", true, true, true, true, {group({kMailAlice, "BDAT LAST", "<message>"})}},
        {"held, then let go", false, true, true, true, {group({kMailAlice, "BDAT LAST"}), "<message>"}},
        {"held, then refused", false, false, true, false, {group({kMailAlice, "BDAT LAST"}), "<closed>"}},
        {"let go, not going", true, true, false, false, {"<closed>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpPeerScript script;
        script.extensions = kChunking;
        ScriptedSmtpPeer peer(script);
        std::atomic<int> waits{0}, goings{0};
        {
            SmtpClient client;
            MailRequest request = prepare(peer.port());
            request.beforeEnd.ready = [c] { return c.ready; };
            request.beforeEnd.wait = [&waits, c] {
                ++waits;
                // Long enough for the server to read the text before its end.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return c.wait;
            };
            request.beforeEnd.going = [&goings, c] {
                ++goings;
                return c.going;
            };
            const SendEvents events = submitAndWait(client, request);
            EXPECT_EQ(events.result.delivered(), c.delivered) << events.result.description.toStdString();
            EXPECT_FALSE(events.result.uncertain);
        }
        EXPECT_TRUE(QTest::qWaitFor([&peer] { return peer.commands().endsWith(QStringLiteral("<closed>")); }, 30000));
        EXPECT_EQ(waits.load(), c.ready ? 0 : 1);
        EXPECT_EQ(goings.load(), c.wait ? 1 : 0);
        EXPECT_EQ(peer.messages().size(), c.delivered ? 1 : 0);
        std::vector<std::string> groups = groupsOf(peer);
        groups.erase(groups.begin()); // EHLO
        if (c.delivered)
            groups.resize(groups.size() - 2); // QUIT and <closed>
        EXPECT_EQ(groups, c.groups);
    }
}

// A server that falls silent is given up on after its timeout, and not tried
// again: before the message's end went, the message was not sent; after, the
// server may have it.
TEST(Groups, AServerThatFallsSilentIsGivenUpOnInTime)
{
    struct Case {
        const char* name;
        QList<QByteArray> extensions;
        const char* silentAfter;
        bool uncertain;
        const char* description;
    };
    const Case cases[] = {
        {"at MAIL", {}, "MAIL FROM:<sender@example.test>", false, "No answer from"},
        {"at the end, pipelined", kPipelining, "<message>", true, "gave no answer after the whole message was sent"},
        {"at the end, with BDAT", kChunking, "<message>", true, "gave no answer after the whole message was sent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpPeerScript script;
        script.extensions = c.extensions;
        script.silentAfter = c.silentAfter;
        ScriptedSmtpPeer peer(script);
        {
            SmtpClient client;
            MailRequest request = prepare(peer.port());
            request.server.timeoutSeconds = 1;
            QElapsedTimer took;
            took.start();
            const SendEvents events = submitAndWait(client, request);
            EXPECT_LT(took.elapsed(), 5000);
            EXPECT_FALSE(events.result.delivered());
            EXPECT_EQ(events.result.uncertain, c.uncertain);
            EXPECT_TRUE(events.result.description.contains(QLatin1String(c.description)))
                << events.result.description.toStdString();
        }
        EXPECT_TRUE(QTest::qWaitFor([&peer] { return peer.commands().endsWith(QStringLiteral("<closed>")); }, 30000));
        EXPECT_EQ(peer.commands().count(QStringLiteral("EHLO")), 1);
    }
}

// Postfix's smtp-sink offers PIPELINING: a real server takes the pipelined
// messages, a line that starts with a dot as it was written.
TEST(Groups, ARealServerTakesPipelinedMessages)
{
    const QString sink = QStringLiteral("/usr/sbin/smtp-sink");
    if (!QFileInfo::exists(sink))
        GTEST_SKIP() << "smtp-sink is not installed";
    QTemporaryDir dir;
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const int port = probe.serverPort();
    probe.close();
    QProcess server;
    server.start(sink, {QStringLiteral("-u"), QString::fromLocal8Bit(getpwuid(geteuid())->pw_name),
                        QStringLiteral("-d"), dir.filePath(QStringLiteral("%H%M%S.")),
                        QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("10")});
    ASSERT_TRUE(QTest::qWaitFor(
        [port] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
            return socket.waitForConnected(100);
        },
        10000));
    const QStringList recipients{QStringLiteral("alice@example.test"),
                                 QStringLiteral("bob@example.test, carol@example.test"),
                                 QStringLiteral("dave@example.test")};
    {
        SmtpClient client;
        for (const QString& to : recipients) {
            MailRequest request = prepare(port, to);
            request.content.textBody = QStringLiteral(".a line that starts with a dot\nBody");
            const SendEvents events = submitAndWait(client, request);
            EXPECT_TRUE(events.delivered()) << events.result.description.toStdString();
        }
    }
    QStringList dumps;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            dumps = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
            return dumps.size() == recipients.size();
        },
        10000))
        << dumps.join(QLatin1Char(' ')).toStdString();
    int rcpts = 0;
    for (const QString& name : dumps) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        EXPECT_TRUE(text.contains("\n.a line that starts with a dot")) << text.toStdString();
        EXPECT_TRUE(text.contains("Body")) << text.toStdString();
        rcpts += static_cast<int>(text.count("X-Rcpt-Args: "));
    }
    EXPECT_EQ(rcpts, 4);
    server.kill();
    server.waitForFinished(5000);
}
