// The SMTP client against a real Postfix instance of the test's own on
// loopback (tests/mail/PostfixPeer.h): what a scripted peer takes, a real
// server must take too, with its own reading of BDAT, SIZE, SMTPUTF8 and
// refusals. Postfix's log counts each connection's commands, so a test sees
// that BDAT was really used and how many connections were made.
#include "PostfixPeer.h"
#include "SmtpTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace sollerin::mail;
using namespace sollerin::testing;

namespace {

const char* const kRefused = "refused@example.test";
constexpr qint64 kSizeLimit = 100000;

class RealServer : public ::testing::Test {
protected:
    // One instance for the whole program: starting one costs a few seconds.
    static void SetUpTestSuite()
    {
        PostfixOptions options;
        options.refused = {QLatin1String(kRefused)};
        options.sizeLimit = kSizeLimit;
        peer_ = std::make_unique<PostfixPeer>(options);
    }
    static void TearDownTestSuite() { peer_.reset(); }
    void SetUp() override
    {
        if (!peer().skipReason().isEmpty())
            GTEST_SKIP() << peer().skipReason().toStdString();
        ASSERT_GT(peer().port(), 0) << peer().error().toStdString();
        peer().clear();
    }
    static PostfixPeer& peer() { return *peer_; }

    // The delivered texts by recipient; a recipient delivered twice fails the test.
    static std::map<QString, QByteArray> byRecipient(const std::vector<PostfixDelivery>& deliveries)
    {
        std::map<QString, QByteArray> texts;
        for (const PostfixDelivery& d : deliveries)
            EXPECT_TRUE(texts.emplace(d.recipient, d.text).second) << "delivered twice: " << d.recipient.toStdString();
        return texts;
    }

private:
    inline static std::unique_ptr<PostfixPeer> peer_;
};

// A run's messages go one after the other over one connection, each with
// BDAT in one round trip, and each arrives with the Message-ID it was sent with.
TEST_F(RealServer, ABulkOverOneConnectionGoesByBdat)
{
    constexpr int kMessages = 20;
    std::map<QString, QString> ids;
    {
        SmtpClient client;
        for (int i = 1; i <= kMessages; ++i) {
            const QString to = QStringLiteral("reader%1@example.net").arg(i);
            const SendEvents events = submitAndWait(client, prepare(peer().port(), to));
            EXPECT_TRUE(events.delivered()) << events.result.description.toStdString();
            ids[to] = events.result.messageId;
        }
    } // the client goes and says QUIT
    const auto sessions = peer().sessions(1);
    ASSERT_EQ(sessions.size(), 1u) << peer().log().toStdString();
    EXPECT_EQ(sessions[0].value(QStringLiteral("mail")), QStringLiteral("20"));
    EXPECT_EQ(sessions[0].value(QStringLiteral("rcpt")), QStringLiteral("20"));
    EXPECT_EQ(sessions[0].value(QStringLiteral("bdat")), QStringLiteral("20"));
    EXPECT_FALSE(sessions[0].contains(QStringLiteral("data")));
    const auto texts = byRecipient(peer().delivered());
    ASSERT_EQ(texts.size(), std::size_t(kMessages));
    for (const auto& [to, text] : texts) {
        ASSERT_TRUE(ids.count(to)) << to.toStdString();
        EXPECT_FALSE(ids[to].isEmpty());
        EXPECT_TRUE(text.contains(QByteArray("<" + ids[to].toUtf8() + ">"))) << text.toStdString();
        EXPECT_TRUE(text.contains(" with ESMTP id ")) << text.toStdString();
        EXPECT_TRUE(text.contains("\n\nBody")) << text.toStdString();
    }
}

// BDAT carries the text as it is: no dot is doubled or taken away, a line of
// a lone dot does not end the message, 8-bit bytes pass untouched. What
// arrives is the message byte for byte, as Postfix keeps lines (LF) and
// after the Received header it puts first.
TEST_F(RealServer, MessagesArriveByteForByte)
{
    struct Case {
        const char* name;
        QByteArray message;
    };
    const Case cases[] = {
        {"dots", "Subject: dots\r\n\r\n.first line\r\nmiddle\r\n..two dots\r\n.\r\nafter a lone dot\r\n.\r\n"},
        {"8-bit",
         "Subject: 8bit\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
         "Content-Transfer-Encoding: 8bit\r\n\r\nGr\xc3\xbc\xc3\x9f\x65 aus K\xc3\xb6ln, \xe4\xbd\xa0\xe5\xa5\xbd\r\n"
         "\xff\xfe raw bytes\r\n"},
        {"no line end at the end", "Subject: open\r\n\r\nthe last line has no end"},
        {"a dot at the very end", "Subject: dot\r\n\r\nline\r\n."},
        {"no body", "Subject: empty\r\n\r\n"},
        {"a long line", "Subject: long\r\n\r\n" + QByteArray(990, 'x') + "\r\n" + QByteArray(5000, '.') + "\r\n"},
    };
    auto transport = makeSmtpTransport();
    SmtpServer server;
    server.host = QStringLiteral("127.0.0.1");
    server.port = peer().port();
    server.timeoutSeconds = 10;
    std::map<QString, QByteArray> sent;
    int n = 0;
    for (const Case& c : cases) {
        const QString to = QStringLiteral("exact%1@example.test").arg(++n);
        sent[to] = c.message;
        const SmtpResult result =
            transport->submit(server, {QStringLiteral("sender@example.test"), {to}}, c.message, {});
        EXPECT_TRUE(result.delivered()) << c.name << ": " << result.description.toStdString();
    }
    transport->closeConnection();
    const auto sessions = peer().sessions(1);
    ASSERT_EQ(sessions.size(), 1u) << peer().log().toStdString();
    EXPECT_EQ(sessions[0].value(QStringLiteral("bdat")), QString::number(n));
    const auto texts = byRecipient(peer().delivered());
    ASSERT_EQ(texts.size(), sent.size());
    n = 0;
    for (const Case& c : cases) {
        const QString to = QStringLiteral("exact%1@example.test").arg(++n);
        ASSERT_TRUE(texts.count(to)) << c.name;
        EXPECT_EQ(withoutReceived(texts.at(to)), asDelivered(c.message)) << c.name;
    }
}

// Addresses with characters beyond ASCII go as they are, with SMTPUTF8,
// and arrive at the very address written.
TEST_F(RealServer, Utf8AddressesArriveAsWritten)
{
    SmtpClient client;
    MailRequest request = prepare(peer().port(), QStringLiteral("jörg@bücher.example, plain@example.test"));
    request.content.fromAddress = QStringLiteral("verkauf@bücher.example");
    request.content.textBody = QStringLiteral("Grüße");
    const SendEvents events = submitAndWait(client, request);
    ASSERT_TRUE(events.delivered()) << events.result.description.toStdString();
    const auto texts = byRecipient(peer().delivered());
    ASSERT_EQ(texts.size(), 2u);
    for (const char* to : {"jörg@bücher.example", "plain@example.test"}) {
        ASSERT_TRUE(texts.count(QString::fromUtf8(to))) << to;
        EXPECT_TRUE(texts.at(QString::fromUtf8(to)).contains(" with UTF8SMTP id "))
            << texts.at(QString::fromUtf8(to)).toStdString();
    }
}

// The server refuses one address: only that address is named refused and
// the others get the message; a message to it alone is refused and the
// next one on the same connection goes through.
TEST_F(RealServer, ARefusedRecipientIsTheOnlyOneRefused)
{
    {
        SmtpClient client;
        const SendEvents three = submitAndWait(
            client,
            prepare(peer().port(), QStringLiteral("alice@example.test, refused@example.test, carol@example.test")));
        EXPECT_TRUE(three.delivered()) << three.result.description.toStdString();
        ASSERT_EQ(three.result.refusedRecipients.size(), 1) << three.result.refusedRecipients.join(u' ').toStdString();
        EXPECT_TRUE(three.result.refusedRecipients[0].startsWith(QLatin1String(kRefused) + QStringLiteral(": 554 ")))
            << three.result.refusedRecipients[0].toStdString();

        const SendEvents alone = submitAndWait(client, prepare(peer().port(), QLatin1String(kRefused)));
        EXPECT_FALSE(alone.delivered());
        EXPECT_EQ(alone.result.outcome, SmtpOutcome::RecipientRefused);
        EXPECT_EQ(alone.result.replyCode, 554);
        EXPECT_TRUE(alone.result.replyText.contains(QStringLiteral("Recipient address rejected")))
            << alone.result.replyText.toStdString();
        EXPECT_FALSE(alone.result.uncertain);

        const SendEvents after = submitAndWait(client, prepare(peer().port(), QStringLiteral("dave@example.test")));
        EXPECT_TRUE(after.delivered()) << after.result.description.toStdString();
    }
    const auto sessions = peer().sessions(1);
    ASSERT_EQ(sessions.size(), 1u) << peer().log().toStdString();
    EXPECT_EQ(sessions[0].value(QStringLiteral("rcpt")), QStringLiteral("3/5"));
    const auto texts = byRecipient(peer().delivered());
    QStringList got;
    for (const auto& [to, text] : texts)
        got << to;
    EXPECT_EQ(got, (QStringList{QStringLiteral("alice@example.test"), QStringLiteral("carol@example.test"),
                                QStringLiteral("dave@example.test")}));
}

// A message over the server's size limit is refused at MAIL (its size goes
// with SIZE=) and its text, already on its way in BDAT, is taken by nobody;
// the next message on the connection goes through.
TEST_F(RealServer, AMessageOverTheSizeLimitIsRefused)
{
    {
        SmtpClient client;
        MailRequest big = prepare(peer().port(), QStringLiteral("big@example.test"));
        big.content.textBody = QString(QStringLiteral("0123456789 ")).repeated(int(kSizeLimit / 10));
        const SendEvents refused = submitAndWait(client, big);
        EXPECT_FALSE(refused.delivered());
        EXPECT_EQ(refused.result.replyCode, 552) << refused.result.description.toStdString();
        EXPECT_FALSE(refused.result.uncertain);

        const SendEvents after = submitAndWait(client, prepare(peer().port(), QStringLiteral("small@example.test")));
        EXPECT_TRUE(after.delivered()) << after.result.description.toStdString();
    }
    const auto sessions = peer().sessions(1);
    ASSERT_GE(sessions.size(), 1u) << peer().log().toStdString();
    const auto texts = byRecipient(peer().delivered());
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts.begin()->first, QStringLiteral("small@example.test"));
}

} // namespace
