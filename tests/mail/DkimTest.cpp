// DKIM signatures checked by an independent verifier (dkimpy, given the test's
// public key through its DNS hook) on the bytes a loopback SMTP server
// received; the list fields and their unsubscribe token.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "SmtpTestSupport.h"
#include "mail/DkimSigner.h"
#include "mail/ListHeaders.h"

using namespace Qt::StringLiterals;

using namespace sollerin;
using namespace sollerin::mail;
using namespace sollerin::testing;

namespace {

const QByteArray kPng =
    QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c4944"
                        "4154789c63f8cfc0000003010100c9fe92ef0000000049454e44ae426082");

// Keys are made once per program: RSA keys take a while.
const DkimKey& testKey(DkimAlgorithm algorithm)
{
    static const DkimKey rsa = *DkimKey::generate(DkimAlgorithm::Rsa);
    static const DkimKey ed = *DkimKey::generate(DkimAlgorithm::Ed25519);
    return algorithm == DkimAlgorithm::Rsa ? rsa : ed;
}

std::shared_ptr<const DkimSigning> signingWith(DkimAlgorithm algorithm)
{
    auto signing = std::make_shared<DkimSigning>();
    signing->key = testKey(algorithm);
    signing->selector = "mail2026";
    signing->domain = "example.test";
    return signing;
}

// dkimpy's verdict on each file, the key published as the dialog shows it.
QJsonArray verify(const DkimSigning& signing, const QStringList& files)
{
    const QString name = dkimRecordName(QString::fromLatin1(signing.selector), QString::fromLatin1(signing.domain));
    return QJsonDocument::fromJson(
               runPython(QStringList{testFile("dkim_verify.py"), name, dkimRecordText(signing.key)} + files))
        .array();
}

