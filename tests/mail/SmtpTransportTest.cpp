// Submission: outcomes, secure transport, connection reuse, reopening a
// dropped connection, delivery to mail exchangers, and the event sequence.
#include <atomic>

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/nameser.h>
#include <unistd.h>

#include "SmtpTestSupport.h"
#include "mail/ServerCertificate.h"

using namespace sollerin::mail;
using namespace sollerin::testing;

namespace {

// One string in the "name:password" form serves both the server's --user option and login(). Tests
// below also write out its two halves, so they have to change together with it.
const char* const kUser = "mailer:s3cret";

// Port 0 lets the system pick a free port. Nothing reserves it after the return, so it is meant to
// be used at once, by a client that should find nobody listening.
int closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort(); // closed again when probe goes
}

// One row sets up the server, the recipient and the login, and names the three result fields the
// submission must end with.
struct OutcomeCase {
    const char* name;
    QStringList serverArguments;
    const char* to;
    const char* user; // "name:password" or empty
    SmtpOutcome outcome;
    SmtpStage stage;
    // The code of the reply that decided the outcome, also for a delivery (250). With 0 the check
    // that the description quotes the code is left out.
    int replyCode;
};

// Without this googletest would show the bytes of the struct in place of the row's name.
void PrintTo(const OutcomeCase& c, std::ostream* os)
{
    *os << c.name;
}

class Outcomes : public ::testing::TestWithParam<OutcomeCase> { };

// Each row gets a server and a client of its own, so neither a kept connection nor a scripted
// reply carries over from the row before.
TEST_P(Outcomes, AreClassifiedWithTheServerReply)
{
    const OutcomeCase& c = GetParam();
    TestServer server(c.serverArguments);
    SmtpClient client;
    MailRequest request = prepare(server.port(), QString::fromLatin1(c.to));
    const QString user = QString::fromLatin1(c.user);
    // Rows with an empty user leave the name and password of the request unset.
    if (!user.isEmpty())
        login(request, user);
    const SendEvents events = submitAndWait(client, request);
    const SmtpResult& result = events.result;
    EXPECT_EQ(events.finishedCount(), 1);
    EXPECT_EQ(result.outcome, c.outcome) << result.description.toStdString();
    EXPECT_EQ(result.stage, c.stage) << result.description.toStdString();
    EXPECT_EQ(result.replyCode, c.replyCode) << result.description.toStdString();
    // Also covers the count of signals, because delivered() asks for exactly one finished()
    // besides the outcome.
    EXPECT_EQ(events.delivered(), c.outcome == SmtpOutcome::Delivered);
    if (!events.delivered()) {
        EXPECT_FALSE(result.description.isEmpty());
        // The operator has to see the server's code in the text: the row with 550 for an unknown
        // recipient needs "550" somewhere in its description.
        if (c.replyCode) {
            EXPECT_TRUE(result.description.contains(QString::number(c.replyCode))) << result.description.toStdString();
        }
    }
    // The password never shows in what the operator sees.
    EXPECT_FALSE(result.description.contains(QStringLiteral("s3cret")));
}

