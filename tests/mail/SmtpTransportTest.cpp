// Submission: outcomes, secure transport, connection reuse, reopening a
// dropped connection, delivery to mail exchangers, and the event sequence.
#include <QTcpServer>
#include <QTest>

#include <arpa/nameser.h>

#include "SmtpTestSupport.h"

using namespace sollerin::mail;
using namespace sollerin::testing;

namespace {

const char* const kUser = "mailer:s3cret";

void prepare(SmtpClient& client, int port, const QString& to = QStringLiteral("alice@example.test")) {
  client.reset();
  client.setServerAddress(QStringLiteral("127.0.0.1"));
  client.setServerPort(port);
  client.setFromName(QStringLiteral("Sender"));
  client.setFromAddress(QStringLiteral("sender@example.test"));
  client.addRecipients(to, SmtpClient::RecipientTo);
  client.setSubject(QStringLiteral("Test"));
  client.setBodyText(QStringLiteral("Body"));
  client.setTimeoutSeconds(10);
}

int closedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();  // closed again when probe goes
}

struct OutcomeCase {
  const char* name;
  QStringList serverArguments;
  const char* to;
  const char* user;  // "name:password" or empty
  SmtpOutcome outcome;
  SmtpStage stage;
  int replyCode;
};

class Outcomes : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(Outcomes, AreClassifiedWithTheServerReply) {
  const OutcomeCase& c = GetParam();
  TestServer server(c.serverArguments);
  SmtpClient client;
  prepare(client, server.port(), QString::fromLatin1(c.to));
  const QString user = QString::fromLatin1(c.user);
  if (!user.isEmpty()) {
    client.setUserName(user.section(QLatin1Char(':'), 0, 0));
    client.setPassword(user.section(QLatin1Char(':'), 1));
  }
  const SendEvents events = sendAndWait(client);
  const SmtpResult result = client.lastResult();
  EXPECT_EQ(result.outcome, c.outcome) << result.description.toStdString();
  EXPECT_EQ(result.stage, c.stage) << result.description.toStdString();
  EXPECT_EQ(result.replyCode, c.replyCode) << result.description.toStdString();
  EXPECT_EQ(events.delivered(), c.outcome == SmtpOutcome::Delivered);
  if (!events.delivered()) {
    EXPECT_EQ(events.errorCode, c.replyCode);
    EXPECT_EQ(events.errorText, result.description);
    if (c.replyCode) {
      EXPECT_TRUE(result.description.contains(QString::number(c.replyCode))) << result.description.toStdString();
    }
  }
  // The password never shows in what the operator sees.
  EXPECT_FALSE(result.description.contains(QStringLiteral("s3cret")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Outcomes,
    ::testing::Values(
        OutcomeCase{"Delivered", {}, "alice@example.test", "", SmtpOutcome::Delivered, SmtpStage::Done, 250},
        OutcomeCase{"DeliveredWithLogin", {QStringLiteral("--user"), QLatin1String(kUser)}, "alice@example.test", kUser,
                    SmtpOutcome::Delivered, SmtpStage::Done, 250},
        OutcomeCase{"RecipientUnknown", {QStringLiteral("--rcpt-reply"), QStringLiteral("bad@example.test=550 5.1.1 No such user")},
                    "bad@example.test", "", SmtpOutcome::RecipientRefused, SmtpStage::RcptTo, 550},
        OutcomeCase{"RecipientLater", {QStringLiteral("--rcpt-reply"), QStringLiteral("busy@example.test=451 4.2.0 Try later")},
                    "busy@example.test", "", SmtpOutcome::NotDelivered, SmtpStage::RcptTo, 451},
        OutcomeCase{"MessageRejected", {QStringLiteral("--data-reply"), QStringLiteral("554 5.7.1 Spam")}, "alice@example.test", "",
                    SmtpOutcome::RecipientRefused, SmtpStage::EndOfData, 554},
        OutcomeCase{"MessageLater", {QStringLiteral("--data-reply"), QStringLiteral("452 4.3.1 Disk full")}, "alice@example.test", "",
                    SmtpOutcome::NotDelivered, SmtpStage::EndOfData, 452},
        OutcomeCase{"SenderRefused", {QStringLiteral("--mail-reply"), QStringLiteral("550 5.7.1 Sender blocked")},
                    "alice@example.test", "", SmtpOutcome::NotDelivered, SmtpStage::MailFrom, 550},
        OutcomeCase{"LoginRefused", {QStringLiteral("--user"), QLatin1String(kUser)}, "alice@example.test", "mailer:wrong",
                    SmtpOutcome::NotDelivered, SmtpStage::Login, 535}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SmtpOutcomes, OneRefusedRecipientDoesNotStopTheOthers) {
  TestServer server({QStringLiteral("--rcpt-reply"), QStringLiteral("bad@example.test=550 5.1.1 No such user")});
  SmtpClient client;
  prepare(client, server.port(), QStringLiteral("alice@example.test, bad@example.test"));
  EXPECT_TRUE(sendAndWait(client).delivered());
  EXPECT_EQ(client.lastResult().refusedRecipients.size(), 1);
  EXPECT_EQ(server.envelope(1).value(QStringLiteral("to")).toArray().size(), 1);
}

TEST(SmtpOutcomes, NoServerListeningIsAConnectionFailure) {
  SmtpClient client;
  prepare(client, closedPort());
  const SendEvents events = sendAndWait(client);
  EXPECT_EQ(events.names, QStringList{QStringLiteral("error")});
  EXPECT_EQ(client.lastResult().outcome, SmtpOutcome::NotDelivered);
  EXPECT_EQ(client.lastResult().stage, SmtpStage::Connect);
  EXPECT_EQ(events.errorCode, 0);
}

TEST(SmtpEvents, ConnectedThenSendingThenClosed) {
  TestServer server;
  SmtpClient client;
  prepare(client, server.port());
  const SendEvents events = sendAndWait(client);
  ASSERT_GE(events.names.size(), 3);
  EXPECT_EQ(events.names.first(), QStringLiteral("connected"));
  EXPECT_EQ(events.names.at(1), QStringLiteral("sending"));  // 0 of total when the data starts
  EXPECT_EQ(events.names.last(), QStringLiteral("closed"));
  EXPECT_EQ(events.names.count(QStringLiteral("closed")) + events.names.count(QStringLiteral("error")), 1);
  EXPECT_EQ(events.lastSent, events.lastTotal);
  EXPECT_GT(events.lastTotal, 0);
}

// --- secure transport and credentials -----------------------------------

TEST(SmtpSecurity, StartTlsVerifiedAgainstTheExtraAuthority) {
  const TestCertificates& certs = TestCertificates::get();
  TestServer server({QStringLiteral("--mode"), QStringLiteral("starttls"), QStringLiteral("--cert"), certs.path("server.pem"),
                     QStringLiteral("--key"), certs.path("server.key"), QStringLiteral("--user"), QLatin1String(kUser)});
  SmtpClient client;
  prepare(client, server.port());
  ASSERT_EQ(client.startSecureTransport(), 0);
  client.setUserName(QStringLiteral("mailer"));
  client.setPassword(QStringLiteral("s3cret"));
  client.setClearCredentialsToLoopback(false);

  // Without the authority the server's certificate is not trusted.
  EXPECT_FALSE(sendAndWait(client).delivered());
  EXPECT_EQ(client.lastResult().stage, SmtpStage::Tls) << client.lastErrorText().toStdString();
  EXPECT_EQ(server.count(QStringLiteral("auth")), 0);

  client.setExtraCaFile(certs.path("ca.pem"));
  ASSERT_TRUE(sendAndWait(client).delivered()) << client.lastErrorText().toStdString();
  EXPECT_TRUE(server.envelope(1).value(QStringLiteral("tls")).toBool());
  EXPECT_EQ(server.envelope(1).value(QStringLiteral("login")).toString(), QStringLiteral("mailer"));
}

TEST(SmtpSecurity, RequiredTlsRefusesAServerWithoutIt) {
  TestServer server;
  SmtpClient client;
  prepare(client, server.port());
  ASSERT_EQ(client.startSecureTransport(), 0);
  EXPECT_FALSE(sendAndWait(client).delivered());
  EXPECT_EQ(client.lastResult().stage, SmtpStage::Tls);
  EXPECT_EQ(server.count(QStringLiteral("mail")), 0);
}

TEST(SmtpSecurity, CredentialsAreNeverSentInClearExceptToLoopback) {
  TestServer server({QStringLiteral("--user"), QLatin1String(kUser)});
  SmtpClient client;
  prepare(client, server.port());
  client.setUserName(QStringLiteral("mailer"));
  client.setPassword(QStringLiteral("s3cret"));
  client.setClearCredentialsToLoopback(false);  // as if the server were elsewhere
  const SendEvents refused = sendAndWait(client);
  EXPECT_FALSE(refused.delivered());
  EXPECT_TRUE(refused.errorText.contains(QStringLiteral("not sent unencrypted"))) << refused.errorText.toStdString();
  EXPECT_EQ(server.count(QStringLiteral("auth")), 0);
  EXPECT_EQ(server.count(QStringLiteral("mail")), 0);

  client.setClearCredentialsToLoopback(true);
  EXPECT_TRUE(sendAndWait(client).delivered()) << client.lastErrorText().toStdString();
  EXPECT_EQ(server.count(QStringLiteral("auth")), 1);
}

TEST(SmtpSecurity, ImplicitTlsTransport) {
  EXPECT_TRUE(usesImplicitTls(465));
  EXPECT_FALSE(usesImplicitTls(587));
  EXPECT_FALSE(usesImplicitTls(25));
  const TestCertificates& certs = TestCertificates::get();
  TestServer server({QStringLiteral("--mode"), QStringLiteral("tls"), QStringLiteral("--cert"), certs.path("server.pem"),
                     QStringLiteral("--key"), certs.path("server.key"), QStringLiteral("--user"), QLatin1String(kUser)});
  auto transport = makeCurlSmtpTransport();
  SmtpServer settings;
  settings.host = QStringLiteral("127.0.0.1");
  settings.port = server.port();
  settings.implicitTls = true;
  settings.extraCaFile = certs.path("ca.pem");
  settings.userName = QStringLiteral("mailer");
  settings.password = QStringLiteral("s3cret");
  settings.clearCredentialsToLoopback = false;
  const SmtpResult result = transport->submit(settings, {QStringLiteral("a@example.test"), {QStringLiteral("b@example.test")}},
                                              QByteArray("Subject: x\r\n\r\nbody\r\n"), {});
  EXPECT_TRUE(result.delivered()) << result.description.toStdString();
  EXPECT_TRUE(server.envelope(1).value(QStringLiteral("tls")).toBool());
}

TEST(SmtpSecurity, LoopbackHosts) {
  for (const char* host : {"localhost", "127.0.0.1", "127.1.2.3", "::1", "LOCALHOST", "::ffff:127.0.0.1"})
    EXPECT_TRUE(isLoopbackHost(QString::fromLatin1(host))) << host;
  for (const char* host : {"mail.example.test", "10.0.0.1", "128.0.0.1", "::2", "", "localhost.example.test"})
    EXPECT_FALSE(isLoopbackHost(QString::fromLatin1(host))) << host;
}

// --- connection lifetime --------------------------------------------------

TEST(SmtpConnection, OneConnectionServesAWholeRun) {
  TestServer server({QStringLiteral("--user"), QLatin1String(kUser)});
  SmtpClient client;
  for (int i = 0; i < 3; ++i) {
    prepare(client, server.port(), QStringLiteral("r%1@example.test").arg(i));
    client.setUserName(QStringLiteral("mailer"));
    client.setPassword(QStringLiteral("s3cret"));
    ASSERT_TRUE(sendAndWait(client).delivered()) << client.lastErrorText().toStdString();
  }
  EXPECT_EQ(server.count(QStringLiteral("connect")), 1);
  EXPECT_EQ(server.count(QStringLiteral("auth")), 1);
  EXPECT_EQ(server.count(QStringLiteral("data")), 3);

  // Other credentials: a connection of their own.
  prepare(client, server.port());
  client.setUserName(QStringLiteral("mailer"));
  client.setPassword(QStringLiteral("wrong"));
  EXPECT_FALSE(sendAndWait(client).delivered());
  EXPECT_EQ(server.count(QStringLiteral("connect")), 2);
}

TEST(SmtpConnection, ADroppedConnectionIsReopenedOnce) {
  TestServer server({QStringLiteral("--drop-at-mail"), QStringLiteral("2")});
  SmtpClient client;
  for (int i = 0; i < 3; ++i) {
    prepare(client, server.port());
    ASSERT_TRUE(sendAndWait(client).delivered()) << i << client.lastErrorText().toStdString();
  }
  EXPECT_EQ(server.count(QStringLiteral("connect")), 2);
  EXPECT_EQ(server.count(QStringLiteral("data")), 3);
}

TEST(SmtpConnection, ASecondDropMeansNotDelivered) {
  TestServer server({QStringLiteral("--drop-at-mail"), QStringLiteral("2"), QStringLiteral("--drop-at-mail"), QStringLiteral("3")});
  SmtpClient client;
  prepare(client, server.port());
  ASSERT_TRUE(sendAndWait(client).delivered());
  prepare(client, server.port());
  const SendEvents events = sendAndWait(client);
  EXPECT_FALSE(events.delivered());
  EXPECT_EQ(client.lastResult().outcome, SmtpOutcome::NotDelivered);
  EXPECT_EQ(server.count(QStringLiteral("mail")), 3);  // the first try and one reopen, no more
  prepare(client, server.port());
  EXPECT_TRUE(sendAndWait(client).delivered());
}

// --- delivery without a server: mail exchangers -------------------------

TEST(SmtpDirect, EachDomainGoesToItsExchangers) {
  TestServer first;
  TestServer second;
  const int unreachable = closedPort();
  SmtpClient client;
  QStringList asked;
  client.setMxResolver([&](const QString& domain) {
    asked << domain;
    if (domain == QLatin1String("one.test"))
      return std::vector<MailExchanger>{{QStringLiteral("127.0.0.1"), unreachable}, {QStringLiteral("127.0.0.1"), first.port()}};
    if (domain == QLatin1String("two.test")) return std::vector<MailExchanger>{{QStringLiteral("127.0.0.1"), second.port()}};
    return std::vector<MailExchanger>{};
  });
  prepare(client, 25, QStringLiteral("a@one.test, b@two.test, c@One.test"));
  client.setServerAddress(QString());
  ASSERT_TRUE(sendAndWait(client).delivered()) << client.lastErrorText().toStdString();
  EXPECT_EQ(first.envelope(1).value(QStringLiteral("to")).toArray().size(), 2);
  EXPECT_EQ(second.envelope(1).value(QStringLiteral("to")).toArray().size(), 1);

  prepare(client, 25, QStringLiteral("x@nowhere.test"));
  client.setServerAddress(QString());
  const SendEvents events = sendAndWait(client);
  EXPECT_FALSE(events.delivered());
  EXPECT_TRUE(events.errorText.contains(QStringLiteral("nowhere.test")));
  EXPECT_TRUE(asked.contains(QStringLiteral("nowhere.test")));
}

// A DNS answer with two MX records, preference 20 then 10.
TEST(SmtpDirect, MxAnswersAreOrderedByPreference) {
  const auto name = [](std::initializer_list<const char*> labels) {
    QByteArray out;
    for (const char* label : labels) out += char(qstrlen(label)) + QByteArray(label);
    return QByteArray(out + '\0');
  };
  QByteArray packet = QByteArray::fromHex("123481800001000200000000");
  packet += name({"example", "test"}) + QByteArray::fromHex("000f0001");
  for (const auto& [preference, host] : {std::pair{20, "backup"}, std::pair{10, "mx"}}) {
    const QByteArray target = name({host, "example", "test"});
    packet += QByteArray::fromHex("c00c000f000100000e10");
    const int length = 2 + static_cast<int>(target.size());
    packet += char(length >> 8);
    packet += char(length & 0xff);
    packet += char(preference >> 8);
    packet += char(preference & 0xff);
    packet += target;
  }
  const auto hosts = parseMxAnswer(reinterpret_cast<const unsigned char*>(packet.constData()), static_cast<int>(packet.size()));
  ASSERT_EQ(hosts.size(), 2u);
  EXPECT_EQ(hosts[0].host, QStringLiteral("mx.example.test"));
  EXPECT_EQ(hosts[1].host, QStringLiteral("backup.example.test"));
  EXPECT_EQ(hosts[0].port, 25);
  EXPECT_TRUE(parseMxAnswer(reinterpret_cast<const unsigned char*>("\x01\x02"), 2).empty());
}

// --- the state machine against a scripted transport ----------------------

class ScriptedTransport : public SmtpTransport {
 public:
  explicit ScriptedTransport(std::vector<SmtpResult> results, QStringList* log)
      : results_(std::move(results)), log_(log) {}
  SmtpResult submit(const SmtpServer& server, const SmtpEnvelope& envelope, const QByteArray& message,
                    const SmtpProgress& progress) override {
    log_->append(server.host + QLatin1Char(' ') + envelope.recipients.join(QLatin1Char(',')));
    if (progress.connected) progress.connected();
    if (progress.sending) progress.sending(0, message.size());
    SmtpResult result = results_.at(std::min(next_++, results_.size() - 1));
    if (result.delivered() && progress.sending) progress.sending(message.size(), message.size());
    return result;
  }
  void closeConnection() override { log_->append(QStringLiteral("close")); }

 private:
  std::vector<SmtpResult> results_;
  size_t next_ = 0;
  QStringList* log_;
};

TEST(SmtpStateMachine, ExactlyOneEndEventPerSendInOrder) {
  SmtpResult ok;
  ok.outcome = SmtpOutcome::Delivered;
  ok.stage = SmtpStage::Done;
  SmtpResult refused;
  refused.outcome = SmtpOutcome::RecipientRefused;
  refused.stage = SmtpStage::RcptTo;
  refused.replyCode = 550;
  refused.description = QStringLiteral("Recipient refused: 550 no such user");
  QStringList log;
  SmtpClient client(std::make_unique<ScriptedTransport>(std::vector<SmtpResult>{ok, refused, ok}, &log));
  client.setIdleCloseSeconds(0);

  prepare(client, 25);
  client.setServerAddress(QStringLiteral("smtp.example.test"));
  SendEvents events = sendAndWait(client);
  EXPECT_EQ(events.names, (QStringList{QStringLiteral("connected"), QStringLiteral("sending"), QStringLiteral("sending"),
                                       QStringLiteral("closed")}));
  events = sendAndWait(client);
  EXPECT_EQ(events.names.last(), QStringLiteral("error"));
  EXPECT_EQ(events.names.count(QStringLiteral("closed")), 0);
  EXPECT_EQ(events.errorCode, 550);
  EXPECT_EQ(client.lastErrorText(), refused.description);
  EXPECT_EQ(client.lastResult().outcome, SmtpOutcome::RecipientRefused);

  // clearRecipients keeps the rest of the message for the next recipient.
  client.clearRecipients();
  client.addRecipients(QStringLiteral("next@example.test"), SmtpClient::RecipientTo);
  EXPECT_TRUE(sendAndWait(client).delivered());
  EXPECT_EQ(log.mid(0, 3), (QStringList{QStringLiteral("smtp.example.test alice@example.test"),
                                        QStringLiteral("smtp.example.test alice@example.test"),
                                        QStringLiteral("smtp.example.test next@example.test")}));
  // An idle connection is closed after the run.
  EXPECT_TRUE(QTest::qWaitFor([&] { return log.last() == QLatin1String("close"); }, 2000));
}

TEST(SmtpStateMachine, ResetClearsTheMessageButNotTheDefaults) {
  QStringList log;
  SmtpClient client(std::make_unique<ScriptedTransport>(std::vector<SmtpResult>{SmtpResult{}}, &log));
  EXPECT_EQ(client.charset(), QStringLiteral("utf-8"));
  prepare(client, 587);
  client.setCharset(QStringLiteral("koi8-r"));
  client.reset();
  EXPECT_EQ(client.charset(), QStringLiteral("utf-8"));
  EXPECT_EQ(client.serverAddress(), QString());
  EXPECT_EQ(client.serverPort(), 25);
  EXPECT_FALSE(client.buildCurrentMessage().ok());  // no sender, no recipient
}

}  // namespace