QString saved(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

struct SignCase {
    const char* name;
    DkimAlgorithm algorithm;
    const char* charset;
    bool html;
    bool picture;
    bool attachment;
    bool smime; // signed with S/MIME and encrypted, then DKIM-signed
    bool listFields;
};

class Signed : public ::testing::TestWithParam<SignCase> { };

MailRequest requestFor(const SignCase& c, const QString& host, int port)
{
    MailRequest request;
    request.server.host = host;
    request.server.port = port;
    MailContent& content = request.content;
    content.charset = QString::fromLatin1(c.charset);
    content.fromName = QStringLiteral("Отдел продаж 営業部");
    content.fromAddress = QStringLiteral("news@example.test");
    content.to = recipientList(QStringLiteral("reader@example.net"));
    content.cc = recipientList(QStringLiteral("copy@example.net"));
    content.replyTo = QStringLiteral("answers@example.test");
    content.subject = QStringLiteral("Новости недели — 今週のニュース 本週新聞");
    content.textBody = QStringLiteral("Здравствуйте!\n  Two  spaces,\ttabs\t \n\n今週のニュース 本週新聞\n\n\n");
    if (c.html)
        content.htmlBody = QStringLiteral("<html><body><p>Здравствуйте — 今週</p>%1</body></html>")
                               .arg(c.picture ? QStringLiteral("<img src=\"cid:logo@example.test\">") : QString());
    if (c.picture)
        content.pictures.push_back(EmbeddedPicture{{}, kPng, QStringLiteral("logo@example.test"), {}, {}});
    if (c.attachment)
        content.attachments.push_back(Attachment{QStringLiteral("Prüfbericht.pdf"), QByteArray(7000, 'x'), {}});
    if (c.smime) {
        const TestCertificates& certs = TestCertificates::get();
        request.security.signer.setDataFolder(certs.dataFolder());
        EXPECT_TRUE(request.security.signer.findBySubject(QStringLiteral("alice@example.test"),
                                                          SmtpCertificate::CurrentUserStore, QStringLiteral("my")));
        SmtpCertificate recipient(certs.dataFolder());
        EXPECT_TRUE(recipient.findBySubject(QStringLiteral("carol@example.test"), SmtpCertificate::CurrentUserStore,
                                            QStringLiteral("AddressBook")));
        request.security.recipients.add(recipient);
    }
    if (c.listFields) {
        const ListSettings list{QStringLiteral("leave@example.test"),
                                QStringLiteral("https://example.test/u?t={token}&e={email}"),
                                QStringLiteral("news.example.test")};
        request.extraHeaders = listHeaderLines(list, QByteArray(32, '\x5a'), QStringLiteral("reader@example.net"));
    }
    request.dkim = signingWith(c.algorithm);
    return request;
}

// The message as received, and changed in transit in the ways relaxed
// canonicalisation allows (still valid) and in ways it does not (invalid).
TEST_P(Signed, VerifiesAsReceivedAndFailsWhenChanged)
{
    const SignCase& c = GetParam();
    TestServer server;
    SmtpClient client;
    const MailRequest request = requestFor(c, QStringLiteral("127.0.0.1"), server.port());
    const SendEvents events = submitAndWait(client, request);
    ASSERT_TRUE(events.delivered()) << events.result.description.toStdString();
    const QByteArray received = readAll(server.message(1));
    ASSERT_TRUE(received.startsWith("DKIM-Signature: "));
    const qsizetype blank = received.indexOf("\r\n\r\n");
    ASSERT_GT(blank, 0);
    const QByteArray head = received.left(blank + 2);
    const QByteArray body = received.mid(blank + 4);
    ASSERT_FALSE(body.isEmpty());

    // Allowed: blanks added at line ends and inside lines, empty lines at the
    // end, a header refolded and its name's case changed.
    QByteArray relaxed = head;
    relaxed.replace("\r\nSubject: ", "\r\nsubject:   \r\n\t ");
    relaxed += "\r\n" + QByteArray(body).replace("\r\n", " \t\r\n") + "\r\n\r\n";
    // Not allowed: one letter of the body, the subject, a From put in front.
    QByteArray bodyChanged = received;
    const qsizetype letter = received.indexOf('A', blank + 4);
    ASSERT_GT(letter, 0);
    bodyChanged[letter] = 'B';
    QByteArray subjectChanged = received;
    subjectChanged.replace("\r\nSubject: ", "\r\nSubject: Re: ");
    const QByteArray fromAdded = "From: Mallory <mallory@example.test>\r\n" + received;
    QByteArray signatureChanged = received;
    signatureChanged.replace(" bh=", " bh=A");

    QTemporaryDir dir;
    const QJsonArray verdicts =
        verify(*request.dkim, {server.message(1), saved(dir, u"relaxed.eml"_s, relaxed),
                               saved(dir, u"body.eml"_s, bodyChanged), saved(dir, u"subject.eml"_s, subjectChanged),
                               saved(dir, u"from.eml"_s, fromAdded), saved(dir, u"bh.eml"_s, signatureChanged)});
    ASSERT_EQ(verdicts.size(), 6);
    const bool expected[] = {true, true, false, false, false, false};
    const char* const names[] = {"as received", "relaxed changes", "body letter", "subject", "added From", "bh"};
    for (int i = 0; i < 6; ++i) {
        const QJsonObject v = verdicts.at(i).toObject();
        EXPECT_EQ(v.value(QStringLiteral("ok")).toBool(), expected[i])
            << names[i] << ": " << v.value(QStringLiteral("error")).toString().toStdString();
    }

    const QJsonObject tags = verdicts.at(0).toObject().value(QStringLiteral("tags")).toObject();
    EXPECT_EQ(tags.value(QStringLiteral("a")).toString(),
              c.algorithm == DkimAlgorithm::Rsa ? QStringLiteral("rsa-sha256") : QStringLiteral("ed25519-sha256"));
    EXPECT_EQ(tags.value(QStringLiteral("c")).toString(), QStringLiteral("relaxed/relaxed"));
    EXPECT_EQ(tags.value(QStringLiteral("d")).toString(), QStringLiteral("example.test"));
    QString h = tags.value(QStringLiteral("h")).toString();
    h.remove(QRegularExpression(QStringLiteral("\\s")));
    QStringList expectedFields = {QStringLiteral("from"),         QStringLiteral("from"),
                                  QStringLiteral("to"),           QStringLiteral("cc"),
                                  QStringLiteral("reply-to"),     QStringLiteral("subject"),
                                  QStringLiteral("date"),         QStringLiteral("message-id"),
                                  QStringLiteral("mime-version"), QStringLiteral("content-type")};
    if (c.listFields)
        expectedFields << QStringLiteral("list-unsubscribe") << QStringLiteral("list-unsubscribe-post")
                       << QStringLiteral("list-id");
    EXPECT_EQ(h.split(QLatin1Char(':')), expectedFields);
    for (const QByteArray& line : head.split('\n'))
        EXPECT_LE(line.size(), 80) << line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Messages, Signed,
    ::testing::Values(
        SignCase{"PlainUtf8Rsa", DkimAlgorithm::Rsa, "utf-8", false, false, false, false, false},
        SignCase{"PlainUtf8Ed25519", DkimAlgorithm::Ed25519, "utf-8", false, false, false, false, false},
        SignCase{"AttachmentWindows1251", DkimAlgorithm::Rsa, "windows-1251", true, false, true, false, false},
        SignCase{"PictureIso2022Jp", DkimAlgorithm::Ed25519, "iso-2022-jp", true, true, false, false, false},
        SignCase{"PictureAndAttachmentBig5", DkimAlgorithm::Rsa, "big5", true, true, true, false, true},
        SignCase{"ListFieldsKoi8r", DkimAlgorithm::Ed25519, "koi8-r", true, false, false, false, true},
        SignCase{"SmimeSignedEncryptedRsa", DkimAlgorithm::Rsa, "utf-8", true, false, true, true, false},
        SignCase{"SmimeSignedEncryptedEd25519", DkimAlgorithm::Ed25519, "iso-8859-5", true, true, false, true, true}),
    [](const ::testing::TestParamInfo<SignCase>& testInfo) { return std::string(testInfo.param.name); });

// A message as the bulk run builds them one after the other (the shared
// parts of the cache): each has its own To, date and id, and each verifies.
TEST(DkimSign, MessagesBuiltFromSharedPartsEachVerify)
{
    MailRequest request = requestFor(SignCase{"", DkimAlgorithm::Rsa, "utf-8", true, false, true, false, false},
                                     QStringLiteral("127.0.0.1"), 25);
    request.content.cc.clear();
    MessageCache cache;
    QTemporaryDir dir;
    QStringList files;
    for (const char* to : {"one@example.net", "two@example.net", "three@example.net"}) {
        request.content.to = {QString::fromLatin1(to)};
        const BuiltMessage built = buildRequestMessage(request, &cache);
        ASSERT_TRUE(built.ok()) << built.error.toStdString();
        ASSERT_TRUE(built.bytes.contains(QByteArray("\r\nTo: ").append(to).append("\r\n")));
        files << saved(dir, QString::fromLatin1(to), built.bytes);
    }
    const QJsonArray verdicts = verify(*request.dkim, files);
    ASSERT_EQ(verdicts.size(), 3);
    for (const QJsonValue& v : verdicts)
        EXPECT_TRUE(v.toObject().value(QStringLiteral("ok")).toBool())
            << v.toObject().value(QStringLiteral("error")).toString().toStdString();
}

// A key verified against another domain's record, or another key, fails:
// the verifier is really checking.
TEST(DkimSign, OtherKeyFails)
{
    MailRequest request = requestFor(SignCase{"", DkimAlgorithm::Ed25519, "utf-8", false, false, false, false, false},
                                     QStringLiteral("127.0.0.1"), 25);
    const BuiltMessage built = buildRequestMessage(request);
    ASSERT_TRUE(built.ok());
    QTemporaryDir dir;
    DkimSigning other = *request.dkim;
    other.key = *DkimKey::generate(DkimAlgorithm::Ed25519);
    EXPECT_FALSE(
        verify(other, {saved(dir, u"m.eml"_s, built.bytes)}).at(0).toObject().value(QStringLiteral("ok")).toBool());
}

// Bodies whose lines hold blanks where the relaxed body form changes them
// (at the start, in runs, at the end, blank lines inside and after): each
// signed message verifies, and the same body with its blank runs changed
// as that form allows verifies as well.
TEST(DkimSign, BodiesWithRunsOfBlanksVerify)
{
    const QByteArray head = "From: Sender <sender@example.test>\r\nTo: reader@example.net\r\n"
                            "Subject: Blanks\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\n";
    const char* const bodies[] = {
        "one line\r\n",
        "  leading blanks\r\n\tand a tab\r\n",
        "inner  runs \t of\t\tblanks\r\n",
        "trailing blanks  \t\r\nnext\r\n",
        "a\r\n\r\n \t \r\nb after blank lines\r\n",
        "empty lines after it\r\n\r\n\r\n",
        "",
        "no line end at the end",
    };
    QTemporaryDir dir;
    QStringList files;
    for (const char* body : bodies) {
        const Result<QByteArray> signedMessage = dkimSign(head + body, *signingWith(DkimAlgorithm::Ed25519), 1);
        ASSERT_TRUE(signedMessage) << body;
        QByteArray loosened = *signedMessage;
        const qsizetype start = loosened.indexOf("\r\n\r\n") + 4;
        loosened.replace(start, loosened.size() - start,
                         QByteArray(body).replace(" ", "   ").replace("\t", " \t").replace("\r\n", " \r\n"));
        files << saved(dir, QStringLiteral("as-signed-%1.eml").arg(files.size()), *signedMessage)
              << saved(dir, QStringLiteral("loosened-%1.eml").arg(files.size()), loosened);
    }
    const QJsonArray verdicts = verify(*signingWith(DkimAlgorithm::Ed25519), files);
    ASSERT_EQ(verdicts.size(), files.size());
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QJsonObject v = verdicts.at(i).toObject();
        EXPECT_TRUE(v.value(QStringLiteral("ok")).toBool())
            << files[i].toStdString() << ": " << v.value(QStringLiteral("error")).toString().toStdString();
    }
}