// The class of the code alone does not decide the outcome; the stage counts too. 550 at RCPT and
// 554 at the end of the data give RecipientRefused, but 550 at MAIL and 535 at the login give
// NotDelivered, since they say nothing about this recipient or message. Replies for now, 451 and
// 452 here, give NotDelivered at either stage.
INSTANTIATE_TEST_SUITE_P(
    Cases, Outcomes,
    ::testing::Values(
        OutcomeCase{"Delivered", {}, "alice@example.test", "", SmtpOutcome::Delivered, SmtpStage::Done, 250},
        OutcomeCase{"DeliveredWithLogin",
                    {QStringLiteral("--user"), QLatin1String(kUser)},
                    "alice@example.test",
                    kUser,
                    SmtpOutcome::Delivered,
                    SmtpStage::Done,
                    250},
        OutcomeCase{"RecipientUnknown",
                    {QStringLiteral("--rcpt-reply"), QStringLiteral("bad@example.test=550 5.1.1 No such user")},
                    "bad@example.test",
                    "",
                    SmtpOutcome::RecipientRefused,
                    SmtpStage::RcptTo,
                    550},
        OutcomeCase{"RecipientLater",
                    {QStringLiteral("--rcpt-reply"), QStringLiteral("busy@example.test=451 4.2.0 Try later")},
                    "busy@example.test",
                    "",
                    SmtpOutcome::NotDelivered,
                    SmtpStage::RcptTo,
                    451},
        OutcomeCase{"MessageRejected",
                    {QStringLiteral("--data-reply"), QStringLiteral("554 5.7.1 Spam")},
                    "alice@example.test",
                    "",
                    SmtpOutcome::RecipientRefused,
                    SmtpStage::EndOfData,
                    554},
        OutcomeCase{"MessageLater",
                    {QStringLiteral("--data-reply"), QStringLiteral("452 4.3.1 Disk full")},
                    "alice@example.test",
                    "",
                    SmtpOutcome::NotDelivered,
                    SmtpStage::EndOfData,
                    452},
        OutcomeCase{"SenderRefused",
                    {QStringLiteral("--mail-reply"), QStringLiteral("550 5.7.1 Sender blocked")},
                    "alice@example.test",
                    "",
                    SmtpOutcome::NotDelivered,
                    SmtpStage::MailFrom,
                    550},
        OutcomeCase{"LoginRefused",
                    {QStringLiteral("--user"), QLatin1String(kUser)},
                    "alice@example.test",
                    "mailer:wrong",
                    SmtpOutcome::NotDelivered,
                    SmtpStage::Login,
                    535}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(SmtpOutcomes, OneRefusedRecipientDoesNotStopTheOthers)
{
    // The scripted reply is tied to one address, so the other recipient of the same message is
    // accepted.
    TestServer server({QStringLiteral("--rcpt-reply"), QStringLiteral("bad@example.test=550 5.1.1 No such user")});
    SmtpClient client;
    const SendEvents events =
        submitAndWait(client, prepare(server.port(), QStringLiteral("alice@example.test, bad@example.test")));
    EXPECT_TRUE(events.delivered());
    // Delivered here means that at least one recipient was accepted, so a caller has to look at
    // this list to learn who was left out.
    EXPECT_EQ(events.result.refusedRecipients.size(), 1);
    EXPECT_EQ(server.envelope(1).value(QStringLiteral("to")).toArray().size(), 1);
}

TEST(SmtpOutcomes, NoServerListeningIsAConnectionFailure)
{
    SmtpClient client;
    const SendEvents events = submitAndWait(client, prepare(closedPort()));
    // No "connected" may come before it: that signal stands for a server that was reached.
    EXPECT_EQ(events.names, QStringList{QStringLiteral("finished")});
    EXPECT_EQ(events.result.outcome, SmtpOutcome::NotDelivered);
    EXPECT_EQ(events.result.stage, SmtpStage::Connect);
    // Zero because no server said anything.
    EXPECT_EQ(events.result.replyCode, 0);
}

TEST(SmtpEvents, ConnectedThenSendingThenFinished)
{
    TestServer server;
    SmtpClient client;
    const SendEvents events = submitAndWait(client, prepare(server.port()));
    // An ASSERT, because at(1) below needs the entries to exist.
    ASSERT_GE(events.names.size(), 3);
    EXPECT_EQ(events.names.first(), QStringLiteral("connected"));
    EXPECT_EQ(events.names.at(1), QStringLiteral("sending")); // 0 of total when the data starts
    EXPECT_EQ(events.names.last(), QStringLiteral("finished"));
    EXPECT_EQ(events.finishedCount(), 1);
    EXPECT_TRUE(events.result.delivered()) << events.result.description.toStdString();
    // Equality alone would also hold for two untouched values of -1, so the check that the total
    // is above 0 belongs with it.
    EXPECT_EQ(events.lastSent, events.lastTotal);
    EXPECT_GT(events.lastTotal, 0);
}

// --- secure transport and credentials -----------------------------------

TEST(SmtpSecurity, StartTlsVerifiedAgainstTheExtraAuthority)
{
    const TestCertificates& certs = TestCertificates::get();
    TestServer server({QStringLiteral("--mode"), QStringLiteral("starttls"), QStringLiteral("--cert"),
                       certs.path("server.pem"), QStringLiteral("--key"), certs.path("server.key"),
                       QStringLiteral("--user"), QLatin1String(kUser)});
    SmtpClient client;
    MailRequest request = prepare(server.port());
    // Without TLS support both submissions would fail for a reason other than the certificate, so
    // the test stops here.
    ASSERT_TRUE(tlsAvailable());
    request.server.requireTls = true;
    login(request, QLatin1String(kUser));
    // The server is on loopback, where a password may go in clear by default. With that turned
    // off, a successful login shows that it went over TLS.
    request.server.clearCredentialsToLoopback = false;

    // Without the authority the server's certificate is not trusted.
    SendEvents events = submitAndWait(client, request);
    EXPECT_FALSE(events.delivered());
    EXPECT_EQ(events.result.stage, SmtpStage::Tls) << events.result.description.toStdString();
    // The login must come after the certificate check: a server that is not trusted gets no
    // password.
    EXPECT_EQ(server.count(QStringLiteral("auth")), 0);

    // Nothing but the authority file changes, on the same client and server, so the delivery is
    // due to it and new settings must take effect at the next submission.
    request.server.extraCaFile = certs.path("ca.pem");
    events = submitAndWait(client, request);
    ASSERT_TRUE(events.delivered()) << events.result.description.toStdString();
    // The first attempt ended before any message was taken, so this one is number 1.
    EXPECT_TRUE(server.envelope(1).value(QStringLiteral("tls")).toBool());
    EXPECT_EQ(server.envelope(1).value(QStringLiteral("login")).toString(), QStringLiteral("mailer"));
}

// A file of extra authorities that cannot be used is named with what is
// wrong with it, before anything is sent; one damaged after a good send is
// noticed at the next message.
TEST(SmtpSecurity, AnUnusableAuthorityFileIsNamedWithItsFault)
{
    const TestCertificates& certs = TestCertificates::get();
    TestServer server({QStringLiteral("--mode"), QStringLiteral("starttls"), QStringLiteral("--cert"),
                       certs.path("server.pem"), QStringLiteral("--key"), certs.path("server.key")});
    QTemporaryDir dir;
    // Returns the full path. The file is closed when the lambda ends, so the bytes are on disk by
    // then, and writing to the same name again replaces the content.
    const auto write = [&dir](const char* name, const QByteArray& bytes) {
        QFile file(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    QFile pem(certs.path("ca.pem"));
    ASSERT_TRUE(pem.open(QIODevice::ReadOnly));
    const QByteArray pemBytes = pem.readAll();
    // The same certificate in binary (DER) form: the base64 text between the markers, decoded.
    const QByteArray begin = "-----BEGIN CERTIFICATE-----";
    // Starts just behind the first marker and reaches up to the end marker; the line breaks in
    // between do not matter, as fromBase64() skips characters outside its alphabet by default.
    const qsizetype body = pemBytes.indexOf(begin) + begin.size();
    const QByteArray der = QByteArray::fromBase64(pemBytes.mid(body, pemBytes.indexOf("-----END") - body));
    // Makes sure that a real certificate came out of the decoding. Otherwise ca.der would be a
    // near-empty file and repeat the case of empty.pem.
    ASSERT_GT(der.size(), 500);
    const QString unreadable = write("unreadable.pem", pemBytes);
    // Leaves the owner the right to write but not to read, so the file exists and has good content
    // but cannot be opened for reading.
    ASSERT_TRUE(QFile::setPermissions(unreadable, QFileDevice::WriteOwner));

    struct Case {
        QString path;
        const char* fault;
    };
    // Each path is paired with the words the operator must see. The last three are readable files
    // and share one message: empty, plain text, and a proper certificate in the wrong encoding.
    std::vector<Case> cases = {
        {dir.filePath(QStringLiteral("missing.pem")), "does not exist"},
        {dir.path(), "is a folder"},
        {write("empty.pem", {}), "holds no certificate in PEM form"},
        {write("notes.pem", "just some words\n"), "holds no certificate in PEM form"},
        {write("ca.der", der), "holds no certificate in PEM form"},
    };
    if (geteuid() != 0) // root reads every file
        cases.push_back({unreadable, "cannot be read"});
    else // so the test is run again without root
        RecordProperty("unprivileged", "root reads every file: the unreadable file is left out");
    SmtpClient client;
    // One client takes all the cases in turn, so a fault found in one file must not stick to the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        MailRequest request = prepare(server.port());
        request.server.requireTls = true;
        request.server.extraCaFile = c.path;
        const SendEvents events = submitAndWait(client, request);
        EXPECT_FALSE(events.delivered());
        EXPECT_TRUE(events.result.description.contains(c.path)) << events.result.description.toStdString();
        EXPECT_TRUE(events.result.description.contains(QLatin1String(c.fault)))
            << events.result.description.toStdString();
    }
    // The server was listening all the time, so a count of 0 shows that the file is checked before
    // a connection is opened.
    EXPECT_EQ(server.count(QStringLiteral("connect")), 0);

    const QString ca = write("ca.pem", pemBytes);
    MailRequest request = prepare(server.port());
    request.server.requireTls = true;
    request.server.extraCaFile = ca;
    ASSERT_TRUE(submitAndWait(client, request).delivered());
    // The path stays the same and half the text is gone, with it the end marker of the
    // certificate. A client that remembered the file by its name, or relied on the connection
    // still open from the send before, would deliver here.
    write("ca.pem", pemBytes.left(pemBytes.size() / 2)); // cut short on disk
    const SendEvents damaged = submitAndWait(client, request);
    EXPECT_FALSE(damaged.delivered());
    EXPECT_TRUE(damaged.result.description.contains(ca + QStringLiteral(" holds no certificate in PEM form")))
        << damaged.result.description.toStdString();
    // Just the good send in the middle got as far as MAIL.
    EXPECT_EQ(server.count(QStringLiteral("mail")), 1);
}

TEST(SmtpSecurity, RequiredTlsRefusesAServerWithoutIt)
{
    TestServer server;
    SmtpClient client;
    MailRequest request = prepare(server.port());
    ASSERT_TRUE(tlsAvailable());
    // The server was started without a certificate and offers no STARTTLS, so the client has to
    // give up at the TLS stage and not go on in clear.
    request.server.requireTls = true;
    const SendEvents events = submitAndWait(client, request);
    EXPECT_FALSE(events.delivered());
    EXPECT_EQ(events.result.stage, SmtpStage::Tls);
    // Neither sender nor recipient may be given away on the unencrypted connection.
    EXPECT_EQ(server.count(QStringLiteral("mail")), 0);
}

TEST(SmtpSecurity, CredentialsAreNeverSentInClearExceptToLoopback)
{
    TestServer server({QStringLiteral("--user"), QLatin1String(kUser)});
    SmtpClient client;
    MailRequest request = prepare(server.port());
    login(request, QLatin1String(kUser));
    request.server.clearCredentialsToLoopback = false; // as if the server were elsewhere
    const SendEvents refused = submitAndWait(client, request);
    EXPECT_FALSE(refused.delivered());
    // The wording is part of the check, because a refusal for another reason would also leave the
    // message undelivered.
    EXPECT_TRUE(refused.result.description.contains(QStringLiteral("not sent unencrypted")))
        << refused.result.description.toStdString();
    EXPECT_EQ(server.count(QStringLiteral("auth")), 0);
    // The client does not fall back to sending without a login either.
    EXPECT_EQ(server.count(QStringLiteral("mail")), 0);

    // The flag is the one thing that changes, so the delivery now shows that it alone caused the
    // refusal above.
    request.server.clearCredentialsToLoopback = true;
    const SendEvents sent = submitAndWait(client, request);
    EXPECT_TRUE(sent.delivered()) << sent.result.description.toStdString();
    EXPECT_EQ(server.count(QStringLiteral("auth")), 1);
}

TEST(SmtpSecurity, ImplicitTlsTransport)
{
    EXPECT_TRUE(usesImplicitTls(465));
    EXPECT_FALSE(usesImplicitTls(587));
    EXPECT_FALSE(usesImplicitTls(25));
    const TestCertificates& certs = TestCertificates::get();
    TestServer server({QStringLiteral("--mode"), QStringLiteral("tls"), QStringLiteral("--cert"),
                       certs.path("server.pem"), QStringLiteral("--key"), certs.path("server.key"),
                       QStringLiteral("--user"), QLatin1String(kUser)});
    // Uses the transport directly, as SmtpClient sets implicitTls from the port: the test server
    // listens on a free port and not on 465, so the flag set below would be cleared on the way.
    auto transport = makeSmtpTransport();
    SmtpServer settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = server.port();
    settings.implicitTls = true;
    settings.extraCaFile = certs.path("ca.pem");
    settings.userName = QStringLiteral("mailer");
    settings.password = QStringLiteral("s3cret");
    settings.clearCredentialsToLoopback = false;
    // The envelope is the sender followed by the recipients. The empty last argument stands for no
    // progress callbacks, which the transport has to accept.
    const SmtpResult result =
        transport->submit(settings, {QStringLiteral("a@example.test"), {QStringLiteral("b@example.test")}},
                          QByteArray("Subject: x\r\n\r\nbody\r\n"), {});
    EXPECT_TRUE(result.delivered()) << result.description.toStdString();
    EXPECT_TRUE(server.envelope(1).value(QStringLiteral("tls")).toBool());
}

// A name that a URL would read as a path or fragment after a public address
// ("...1/.localhost") looks like loopback to a text check: it is refused
// before anything is sent, the password above all.
TEST(SmtpSecurity, AServerNameThatIsNotOneIsRefusedBeforeConnecting)
{
    TestServer server({QStringLiteral("--user"), QLatin1String(kUser)});
    SmtpClient client;
    // Both names point to the listening server if they are cut at the "/" or "#", so a client that
    // read them as a URL would connect and show up in the count below.
    for (const char* trick : {"127.0.0.1/.localhost", "127.0.0.1#.localhost"}) {
        MailRequest request = prepare(server.port());
        login(request, QLatin1String(kUser));
        request.server.host = QString::fromLatin1(trick);
        const SendEvents events = submitAndWait(client, request);
        EXPECT_FALSE(events.delivered()) << trick;
        EXPECT_TRUE(events.result.description.contains(QStringLiteral("is not a server name")))
            << events.result.description.toStdString();
    }
    EXPECT_EQ(server.count(QStringLiteral("connect")), 0);
}

// --- connection lifetime --------------------------------------------------

TEST(SmtpConnection, OneConnectionServesAWholeRun)
{
    TestServer server({QStringLiteral("--user"), QLatin1String(kUser)});
    SmtpClient client;
    for (int i = 0; i < 3; ++i) {
        MailRequest request = prepare(server.port(), QStringLiteral("r%1@example.test").arg(i));
        login(request, QLatin1String(kUser));
        const SendEvents events = submitAndWait(client, request);
        ASSERT_TRUE(events.delivered()) << events.result.description.toStdString();
    }
    // Three messages, one connection, one login: name and password are sent when the connection is
    // opened and not again for each message.
    EXPECT_EQ(server.count(QStringLiteral("connect")), 1);
    EXPECT_EQ(server.count(QStringLiteral("auth")), 1);
    EXPECT_EQ(server.count(QStringLiteral("data")), 3);

    // Other credentials: a connection of their own.
    MailRequest other = prepare(server.port());
    login(other, QStringLiteral("mailer:wrong"));
    // The wrong password has to fail even though a logged-in connection to the same server is
    // open. Reusing that one would deliver the message under another login.
    EXPECT_FALSE(submitAndWait(client, other).delivered());
    EXPECT_EQ(server.count(QStringLiteral("connect")), 2);
}

TEST(SmtpConnection, ADroppedConnectionIsReopenedOnce)
{
    // The server closes the connection at the second MAIL it sees, counted over all connections.
    TestServer server({QStringLiteral("--drop-at-mail"), QStringLiteral("2")});
    SmtpClient client;
    for (int i = 0; i < 3; ++i) {
        const SendEvents events = submitAndWait(client, prepare(server.port()));
        ASSERT_TRUE(events.delivered()) << i << events.result.description.toStdString();
    }
    // Message 1 goes over the first connection. Message 2 loses it at MAIL and is sent again over
    // a second one, which message 3 then shares: 2 connections, 3 messages. The retry is hidden
    // from the caller, who sees each message delivered.
    EXPECT_EQ(server.count(QStringLiteral("connect")), 2);
    EXPECT_EQ(server.count(QStringLiteral("data")), 3);
}

TEST(SmtpConnection, ASecondDropMeansNotDelivered)
{
    // Drops at the second and the third MAIL, so the retry on the new connection is cut off as
    // well.
    TestServer server(
        {QStringLiteral("--drop-at-mail"), QStringLiteral("2"), QStringLiteral("--drop-at-mail"), QStringLiteral("3")});
    SmtpClient client;
    ASSERT_TRUE(submitAndWait(client, prepare(server.port())).delivered());
    const SendEvents events = submitAndWait(client, prepare(server.port()));
    EXPECT_FALSE(events.delivered());
    EXPECT_EQ(events.result.outcome, SmtpOutcome::NotDelivered);
    // MAIL number 1 belongs to the message delivered before; 2 and 3 are the two tries of this
    // one. A client that kept retrying would reach 4.
    EXPECT_EQ(server.count(QStringLiteral("mail")), 3); // the first try and one reopen, no more
    // Giving up on one message must not leave the client stuck: the fourth MAIL is answered as
    // usual.
    EXPECT_TRUE(submitAndWait(client, prepare(server.port())).delivered());
}

// The server took the whole message, then the connection went: it may have
// kept it, so the message is not sent again on a new connection.
TEST(SmtpConnection, ALostReplyAfterTheWholeMessageIsUncertainAndNotRetried)
{
    // The drop comes after the text of the second message was taken and before its reply. After a
    // drop at MAIL a retry is right, because the server has no text yet; here it could deliver the
    // message twice.
    TestServer server({QStringLiteral("--drop-after-data"), QStringLiteral("2")});
    SmtpClient client;
    ASSERT_TRUE(submitAndWait(client, prepare(server.port())).delivered());
    const SendEvents events = submitAndWait(client, prepare(server.port()));
    EXPECT_EQ(events.result.outcome, SmtpOutcome::NotDelivered);
    // NotDelivered alone would invite the caller to send again; this flag says that the message
    // may have arrived.
    EXPECT_TRUE(events.result.uncertain) << events.result.description.toStdString();
    EXPECT_EQ(server.count(QStringLiteral("data")), 2) << "the message was sent a second time";
    // The next message goes on a new connection.
    const SendEvents next = submitAndWait(client, prepare(server.port()));
    // The doubt belongs to the one message, so the flag must be clear again in the next result.
    EXPECT_TRUE(next.delivered());
    EXPECT_FALSE(next.result.uncertain);
    EXPECT_EQ(server.count(QStringLiteral("data")), 3);
}

// The message's end waits for its hold: a "no" means the server never takes
// it; a hold let go already is not waited for.
TEST(SmtpConnection, TheEndOfAMessageWaitsForItsHold)
{
    TestServer server;
    SmtpClient client;
    struct Case {
        bool ready; // let go before the text is sent
        bool answer; // what waiting says
        bool delivered;
        int waited;
    };
    // Row 1 is not let go beforehand and waiting says yes: delivered after one wait. Row 2 waits
    // once and is told no: not delivered. Row 3 is let go already, so its "no" is not asked for
    // and the message goes out with 0 waits.
    for (const Case c : {Case{false, true, true, 1}, Case{false, false, false, 1}, Case{true, false, true, 0}}) {
        MailRequest request = prepare(server.port());
        // Atomic because the hold may be asked on the client's worker thread while the test thread
        // runs its event loop.
        std::atomic<int> waited{0};
        request.beforeEnd.ready = [c] { return c.ready; };
        request.beforeEnd.wait = [&waited, c] {
            ++waited;
            return c.answer;
        };
        // The same server takes all the rows, so its count goes on growing and the difference is
        // what belongs to this row.
        const int before = server.count(QStringLiteral("data"));
        const SendEvents events = submitAndWait(client, request);
        EXPECT_EQ(waited.load(), c.waited);
        EXPECT_EQ(events.delivered(), c.delivered) << events.result.description.toStdString();
        // A message held back here is known not to have arrived, unlike one whose reply was lost
        // after its end.
        EXPECT_FALSE(events.result.uncertain);
        // The server logs "data" for a message it got to the end, so a held-back one adds nothing
        // although its text may have been on the way.
        EXPECT_EQ(server.count(QStringLiteral("data")) - before, c.delivered ? 1 : 0);
    }
    EXPECT_TRUE(submitAndWait(client, prepare(server.port())).delivered())
        << "the client went on after a held-back end";
}

// --- delivery without a server: mail exchangers -------------------------

TEST(SmtpDirect, EachDomainGoesToItsExchangers)
{
    TestServer first;
    TestServer second;
    const int unreachable = closedPort();
    SmtpClient client;
    QStringList asked;
    // Takes the place of the look-up of mail exchangers, so the test needs no name server and can
    // give each exchanger a port of its own.
    client.setMxResolver([&](const QString& domain) {
        asked << domain;
        // The first exchanger has nobody listening, so delivery depends on the client going on to
        // the second in the list.
        if (domain == QLatin1String("one.test"))
            return std::vector<MailExchanger>{{QStringLiteral("127.0.0.1"), unreachable},
                                              {QStringLiteral("127.0.0.1"), first.port()}};
        if (domain == QLatin1String("two.test"))
            return std::vector<MailExchanger>{{QStringLiteral("127.0.0.1"), second.port()}};
        // An empty list stands for a domain without exchangers, which must end in a failure for
        // its recipients.
        return std::vector<MailExchanger>{};
    });
    // Three recipients in two domains: "one.test" and "One.test" have to be treated as one,
    // because domain names ignore case.
    MailRequest request = prepare(25, QStringLiteral("a@one.test, b@two.test, c@One.test"));
    // Without a host the client delivers to the exchangers of each domain. The ports then come
    // from the resolver and not from the 25 above.
    request.server.host.clear();
    const SendEvents delivered = submitAndWait(client, request);
    ASSERT_TRUE(delivered.delivered()) << delivered.result.description.toStdString();
    // Both recipients of the first domain arrive in one envelope, so the message is sent once per
    // domain and not once per address.
    EXPECT_EQ(first.envelope(1).value(QStringLiteral("to")).toArray().size(), 2);
    EXPECT_EQ(second.envelope(1).value(QStringLiteral("to")).toArray().size(), 1);

    request = prepare(25, QStringLiteral("x@nowhere.test"));
    request.server.host.clear();
    const SendEvents events = submitAndWait(client, request);
    EXPECT_FALSE(events.delivered());
    // The domain has to be named, as a message may go to several and the operator must know which
    // one failed.
    EXPECT_TRUE(events.result.description.contains(QStringLiteral("nowhere.test")));
    EXPECT_TRUE(asked.contains(QStringLiteral("nowhere.test")));
}

// --- the state machine against a scripted transport ----------------------

class ScriptedTransport : public SmtpTransport {
public:
    // Plays back the given results in order. The list must hold at least one, since submit()
    // computes its last index. The log and the server list stay the caller's and have to outlive
    // the client that owns this transport; the tests declare them before it for that reason.
    explicit ScriptedTransport(std::vector<SmtpResult> results, QStringList* log,
                               std::vector<SmtpServer>* servers = nullptr)
        : results_(std::move(results)), log_(log), servers_(servers)
    { }
    SmtpResult submit(const SmtpServer& server, const SmtpEnvelope& envelope, const QByteArray& message,
                      const SmtpProgress& progress) override
    {
        // One entry per call, the host and then the recipients joined by commas, so a test can
        // compare the whole course of calls with a list of strings.
        log_->append(server.host + QLatin1Char(' ') + envelope.recipients.join(QLatin1Char(',')));
        if (servers_)
            servers_->push_back(server);
        // Either callback may be empty, and calling an empty std::function throws.
        if (progress.connected)
            progress.connected();
        if (progress.sending)
            progress.sending(0, message.size());
        // Past the end the last result is repeated: with three results, five calls get numbers 0,
        // 1, 2, 2 and 2. A test with one result can so send as many messages as it likes.
        SmtpResult result = results_.at(std::min(next_++, results_.size() - 1));
        // The step with everything sent is left out for a failure, as for a message that was not
        // handed over.
        if (result.delivered() && progress.sending)
            progress.sending(message.size(), message.size());
        return result;
    }
    // Writes a word that submit() cannot produce, as its entries hold a space, so a closing can be
    // told from a submission.
    void closeConnection() override { log_->append(QStringLiteral("close")); }

private:
    std::vector<SmtpResult> results_;
    size_t next_ = 0;
    QStringList* log_;
    std::vector<SmtpServer>* servers_;
};

TEST(SmtpStateMachine, ExactlyOneEndEventPerSendInOrder)
{
    SmtpResult ok;
    ok.outcome = SmtpOutcome::Delivered;
    ok.stage = SmtpStage::Done;
    SmtpResult refused;
    refused.outcome = SmtpOutcome::RecipientRefused;
    refused.stage = SmtpStage::RcptTo;
    refused.replyCode = 550;
    refused.description = QStringLiteral("Recipient refused: 550 no such user");
    QStringList log;
    // The refusal sits between two deliveries, which shows that a failure ends its own submission
    // and leaves the client ready for the next.
    SmtpClient client(std::make_unique<ScriptedTransport>(std::vector<SmtpResult>{ok, refused, ok}, &log));
    // Back-to-back submissions keep the connection; a second without work closes it.
    client.setIdleCloseSeconds(1);

    MailRequest request = prepare(25);
    request.server.host = QStringLiteral("smtp.example.test");
    SendEvents events = submitAndWait(client, request);
    // Progress steps that come together arrive as the latest one: at least one,
    // the last with the whole message handed over.
    ASSERT_GE(events.names.size(), 3);
    EXPECT_EQ(events.names.first(), QStringLiteral("connected"));
    EXPECT_EQ(events.names.last(), QStringLiteral("finished"));
    // Leaves out the first and the last entry, checked above, so whatever lies between has to be
    // progress.
    for (qsizetype i = 1; i + 1 < events.names.size(); ++i)
        EXPECT_EQ(events.names[i], QStringLiteral("sending"));
    EXPECT_EQ(events.lastSent, events.lastTotal);
    EXPECT_TRUE(events.result.delivered());
    events = submitAndWait(client, request);
    EXPECT_EQ(events.names.last(), QStringLiteral("finished"));
    EXPECT_EQ(events.finishedCount(), 1);
    EXPECT_FALSE(events.delivered());
    // The result of the transport has to reach the caller unchanged: code, text and outcome are
    // compared with what was scripted.
    EXPECT_EQ(events.result.replyCode, 550);
    EXPECT_EQ(events.result.description, refused.description);
    EXPECT_EQ(events.result.outcome, SmtpOutcome::RecipientRefused);

    // The same request with other recipients keeps the rest of the message.
    request.content.to = recipientList(QStringLiteral("next@example.test"));
    EXPECT_TRUE(submitAndWait(client, request).delivered());
    // The first three entries are submissions, so no "close" came between messages sent back to
    // back.
    EXPECT_EQ(log.mid(0, 3), (QStringList{QStringLiteral("smtp.example.test alice@example.test"),
                                          QStringLiteral("smtp.example.test alice@example.test"),
                                          QStringLiteral("smtp.example.test next@example.test")}));
    // An idle connection is closed after the run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.last() == QLatin1String("close"); }, 5000));
}

// An empty request holds the defaults, and it cannot be built: no sender, no recipient.
TEST(SmtpStateMachine, AnEmptyRequestHoldsTheDefaults)
{
    const MailRequest blank;
    EXPECT_EQ(blank.content.charset, QStringLiteral("utf-8"));
    EXPECT_EQ(blank.server.host, QString());
    EXPECT_EQ(blank.server.port, 25);
    EXPECT_FALSE(blank.server.requireTls);
    EXPECT_TRUE(blank.server.clearCredentialsToLoopback);
    EXPECT_EQ(blank.server.timeoutSeconds, 60);
    EXPECT_TRUE(blank.security.signer.isNull());
    EXPECT_EQ(blank.security.recipients.count(), 0);
    // Building fails on its own, which is what the submission below has to report.
    EXPECT_FALSE(buildRequestMessage(blank).ok());

    QStringList log;
    // The scripted result is there because the transport needs one; it must not be used.
    SmtpClient client(std::make_unique<ScriptedTransport>(std::vector<SmtpResult>{SmtpResult{}}, &log));
    const SendEvents events = submitAndWait(client, blank);
    EXPECT_FALSE(events.delivered());
    // Even a request that cannot be built ends with finished(), so a caller may wait for that
    // signal in every case.
    EXPECT_EQ(events.names, QStringList{QStringLiteral("finished")});
    EXPECT_TRUE(log.isEmpty()) << log.join(QLatin1Char('|')).toStdString(); // no server was asked
}

// Whether TLS starts with the first byte follows the port, whatever the request said.
TEST(SmtpStateMachine, ImplicitTlsFollowsThePort)
{
    struct PortCase {
        int port;
        bool requested;
        bool used;
    };
    SmtpResult ok;
    ok.outcome = SmtpOutcome::Delivered;
    ok.stage = SmtpStage::Done;
    QStringList log;
    std::vector<SmtpServer> servers;
    // The single result is repeated for all the rows, and the settings that reach the transport
    // are collected in servers.
    SmtpClient client(std::make_unique<ScriptedTransport>(std::vector<SmtpResult>{ok}, &log, &servers));
    // In rows 1 and 3 the request contradicts the port: 465 turns the flag on though false was
    // asked for, and 587 turns it off though true was asked for. The security setting keeps its
    // default here; a chosen one goes before the port.
    const PortCase cases[] = {{465, false, true}, {465, true, true}, {587, true, false}, {25, false, false}};
    for (const PortCase& c : cases) {
        MailRequest request = prepare(c.port);
        request.server.implicitTls = c.requested;
        ASSERT_TRUE(submitAndWait(client, request).delivered()) << c.port;
    }
    // An ASSERT, since the loop uses one index for both lists and needs them to be of equal
    // length.
    ASSERT_EQ(servers.size(), std::size(cases));
    for (size_t i = 0; i < servers.size(); ++i) {
        EXPECT_EQ(servers[i].port, cases[i].port);
        EXPECT_EQ(servers[i].implicitTls, cases[i].used) << cases[i].port;
    }
}

// A server with a certificate of its own is refused, with the certificate
// handed back for the operator to inspect; trusted by its fingerprint it is
// accepted, and then only that certificate is: another one with the same
// name, or even one a trusted authority issued, is refused.
TEST(SmtpSecurity, ACertificateOfItsOwnIsTrustedByItsFingerprintAndNoOther)
{
    // Two certificates with the same names and different keys. The first belongs to the server,
    // the second to an impostor further down.
    const SelfSigned self;
    const QByteArray der = self.der(1);
    ASSERT_FALSE(der.isEmpty());
    TestServer server(tlsServer("starttls", self.pem(1), self.key(1)));
    SmtpClient client;
    MailRequest request = prepare(server.port());
    request.server.security = SmtpSecurity::StartTls;
    request.server.requireTls = true;

    SendEvents events = submitAndWait(client, request);
    EXPECT_FALSE(events.delivered());
    EXPECT_EQ(events.result.stage, SmtpStage::Tls) << events.result.description.toStdString();
    // The exact bytes the server showed, so the fingerprint the operator confirms is that of this
    // certificate.
    EXPECT_EQ(events.result.serverCertificate, der);
    // No fingerprint is trusted yet, so there is nothing the certificate could differ from; it is
    // merely unknown.
    EXPECT_FALSE(events.result.certificateMismatch);
    const CertificateSummary shown = summarizeCertificate(events.result.serverCertificate);
    EXPECT_TRUE(shown.valid);
    EXPECT_TRUE(shown.subject.contains(QStringLiteral("CN=127.0.0.1"))) << shown.subject.toStdString();
    // Equal names are the mark of a certificate that was signed with its own key.
    EXPECT_EQ(shown.subject, shown.issuer);
    EXPECT_TRUE(shown.notAfter.endsWith(QStringLiteral(" UTC"))) << shown.notAfter.toStdString();
    // A SHA-256 has 32 bytes, each shown as two digits, with one separator between neighbours: 32
    // * 3 - 1 = 95 characters.
    EXPECT_EQ(fingerprintText(shown.sha256).size(), 32 * 3 - 1);
    EXPECT_EQ(server.count(QStringLiteral("mail")), 0);

    // Trust is given with the value taken from the refusal itself, the same way an operator would
    // confirm it.
    request.server.trustedSha256 = shown.sha256;
    events = submitAndWait(client, request);
    ASSERT_TRUE(events.delivered()) << events.result.description.toStdString();
    EXPECT_TRUE(server.envelope(1).value(QStringLiteral("tls")).toBool());

    const TestCertificates& certs = TestCertificates::get();
    struct Impostor {
        const char* name;
        QString pem;
        QString key;
    };
    for (const Impostor& other :
         {Impostor{"another self-signed one", self.pem(2), self.key(2)},
          Impostor{"one issued by a trusted authority", certs.path("server.pem"), certs.path("server.key")}}) {
        // Ends the accepted connection, so each impostor is met by a client without an open one.
        client.closeConnection();
        TestServer impostor(tlsServer("starttls", other.pem, other.key));
        // The copy keeps the trusted fingerprint and differs in the port and the authority file.
        MailRequest toImpostor = request;
        toImpostor.server.port = impostor.port();
        // With this authority the second impostor passes the ordinary check of its issuer. It must
        // be refused all the same, because a trusted fingerprint narrows the choice to one
        // certificate and does not add to the authorities.
        toImpostor.server.extraCaFile = certs.path("ca.pem");
        events = submitAndWait(client, toImpostor);
        EXPECT_FALSE(events.delivered()) << other.name;
        // Set apart from an unknown certificate: here one was trusted and another one came.
        EXPECT_TRUE(events.result.certificateMismatch) << other.name;
        EXPECT_TRUE(events.result.description.contains(QStringLiteral("other than the one trusted")))
            << events.result.description.toStdString();
        EXPECT_EQ(impostor.count(QStringLiteral("mail")), 0) << other.name;
    }
}

// The security chosen is used on whatever port the server listens; left to
// the port, a server speaking TLS from its first byte on another port than
// 465 is not reached.
TEST(SmtpSecurity, TheChosenSecurityIsUsedWhateverThePort)
{
    struct ModeCase {
        const char* name;
        const char* serverMode;
        SmtpSecurity security;
        bool delivered;
        bool tls;
    };
    const TestCertificates& certs = TestCertificates::get();
    // In row 3 the connection stays in clear because None was chosen, even with STARTTLS on offer.
    // In row 4 the free port means no TLS from the first byte, so the client waits for a greeting
    // while the server waits for a TLS handshake, and the message is not delivered.
    const ModeCase cases[] = {
        {"SSL/TLS", "tls", SmtpSecurity::Tls, true, true},
        {"STARTTLS", "starttls", SmtpSecurity::StartTls, true, true},
        {"none, although STARTTLS is offered", "starttls", SmtpSecurity::None, true, false},
        {"left to the port", "tls", SmtpSecurity::FromPort, false, false},
    };
    for (const ModeCase& c : cases) {
        TestServer server(tlsServer(c.serverMode, certs.path("server.pem"), certs.path("server.key")));
        // On 465 the choice by port would be TLS, and the last row would be delivered against its
        // expectation.
        ASSERT_NE(server.port(), 465);
        SmtpClient client;
        MailRequest request = prepare(server.port());
        // Bounds the row in which both sides wait for each other, well within the 20 seconds of
        // submitAndWait().
        request.server.timeoutSeconds = 5;
        request.server.security = c.security;
        request.server.extraCaFile = certs.path("ca.pem");
        const SendEvents events = submitAndWait(client, request);
        EXPECT_EQ(events.delivered(), c.delivered) << c.name << ": " << events.result.description.toStdString();
        // Without a delivery there is no envelope, and its absent flag would read as false and say
        // nothing.
        if (c.delivered) {
            EXPECT_EQ(server.envelope(1).value(QStringLiteral("tls")).toBool(), c.tls) << c.name;
        }
    }
}

} // namespace
