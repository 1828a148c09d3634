// What arrives for one send from the window: the charset of the bodies, the
// pictures of the editor travelling inside, S/MIME, and sender parsing.

#include "compose/CharsetTable.h"
#include "send/MessageRequest.h"
#include "send/SendTestSupport.h"
#include "support/Controls.h"

#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

namespace sollerin::test {
namespace {

using namespace sollerin::testing;

TEST(ParseSender, NameAndAddressForms)
{
    struct Case {
        const char* source;
        const char* name;
        const char* addr;
        const char* reply;
    };
    const Case cases[] = {
        {"Shop Team <shop@example.org>", "Shop Team", "shop@example.org", "shop@example.org"},
        {" shop@example.org ;", "Typed Name", "shop@example.org", "reply@example.org"},
        {"\"Shop, Inc\" <shop@example.org>", "Shop, Inc", "shop@example.org", "shop@example.org"},
        {"<shop@example.org>", "Typed Name", "shop@example.org", "reply@example.org"},
    };
    for (const Case& c : cases) {
        const send::SenderParts parts = send::splitSender(QString::fromUtf8(c.source), QStringLiteral("Typed Name"),
                                                          QStringLiteral("reply@example.org"));
        EXPECT_EQ(parts.name, QString::fromUtf8(c.name)) << c.source;
        EXPECT_EQ(parts.address, QString::fromUtf8(c.addr)) << c.source;
        EXPECT_EQ(parts.replyTo, QString::fromUtf8(c.reply)) << c.source;
    }
}

class Message : public SendFixture { };

TEST_F(Message, CharsetAndEmbeddedPicture)
{
    TestServer server;
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("logo.png"));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));
    open(server.port());
    test::child<QComboBox>(*w, "lstCharset")
        ->setCurrentIndex(compose::CharsetTable::rowOfCode(QStringLiteral("koi8-r")));
    test::child<widgets::HtmlEditor>(*w, "htmlEditor")->setHtml(QStringLiteral("<p>Привет</p>"));
    test::child<widgets::HtmlEditor>(*w, "htmlEditor")->moveCursor(QTextCursor::End);
    ASSERT_TRUE(test::child<widgets::HtmlEditor>(*w, "htmlEditor")->insertPicture(picture));
    test::child<QLineEdit>(*w, "txtSubject")->setText(QStringLiteral("Новости"));
    test::child<QLineEdit>(*w, "txtTo")->setText(QStringLiteral("reader@example.net"));
    press(test::child<QToolButton>(*w, "cmdSend"));
    ASSERT_EQ(server.count(QStringLiteral("data")), 1) << test::child<QLabel>(*w, "textStatus")->text().toStdString();

    const QJsonObject m = describeMessage(server.message(1));
    EXPECT_EQ(m.value(QStringLiteral("headers")).toObject().value(QStringLiteral("subject")).toString(),
              QStringLiteral("Новости"));
    const QJsonObject plain = partOfType(m, QStringLiteral("text/plain"));
    EXPECT_EQ(plain.value(QStringLiteral("charset")).toString(), QStringLiteral("koi8-r"));
    EXPECT_TRUE(plain.value(QStringLiteral("text")).toString().contains(QStringLiteral("Привет")));
    const QJsonObject html = partOfType(m, QStringLiteral("text/html"));
    EXPECT_EQ(html.value(QStringLiteral("charset")).toString(), QStringLiteral("koi8-r"));
    const QString htmlText = html.value(QStringLiteral("text")).toString();
    EXPECT_TRUE(htmlText.contains(QStringLiteral("charset=koi8-r"))) << htmlText.toStdString();
    EXPECT_TRUE(htmlText.startsWith(QStringLiteral("<html><title>Новости</title>")));
    const QJsonObject png = partOfType(m, QStringLiteral("image/png"));
    ASSERT_FALSE(png.isEmpty());
    QString cid = png.value(QStringLiteral("content_id")).toString();
    cid = cid.mid(1, cid.size() - 2);
    EXPECT_TRUE(htmlText.contains(QStringLiteral("cid:") + cid)) << htmlText.toStdString();
    EXPECT_TRUE(m.value(QStringLiteral("defects")).toArray().isEmpty());
}

TEST_F(Message, SignedAndEncryptedForTheRecipient)
{
    const TestCertificates& certs = TestCertificates::get();
    t.settings.dataFolder = certs.dataFolder();
    TestServer server;
    open(server.port());
    test::child<QLineEdit>(*w, "txtFromEmail")->setText(QStringLiteral("Alice <alice@example.test>"));
    test::child<QCheckBox>(*w, "chkSign")->setChecked(true);
    test::child<QCheckBox>(*w, "chkEncrypt")->setChecked(true);
    test::child<QLineEdit>(*w, "txtTo")->setText(QStringLiteral("carol@example.test"));
    press(test::child<QToolButton>(*w, "cmdSend"));
    ASSERT_EQ(server.count(QStringLiteral("data")), 1) << test::child<QLabel>(*w, "textStatus")->text().toStdString();

    QTemporaryDir dir;
    auto openssl = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("openssl"), args);
        p.waitForFinished(30000);
        return p.exitCode() == 0 ? QByteArray() : p.readAllStandardError() + "failed";
    };
    const QString decrypted = dir.filePath(QStringLiteral("decrypted"));
    EXPECT_EQ(openssl({QStringLiteral("cms"), QStringLiteral("-decrypt"), QStringLiteral("-in"), server.message(1),
                       QStringLiteral("-recip"), certs.path("carol.pem"), QStringLiteral("-inkey"),
                       certs.path("carol.key"), QStringLiteral("-out"), decrypted}),
              QByteArray());
    const QString verified = dir.filePath(QStringLiteral("verified"));
    EXPECT_EQ(openssl({QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-in"), decrypted,
                       QStringLiteral("-CAfile"), certs.path("ca.pem"), QStringLiteral("-out"), verified}),
              QByteArray());
    const QJsonObject inner = describeMessage(verified);
    EXPECT_TRUE(partOfType(inner, QStringLiteral("text/plain"))
                    .value(QStringLiteral("text"))
                    .toString()
                    .contains(QStringLiteral("Hello friend")));
}

TEST_F(Message, MissingCertificatesAreShownAndNothingIsSent)
{
    const TestCertificates& certs = TestCertificates::get();
    t.settings.dataFolder = certs.dataFolder();
    TestServer server;
    open(server.port());
    test::child<QCheckBox>(*w, "chkEncrypt")->setChecked(true);
    test::child<QLineEdit>(*w, "txtTo")->setText(QStringLiteral("nobody@example.test"));
    press(test::child<QToolButton>(*w, "cmdSend"));
    EXPECT_TRUE(t.dialogs.lastText().endsWith(QStringLiteral(":nobody@example.test")))
        << t.dialogs.lastText().toStdString();
    EXPECT_EQ(server.count(QStringLiteral("connect")), 0);
}

} // namespace
} // namespace sollerin::test