struct PemCase {
    const char* name;
    QStringList opensslArgs; // makes the key file; empty: the bytes below
    QByteArray bytes;
    bool accepted;
    DkimAlgorithm algorithm;
};

// Keys made by the openssl tool are read back (and give the same record
// after a round trip through their PEM); what is no usable key is refused.
TEST(DkimKeys, ImportedPemIsCheckedAndRoundTrips)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("key.pem"));
    const PemCase cases[] = {
        {"rsa pkcs8",
         {u"genpkey"_s, u"-algorithm"_s, u"RSA"_s, u"-pkeyopt"_s, u"rsa_keygen_bits:2048"_s},
         {},
         true,
         DkimAlgorithm::Rsa},
        {"rsa traditional", {u"genrsa"_s, u"-traditional"_s, u"2048"_s}, {}, true, DkimAlgorithm::Rsa},
        {"ed25519", {u"genpkey"_s, u"-algorithm"_s, u"ED25519"_s}, {}, true, DkimAlgorithm::Ed25519},
        {"rsa 512 bits",
         {u"genpkey"_s, u"-algorithm"_s, u"RSA"_s, u"-pkeyopt"_s, u"rsa_keygen_bits:512"_s},
         {},
         false,
         DkimAlgorithm::Rsa},
        {"pass phrase",
         {u"genpkey"_s, u"-algorithm"_s, u"ED25519"_s, u"-aes256"_s, u"-pass"_s, u"pass:secret"_s},
         {},
         false,
         DkimAlgorithm::Ed25519},
        {"ec key",
         {u"genpkey"_s, u"-algorithm"_s, u"EC"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:P-256"_s},
         {},
         false,
         DkimAlgorithm::Rsa},
        {"not pem", {}, "hello", false, DkimAlgorithm::Rsa},
        {"truncated",
         {},
         "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEI\n-----END PRIVATE KEY-----\n",
         false,
         DkimAlgorithm::Rsa},
    };
    for (const PemCase& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray pem = c.bytes;
        if (!c.opensslArgs.isEmpty()) {
            QProcess openssl;
            // The command first, then where to write, then its options (genrsa takes the size last).
            openssl.start(QStringLiteral("openssl"),
                          QStringList{c.opensslArgs.first(), QStringLiteral("-out"), out} + c.opensslArgs.mid(1));
            openssl.waitForFinished(60000);
            ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
            pem = readAll(out);
        }
        const Result<DkimKey> key = DkimKey::fromPem(pem);
        ASSERT_EQ(key.ok(), c.accepted) << (key ? "" : key.error().message.toStdString());
        if (!key)
            continue;
        EXPECT_EQ(key->algorithm(), c.algorithm);
        const Result<DkimKey> again = DkimKey::fromPem(key->privatePem());
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(dkimRecordText(*again), dkimRecordText(*key));
        EXPECT_TRUE(dkimRecordText(*key).startsWith(c.algorithm == DkimAlgorithm::Rsa
                                                        ? QStringLiteral("v=DKIM1; k=rsa; p=MII")
                                                        : QStringLiteral("v=DKIM1; k=ed25519; p=")));
    }
    EXPECT_EQ(dkimRecordName(QStringLiteral("s1"), QStringLiteral("example.com")),
              QStringLiteral("s1._domainkey.example.com"));
}

