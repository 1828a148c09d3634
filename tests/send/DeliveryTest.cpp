// A real bulk run and a single send from the window to a loopback SMTP
// server, with a DKIM key kept for the sender's domain and the unsubscribe
// fields set: every received message verifies with dkimpy, and only bulk
// messages carry the list fields, with the token of their own recipient.

#include "mail/DkimSigner.h"
#include "mail/ListHeaders.h"
#include "send/SendTestSupport.h"
#include "store/DeliverySettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace sollerin::test {
namespace {

using sollerin::testing::runPython;
using sollerin::testing::testFile;
using sollerin::testing::TestServer;

class SignedDelivery : public SendFixture { };

QByteArray readAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// The field's value, unfolded, as it stands in the message's header.
QByteArray fieldOf(const QByteArray& message, const QByteArray& name)
{
    const QByteArray head = message.left(message.indexOf("\r\n\r\n") + 2);
    const QRegularExpression re(QStringLiteral("(?:^|\\r\\n)%1: ?((?:[^\\r]|\\r\\n[ \\t])*)\\r\\n")
                                    .arg(QRegularExpression::escape(QString::fromLatin1(name))),
                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(head));
    return m.hasMatch() ? m.captured(1).toLatin1().replace("\r\n", "") : QByteArray();
}

TEST_F(SignedDelivery, BulkAndSingleMessagesVerifyAndOnlyBulkOnesCarryTheListFields)
{
    Result<mail::DkimKey> key = mail::DkimKey::generate(mail::DkimAlgorithm::Rsa);
    ASSERT_TRUE(key.ok());
    store::Db& db = t.database.db();
    must(store::saveDkimKey(
        db, {QStringLiteral("example.org"), QStringLiteral("run"), QStringLiteral("rsa"), key->privatePem()}));
    must(
        store::setDeliverySetting(db, store::DeliverySetting::UnsubscribeAddress, QStringLiteral("leave@example.org")));
    must(store::setDeliverySetting(db, store::DeliverySetting::UnsubscribeUrl,
                                   QStringLiteral("https://example.org/u?t={token}")));
    must(store::setDeliverySetting(db, store::DeliverySetting::ListId, QStringLiteral("news.example.org")));

    TestServer server;
    const QStringList addresses = {QStringLiteral("one@example.net"), QStringLiteral("Two@Example.net")};
    addPending(addresses);
    open(server.port());
    press(test::child<QToolButton>(*w, "CommandButton1"));
    ASSERT_EQ(server.count(QStringLiteral("data")), 2);
    test::child<QLineEdit>(*w, "txtTo")->setText(QStringLiteral("reader@example.net"));
    press(test::child<QToolButton>(*w, "cmdSend"));
    ASSERT_EQ(server.count(QStringLiteral("data")), 3);

    const QStringList files = {server.message(1), server.message(2), server.message(3)};
    const QJsonArray verdicts =
        QJsonDocument::fromJson(
            runPython(QStringList{testFile("dkim_verify.py"), QStringLiteral("run._domainkey.example.org"),
                                  mail::dkimRecordText(*key)} +
                      files))
            .array();
    ASSERT_EQ(verdicts.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(verdicts.at(i).toObject().value(QStringLiteral("ok")).toBool())
            << files[i].toStdString() << ": "
            << verdicts.at(i).toObject().value(QStringLiteral("error")).toString().toStdString();

    const Result<QByteArray> secret = store::installationSecret(db);
    ASSERT_TRUE(secret.ok());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(addresses[i].toStdString());
        const QByteArray message = readAll(files[i]);
        const QByteArray unsubscribe = fieldOf(message, "List-Unsubscribe");
        const QRegularExpressionMatch token =
            QRegularExpression(
                QStringLiteral("^\\s*<mailto:leave@example.org\\?subject=unsubscribe%20([A-Za-z0-9_-]+)>, "
                               "<https://example.org/u\\?t=([A-Za-z0-9_-]+)>$"))
                .match(QString::fromLatin1(unsubscribe));
        ASSERT_TRUE(token.hasMatch()) << unsubscribe.toStdString();
        EXPECT_EQ(token.captured(1), token.captured(2)) << "the mailto: and the URL carry the same token";
        EXPECT_TRUE(mail::unsubscribeTokenMatches(*secret, addresses[i], token.captured(2).toLatin1()));
        EXPECT_FALSE(mail::unsubscribeTokenMatches(*secret, addresses[1 - i], token.captured(2).toLatin1()));
        EXPECT_EQ(fieldOf(message, "List-Unsubscribe-Post"), QByteArray("List-Unsubscribe=One-Click"));
        EXPECT_EQ(fieldOf(message, "List-Id"), QByteArray("<news.example.org>"));
        EXPECT_TRUE(fieldOf(message, "DKIM-Signature").contains("list-unsubscribe-post"));
    }
    const QByteArray single = readAll(files[2]);
    EXPECT_FALSE(fieldOf(single, "DKIM-Signature").isEmpty());
    EXPECT_TRUE(fieldOf(single, "List-Unsubscribe").isEmpty());
    EXPECT_TRUE(fieldOf(single, "List-Id").isEmpty());
}

// A single send greets the server with the name the profile gives, as a run
// does; a server that refuses the bare name of this machine then takes it.
TEST_F(SignedDelivery, ASingleSendGreetsWithTheProfilesName)
{
    must(store::setProfileEhloName(t.database.db(), QStringLiteral("Admin"), QStringLiteral("mail.example.org")));
    TestServer server({QStringLiteral("--helo-check"), QStringLiteral("ehlo")});
    open(server.port());
    test::child<QLineEdit>(*w, "txtTo")->setText(QStringLiteral("reader@example.net"));
    press(test::child<QToolButton>(*w, "cmdSend"));
    EXPECT_EQ(server.count(QStringLiteral("data")), 1);
    const QStringList greetings = server.events().filter(QRegularExpression(QStringLiteral("^helo ")));
    ASSERT_FALSE(greetings.isEmpty());
    EXPECT_EQ(greetings.first().section(QLatin1Char(' '), 2), QStringLiteral("mail.example.org"));
}

// A kept key that cannot be read sends nothing: mail never leaves unsigned
// by mistake.
TEST_F(SignedDelivery, UnusableKeyStopsTheRunBeforeAnyMessage)
{
    must(store::saveDkimKey(t.database.db(), {QStringLiteral("example.org"), QStringLiteral("run"),
                                              QStringLiteral("rsa"), QByteArray("-----BEGIN PRIVATE KEY-----\nxx")}));
    TestServer server;
    addPending({QStringLiteral("one@example.net")});
    open(server.port());
    press(test::child<QToolButton>(*w, "CommandButton1"));
    EXPECT_EQ(server.count(QStringLiteral("data")), 0);
    EXPECT_TRUE(pending(QStringLiteral("one@example.net")));
    EXPECT_TRUE(t.dialogs.lastText().contains(QStringLiteral("DKIM key of example.org cannot be used")))
        << t.dialogs.lastText().toStdString();
}

} // namespace
} // namespace sollerin::test