const QByteArray kSecret = QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

TEST(Unsubscribe, TokenMatchesItsAddressOnly)
{
    const QByteArray token = unsubscribeToken(kSecret, QStringLiteral("Reader@Example.net"));
    EXPECT_EQ(token.size(), 22);
    EXPECT_FALSE(token.contains('+') || token.contains('/') || token.contains('='));
    EXPECT_TRUE(unsubscribeTokenMatches(kSecret, QStringLiteral("reader@example.net"), token));
    EXPECT_FALSE(unsubscribeTokenMatches(kSecret, QStringLiteral("other@example.net"), token));
    QByteArray changed = token;
    changed[5] = changed[5] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(unsubscribeTokenMatches(kSecret, QStringLiteral("reader@example.net"), changed));
    EXPECT_FALSE(unsubscribeTokenMatches(kSecret, QStringLiteral("reader@example.net"), token.left(21)));
    QByteArray otherSecret = kSecret;
    otherSecret[0] = 1;
    EXPECT_FALSE(unsubscribeTokenMatches(otherSecret, QStringLiteral("reader@example.net"), token));
}

struct ListCase {
    const char* name;
    ListSettings settings;
    QByteArray lines; // "%T" stands for the token
};

TEST(Unsubscribe, FieldsFollowTheSettings)
{
    const QString to = QStringLiteral("a+b@example.net");
    const QByteArray token = unsubscribeToken(kSecret, to);
    const ListCase cases[] = {
        {"all off", {}, {}},
        {"mailto only: no one-click",
         {QStringLiteral("leave@example.com"), {}, {}},
         "List-Unsubscribe:\r\n <mailto:leave@example.com?subject=unsubscribe%20%T>\r\n"},
        {"url only",
         {{}, QStringLiteral("https://example.com/u/{token}"), {}},
         "List-Unsubscribe: <https://example.com/u/%T>\r\nList-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n"},
        {"all, address in the url",
         {QStringLiteral("leave@example.com"), QStringLiteral("https://example.com/u?t={token}&e={email}"),
          QStringLiteral("news.example.com")},
         "List-Unsubscribe:\r\n <mailto:leave@example.com?subject=unsubscribe%20%T>,\r\n "
         "<https://example.com/u?t=%T&e=a%2Bb%40"
         "example.net>\r\nList-Unsubscribe-Post: List-Unsubscribe=One-Click\r\nList-Id: <news.example.com>\r\n"},
        {"http is left out",
         {QStringLiteral("leave@example.com"), QStringLiteral("http://example.com/u/{token}"), {}},
         "List-Unsubscribe:\r\n <mailto:leave@example.com?subject=unsubscribe%20%T>\r\n"},
        {"line breaks are left out",
         {QStringLiteral("leave@example.com\r\nBcc: x@example.org"),
          QStringLiteral("https://example.com/\r\nX-Evil: 1"), QStringLiteral("news.example.com\r\nX-Evil: 1")},
         {}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listHeaderLines(c.settings, kSecret, to), QByteArray(c.lines).replace("%T", token));
    }
}

struct FaultCase {
    const char* value;
    bool addressOk, urlOk, listIdOk;
};

TEST(Unsubscribe, SettingsAreChecked)
{
    const FaultCase cases[] = {
        {"", true, true, true},
        {"leave@example.com", true, false, false},
        {"https://example.com/u?t={token}", false, true, false},
        {"https://example.com/unsubscribe", false, true, false},
        {"http://example.com/u?t={token}", false, false, false},
        {"ftp://example.com/u", false, false, false},
        {"https://exa mple.com/u", false, false, false},
        {"https://example.com/u>,<https://evil.example", false, false, false},
        {"news.example.com", false, false, true},
        {"news..example.com", false, false, false},
        {"leave@example.com\nBcc: x@example.org", false, false, false},
        {"news.example.com\r", false, false, false},
        {"lève@example.com", false, false, false},
        {"leave@example.com?cc=x@example.org", false, false, false},
    };
    for (const FaultCase& c : cases) {
        const QString value = QString::fromUtf8(c.value);
        SCOPED_TRACE(c.value);
        EXPECT_EQ(unsubscribeAddressFault(value).isEmpty(), c.addressOk);
        EXPECT_EQ(unsubscribeUrlFault(value).isEmpty(), c.urlOk);
        EXPECT_EQ(listIdFault(value).isEmpty(), c.listIdOk);
    }
}

} // namespace
