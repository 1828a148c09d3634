// What the component puts into a message: character sets, structure,
// pictures, attachments, header safety, S/MIME.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include "SmtpTestSupport.h"
#include "mail/CharsetCodec.h"

using namespace sollerin::mail;
using namespace sollerin::testing;

namespace {

const char* const kAllCharsets[] = {
    "windows-1256", "iso-8859-4",  "windows-1257", "iso-8859-2", "windows-1250", "GB18030",       "gb2312",
    "hz-gb-2312",   "big5",        "iso-8859-5",   "koi8-r",     "koi8-u",       "windows-1251",  "iso-8859-7",
    "windows-1253", "windows-1255", "iso-2022-jp", "ks_c_5601-1987", "euc-kr",  "iso-8859-15",   "windows-874",
    "iso-8859-9",   "windows-1254", "utf-7",       "utf-8",      "windows-1258", "iso-8859-1",    "Windows-1252"};

void fillBasics(SmtpClient& client) {
  client.reset();
  client.setFromName(QStringLiteral("Sender"));
  client.setFromAddress(QStringLiteral("sender@example.test"));
  client.addRecipients(QStringLiteral("alice@example.test"), SmtpClient::RecipientTo);
  client.setSubject(QStringLiteral("Hello"));
  client.setBodyText(QStringLiteral("Body"));
}

TEST(SmtpCharsets, EveryListedCodeIsAcceptedAndNamedInBothBodies) {
  SmtpClient client;
  for (const char* code : kAllCharsets) {
    SCOPED_TRACE(code);
    fillBasics(client);
    client.setCharset(QString::fromLatin1(code));
    EXPECT_EQ(client.charset(), QString::fromLatin1(code));
    client.importHtmlBody(QStringLiteral("<html><body>Hi &amp; 1</body></html>"), QString());
    const BuiltMessage built = client.buildCurrentMessage();
    ASSERT_TRUE(built.ok()) << built.error.toStdString();
    const QByteArray needle = QByteArray(QByteArray("charset=") + code);
    EXPECT_EQ(built.bytes.count(needle) + built.bytes.count(QByteArray(QByteArray("charset=\"") + code + '"')), 2);
  }
}

TEST(SmtpCharsets, UnknownCodeKeepsThePreviousOne) {
  SmtpClient client;
  client.setCharset(QStringLiteral("koi8-r"));
  client.setCharset(QStringLiteral("no-such-set"));
  EXPECT_EQ(client.charset(), QStringLiteral("koi8-r"));
}

struct TextCase {
  const char* charset;
  const char* text;
};

// The bodies decode back to the original text with the charset they name.
TEST(SmtpCharsets, BodiesDecodeToTheOriginalText) {
  const TextCase cases[] = {
      {"windows-1251", "Привет, мир! Ёжик"},     {"koi8-r", "Съешь же ещё этих булок"},
      {"koi8-u", "Їжак і ґанок"},                {"iso-8859-5", "Добрый день"},
      {"GB18030", "你好，世界 — 𠀀"},            {"gb2312", "中文邮件测试"},
      {"hz-gb-2312", "中文邮件"},               {"big5", "繁體中文測試"},
      {"iso-2022-jp", "日本語のメール"},         {"euc-kr", "한국어 메일"},
      {"ks_c_5601-1987", "한국어"},              {"iso-8859-7", "Καλημέρα"},
      {"windows-1255", "שלום"},                  {"windows-1256", "مرحبا"},
      {"iso-8859-2", "Zażółć gęślą jaźń"},      {"windows-1254", "Güneşli ığdır"},
      {"utf-7", "Grüße €"},                      {"utf-8", "Grüße € 你好"},
      {"Windows-1252", "Café “quoted” €"},       {"iso-8859-15", "Prix 10 €"},
  };
  QTemporaryDir dir;
  QStringList files;
  SmtpClient client;
  for (const TextCase& c : cases) {
    fillBasics(client);
    client.setCharset(QString::fromLatin1(c.charset));
    client.setBodyText(QString::fromUtf8(c.text));
    client.importHtmlBody(QStringLiteral("<html><body><p>") + QString::fromUtf8(c.text) + QStringLiteral("</p></body></html>"),
                          QString());
    const BuiltMessage built = client.buildCurrentMessage();
    ASSERT_TRUE(built.ok()) << built.error.toStdString();
    QFile file(dir.filePath(QString::fromLatin1(c.charset) + QStringLiteral(".eml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(built.bytes);
    files << file.fileName();
  }
  const QJsonArray described = describeMessages(files);
  ASSERT_EQ(described.size(), static_cast<qsizetype>(std::size(cases)));
  for (qsizetype i = 0; i < described.size(); ++i) {
    SCOPED_TRACE(cases[i].charset);
    const QJsonObject message = described.at(i).toObject();
    const QJsonObject plain = partOfType(message, QStringLiteral("text/plain"));
    const QJsonObject html = partOfType(message, QStringLiteral("text/html"));
    EXPECT_EQ(plain.value(QStringLiteral("text")).toString().trimmed(), QString::fromUtf8(cases[i].text));
    EXPECT_TRUE(html.value(QStringLiteral("text")).toString().contains(QString::fromUtf8(cases[i].text)));
    EXPECT_EQ(plain.value(QStringLiteral("charset")).toString(), QString::fromLatin1(cases[i].charset).toLower());
  }
}

TEST(SmtpCharsets, CharactersOutsideTheSetBecomeReferencesInHtml) {
  const std::optional<QByteArray> html = encodeText(QStringLiteral("a€b"), QStringLiteral("iso-8859-1"), Unmappable::HtmlEscape);
  const std::optional<QByteArray> text = encodeText(QStringLiteral("a€b"), QStringLiteral("iso-8859-1"));
  ASSERT_TRUE(html && text);
  EXPECT_EQ(*html, QByteArray("a&#8364;b"));
  EXPECT_EQ(*text, QByteArray("a?b"));
}

TEST(SmtpMessage, CarriesHeadersAlternativesPictureAndAttachments) {
  QTemporaryDir dir;
  QDir(dir.path()).mkpath(QStringLiteral("img"));
  QFile picture(dir.filePath(QStringLiteral("img/logo.png")));
  ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
  picture.write(QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"));
  picture.close();
  const QString attachmentName = QStringLiteral("Prüfbericht Ω März.pdf");
  QFile attachment(dir.filePath(attachmentName));
  ASSERT_TRUE(attachment.open(QIODevice::WriteOnly));
  attachment.write(QByteArray(5000, 'x'));
  attachment.close();

  SmtpClient client;
  client.reset();
  client.setCharset(QStringLiteral("windows-1251"));
  client.setFromName(QStringLiteral("Отдел продаж"));
  client.setFromAddress(QStringLiteral("sales@example.test"));
  client.setReplyTo(QStringLiteral("answers@example.test"));
  client.addRecipients(QStringLiteral("\"Doe, Jane\" <jane@example.test>, bob@example.test"), SmtpClient::RecipientTo);
  client.addRecipients(QStringLiteral("carol@example.test"), SmtpClient::RecipientTo);
  client.addRecipients(QStringLiteral(""), SmtpClient::RecipientTo);
  client.setSubject(QStringLiteral("Предложение недели"));
  client.setBodyText(QStringLiteral("Текст"));
  EXPECT_EQ(client.importHtmlBody(QStringLiteral("<html><body><img src=\"img/logo.png\"><img src='img/logo.png'>"
                                                 "<img src=\"http://example.test/x.png\">Текст</body></html>"),
                                  dir.path()),
            1);
  EXPECT_EQ(client.addAttachment(dir.filePath(attachmentName)), 0);
  EXPECT_NE(client.addAttachment(dir.filePath(QStringLiteral("missing.txt"))), 0);
  EXPECT_FALSE(client.lastErrorText().isEmpty());

  const BuiltMessage built = client.buildCurrentMessage();
  ASSERT_TRUE(built.ok()) << built.error.toStdString();
  EXPECT_EQ(built.envelopeTo, (QStringList{QStringLiteral("jane@example.test"), QStringLiteral("bob@example.test"),
                                           QStringLiteral("carol@example.test")}));
  const QJsonObject message = describeBytes(built.bytes);
  const QJsonObject headers = message.value(QStringLiteral("headers")).toObject();
  EXPECT_EQ(headers.value(QStringLiteral("subject")).toString(), QStringLiteral("Предложение недели"));
  EXPECT_EQ(headers.value(QStringLiteral("from")).toString(), QStringLiteral("Отдел продаж <sales@example.test>"));
  EXPECT_EQ(headers.value(QStringLiteral("reply-to")).toString(), QStringLiteral("answers@example.test"));
  EXPECT_TRUE(headers.value(QStringLiteral("to")).toString().contains(QStringLiteral("\"Doe, Jane\" <jane@example.test>")));
  EXPECT_FALSE(headers.value(QStringLiteral("date")).toString().isEmpty());
  EXPECT_FALSE(headers.value(QStringLiteral("message-id")).toString().isEmpty());
  for (const QJsonValue& line : message.value(QStringLiteral("header_lines")).toArray()) {
    EXPECT_LE(line.toString().size(), 998);
    EXPECT_FALSE(line.toString().contains(QStringLiteral("Отдел")));  // encoded, never raw 8-bit
  }

  const QJsonObject html = partOfType(message, QStringLiteral("text/html"));
  const QJsonObject png = partOfType(message, QStringLiteral("image/png"));
  ASSERT_FALSE(png.isEmpty());
  const QString cid = png.value(QStringLiteral("content_id")).toString();
  ASSERT_TRUE(cid.startsWith(QLatin1Char('<')) && cid.endsWith(QLatin1Char('>')));
  const QString reference = QStringLiteral("cid:") + cid.mid(1, cid.size() - 2);
  EXPECT_EQ(html.value(QStringLiteral("text")).toString().count(reference), 2);
  EXPECT_TRUE(html.value(QStringLiteral("text")).toString().contains(QStringLiteral("http://example.test/x.png")));
  const QJsonObject pdf = partOfType(message, QStringLiteral("application/pdf"));
  EXPECT_EQ(pdf.value(QStringLiteral("filename")).toString(), attachmentName);
  EXPECT_EQ(pdf.value(QStringLiteral("size")).toInt(), 5000);
  EXPECT_TRUE(message.value(QStringLiteral("defects")).toArray().isEmpty());

  QStringList structure;
  for (const QJsonValue& part : message.value(QStringLiteral("parts")).toArray())
    structure << part.toObject().value(QStringLiteral("type")).toString();
  EXPECT_EQ(structure, (QStringList{QStringLiteral("multipart/mixed"), QStringLiteral("multipart/alternative"),
                                    QStringLiteral("text/plain"), QStringLiteral("multipart/related"),
                                    QStringLiteral("text/html"), QStringLiteral("image/png"),
                                    QStringLiteral("application/pdf")}));
}

// A run hands the same document for every message; its pictures are the files there now.
TEST(SmtpMessage, SameDocumentFindsThePicturesThatExistNow) {
  QTemporaryDir dir;
  const QString html = QStringLiteral("<html><body><img src=\"logo.png\">x</body></html>");
  SmtpClient client;
  fillBasics(client);
  EXPECT_EQ(client.importHtmlBody(html, dir.path()), 0);
  QFile picture(dir.filePath(QStringLiteral("logo.png")));
  ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
  picture.write(QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"));
  picture.close();
  EXPECT_EQ(client.importHtmlBody(html, dir.path()), 1);
  EXPECT_FALSE(partOfType(describeBytes(client.buildCurrentMessage().bytes), QStringLiteral("image/png")).isEmpty());
  ASSERT_TRUE(picture.remove());
  EXPECT_EQ(client.importHtmlBody(html, dir.path()), 0);
  EXPECT_TRUE(partOfType(describeBytes(client.buildCurrentMessage().bytes), QStringLiteral("image/png")).isEmpty());
}

// A run builds its messages from what the previous one shares with it; each
// must read as the one built from scratch, whatever its To field holds.
TEST(SmtpMessage, SharedPartsGiveTheSameMessageAsAFreshBuild) {
  const char* const toFields[] = {
      "plain@example.test",         " First.Last+tag@sub.example.test ", "\"Doe, Jane\" <jane@example.test>",
      "Jörg Brück <joerg@example.test>", "o'brien@example.test",           "x@example.test, y@example.test",
      "user@exämple.test",             "a..b@example.test"};
  MailContent content;
  content.fromName = QStringLiteral("Отдел продаж");
  content.fromAddress = QStringLiteral("sales@example.test");
  content.cc = {QStringLiteral("copy@example.test")};
  content.replyTo = QStringLiteral("answers@example.test");
  content.subject = QStringLiteral("Предложение недели");
  content.textBody = QStringLiteral("Текст");
  content.htmlBody = QStringLiteral("<html><body><p>Текст</p></body></html>");
  content.charset = QStringLiteral("koi8-r");
  MessageCache cache;
  QTemporaryDir dir;
  QStringList files;
  std::vector<BuiltMessage> built;
  for (const char* to : toFields) {
    content.to = {QString::fromUtf8(to)};
    const BuiltMessage shared = buildMessage(content, {}, &cache), fresh = buildMessage(content);
    EXPECT_EQ(shared.error, fresh.error) << to;
    if (!fresh.ok()) continue;  // refused alike
    for (const BuiltMessage& b : {shared, fresh}) {
      built.push_back(b);
      QFile file(dir.filePath(QStringLiteral("%1.eml").arg(files.size())));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(b.bytes);
      files << file.fileName();
    }
  }
  ASSERT_EQ(files.size(), 2 * (qsizetype(std::size(toFields)) - 1));
  const QJsonArray described = describeMessages(files);
  ASSERT_EQ(described.size(), files.size());
  for (qsizetype i = 0; i < described.size(); i += 2) {
    SCOPED_TRACE(toFields[i / 2]);
    const QJsonObject shared = described[i].toObject(), fresh = described[i + 1].toObject();
    EXPECT_EQ(built[std::size_t(i)].envelopeTo, built[std::size_t(i + 1)].envelopeTo);
    QJsonObject sharedHeaders = shared.value(QStringLiteral("headers")).toObject();
    QJsonObject freshHeaders = fresh.value(QStringLiteral("headers")).toObject();
    const QDateTime date = QDateTime::fromString(sharedHeaders.value(QStringLiteral("date")).toString(), Qt::RFC2822Date);
    EXPECT_TRUE(date.isValid() && qAbs(date.secsTo(QDateTime::currentDateTime())) < 120)
        << sharedHeaders.value(QStringLiteral("date")).toString().toStdString();
    for (const char* stamped : {"date", "message-id"}) {
      EXPECT_FALSE(sharedHeaders.take(QLatin1String(stamped)).toString().isEmpty()) << stamped;
      freshHeaders.remove(QLatin1String(stamped));
    }
    for (QJsonObject* h : {&sharedHeaders, &freshHeaders})  // the boundary is drawn anew
      (*h)[QStringLiteral("content-type")] = h->value(QStringLiteral("content-type")).toString().section(u';', 0, 0);
    const auto json = [](const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); };
    EXPECT_EQ(json(sharedHeaders), json(freshHeaders));
    EXPECT_EQ(shared.value(QStringLiteral("parts")), fresh.value(QStringLiteral("parts")));
    EXPECT_TRUE(shared.value(QStringLiteral("defects")).toArray().isEmpty());
    QStringList names;
    for (const QJsonValue& name : shared.value(QStringLiteral("header_names")).toArray()) names << name.toString();
    EXPECT_EQ(names.count(QStringLiteral("to")), 1) << names.join(QLatin1Char(' ')).toStdString();
    for (const QJsonValue& line : shared.value(QStringLiteral("header_lines")).toArray()) {
      EXPECT_LE(line.toString().size(), 998);
      EXPECT_FALSE(line.toString().contains(QStringLiteral("Jörg")));  // encoded, never raw 8-bit
    }
  }
}

TEST(SmtpMessage, PlainTextOnlyWithoutTheSecondModeOption) {
  SmtpClient client;
  fillBasics(client);
  client.setSecondModeOption(0);
  client.importHtmlBody(QStringLiteral("<html><body>x</body></html>"), QString());
  const QJsonObject message = describeBytes(client.buildCurrentMessage().bytes);
  EXPECT_EQ(message.value(QStringLiteral("parts")).toArray().size(), 1);
  EXPECT_EQ(partOfType(message, QStringLiteral("text/plain")).value(QStringLiteral("text")).toString().trimmed(),
            QStringLiteral("Body"));
}

struct InjectionCase {
  const char* field;
};

class HeaderInjection : public ::testing::TestWithParam<InjectionCase> {};

// A line break in any field can never start a header of its own.
TEST_P(HeaderInjection, LineBreaksNeverAddAHeader) {
  const QString evil = QStringLiteral("x\r\nBcc: evil@attacker.test\nX-Evil: 1\r\n\r\nbody");
  QTemporaryDir dir;
  const QString field = QString::fromLatin1(GetParam().field);
  SmtpClient client;
  fillBasics(client);
  if (field == QLatin1String("subject")) client.setSubject(evil);
  if (field == QLatin1String("fromName")) client.setFromName(evil);
  if (field == QLatin1String("to")) client.addRecipients(QStringLiteral("\"") + evil + QStringLiteral("\" <t@example.test>"), 0);
  if (field == QLatin1String("cc")) client.addRecipients(QStringLiteral("c@example.test\r\nBcc: evil@attacker.test"), 1);
  if (field == QLatin1String("replyTo")) client.setReplyTo(QStringLiteral("r@example.test\r\nBcc: evil@attacker.test"));
  if (field == QLatin1String("attachment")) {
    QFile file(dir.filePath(QStringLiteral("a\nBcc: evil@attacker.test.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("data");
    file.close();
    ASSERT_EQ(client.addAttachment(file.fileName()), 0);
  }
  const BuiltMessage built = client.buildCurrentMessage();
  if (!built.ok()) return;  // refusing the field is just as safe
  EXPECT_FALSE(built.envelopeTo.join(QLatin1Char(',')).contains(QStringLiteral("attacker")));
  const QJsonObject message = describeBytes(built.bytes);
  const QJsonArray names = message.value(QStringLiteral("header_names")).toArray();
  EXPECT_FALSE(names.contains(QStringLiteral("bcc")));
  EXPECT_FALSE(names.contains(QStringLiteral("x-evil")));
  for (const QJsonValue& part : message.value(QStringLiteral("parts")).toArray())
    EXPECT_FALSE(part.toObject().value(QStringLiteral("text")).toString().contains(QStringLiteral("Bcc")));
  EXPECT_FALSE(built.bytes.contains("\nBcc:"));
  EXPECT_FALSE(built.bytes.contains("\nX-Evil:"));
}

INSTANTIATE_TEST_SUITE_P(Fields, HeaderInjection,
                         ::testing::Values(InjectionCase{"subject"}, InjectionCase{"fromName"}, InjectionCase{"to"},
                                           InjectionCase{"cc"}, InjectionCase{"replyTo"},
                                           InjectionCase{"attachment"}));

TEST(SmtpMessage, BuildFailuresAreReportedByTheErrorEvent) {
  SmtpClient client;
  client.reset();
  client.addRecipients(QStringLiteral("alice@example.test"), 0);
  const SendEvents events = sendAndWait(client);
  EXPECT_EQ(events.names, QStringList{QStringLiteral("error")});
  EXPECT_FALSE(events.errorText.isEmpty());
  EXPECT_EQ(client.lastErrorText(), events.errorText);
}

// --- certificates and S/MIME --------------------------------------------

struct FindCase {
  const char* subject;
  const char* store;
  bool found;
  bool privateKey;
};

class CertificateStores : public ::testing::TestWithParam<FindCase> {};

TEST_P(CertificateStores, FindBySubjectMatchesTheMailAddress) {
  SmtpCertificate certificate(TestCertificates::get().dataFolder());
  const FindCase& c = GetParam();
  EXPECT_EQ(certificate.findBySubject(QString::fromUtf8(c.subject), SmtpCertificate::CurrentUserStore,
                                      QString::fromLatin1(c.store)),
            c.found);
  EXPECT_EQ(certificate.hasPrivateKey(), c.privateKey);
  EXPECT_EQ(certificate.lastErrorText().isEmpty(), c.found);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CertificateStores,
    ::testing::Values(FindCase{"alice@example.test", "my", true, true},          // subjectAltName, PEM with key
                      FindCase{"ALICE@Example.Test", "my", true, true},          // letter case ignored
                      FindCase{"\"Alice, A\" <alice@example.test>", "my", true, true},
                      FindCase{"bob@example.test", "my", true, true},            // emailAddress, PKCS#12
                      FindCase{"carol@example.test", "AddressBook", true, false},
                      FindCase{"carol@example.test", "my", false, false},
                      FindCase{"alice@example.test", "AddressBook", false, false},
                      FindCase{"nobody@example.test", "my", false, false},
                      FindCase{"alice@example.test", "NoSuchStore", false, false}));

QByteArray runOpenssl(const QStringList& arguments, int* exitCode) {
  QProcess process;
  process.start(QStringLiteral("openssl"), arguments);
  process.waitForFinished(30000);
  *exitCode = process.exitCode();
  return process.readAllStandardOutput() + process.readAllStandardError();
}

struct SmimeCase {
  bool sign;
  bool encrypt;
};

class Smime : public ::testing::TestWithParam<SmimeCase> {};

// Signed, encrypted, and signed-then-encrypted messages open with openssl and
// hold the original content.
TEST_P(Smime, RecipientsCanVerifyAndDecrypt) {
  const TestCertificates& certs = TestCertificates::get();
  SmtpClient client;
  client.setDataFolder(certs.dataFolder());
  fillBasics(client);
  client.setCharset(QStringLiteral("koi8-r"));
  client.setBodyText(QStringLiteral("Секретный текст"));
  client.importHtmlBody(QStringLiteral("<html><body>Секретный текст</body></html>"), QString());
  if (GetParam().sign) {
    ASSERT_TRUE(client.signerCertificate().findBySubject(QStringLiteral("alice@example.test"), SmtpCertificate::CurrentUserStore,
                                                         QStringLiteral("my")));
  }
  if (GetParam().encrypt) {
    SmtpCertificate certificate(certs.dataFolder());
    ASSERT_TRUE(certificate.findBySubject(QStringLiteral("carol@example.test"), SmtpCertificate::CurrentUserStore,
                                          QStringLiteral("AddressBook")));
    client.recipientCertificates().add(certificate);
    ASSERT_TRUE(certificate.findBySubject(QStringLiteral("bob@example.test"), SmtpCertificate::CurrentUserStore,
                                          QStringLiteral("my")));
    client.recipientCertificates().add(certificate);  // carol's stays in the list
    EXPECT_EQ(client.recipientCertificates().count(), 2);
  }
  // Delivered through the test server, so the bytes checked are those that arrived.
  TestServer server;
  client.setServerAddress(QStringLiteral("127.0.0.1"));
  client.setServerPort(server.port());
  ASSERT_TRUE(sendAndWait(client).delivered()) << client.lastErrorText().toStdString();
  QString current = server.message(1);
  const QJsonObject outer = describeMessage(current);
  QTemporaryDir dir;
  int rc = 0;
  if (GetParam().encrypt) {
    EXPECT_EQ(partOfType(outer, QStringLiteral("application/pkcs7-mime")).value(QStringLiteral("filename")).toString(),
              QStringLiteral("smime.p7m"));
    for (const char* who : {"carol", "bob"}) {
      const QString out = dir.filePath(QStringLiteral("decrypted-") + QLatin1String(who));
      const QByteArray log = runOpenssl({QStringLiteral("cms"), QStringLiteral("-decrypt"), QStringLiteral("-in"), current,
                                         QStringLiteral("-recip"), certs.path(who == QByteArray("carol") ? "carol.pem" : "bob.pem"),
                                         QStringLiteral("-inkey"), certs.path(who == QByteArray("carol") ? "carol.key" : "bob.key"),
                                         QStringLiteral("-out"), out},
                                        &rc);
      ASSERT_EQ(rc, 0) << log.toStdString();
    }
    current = dir.filePath(QStringLiteral("decrypted-carol"));
  }
  if (GetParam().sign) {
    EXPECT_FALSE(partOfType(describeMessage(current), QStringLiteral("application/pkcs7-signature")).isEmpty());
    const QString out = dir.filePath(QStringLiteral("verified"));
    const QByteArray log = runOpenssl({QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-in"), current,
                                       QStringLiteral("-CAfile"), certs.path("ca.pem"), QStringLiteral("-out"), out},
                                      &rc);
    ASSERT_EQ(rc, 0) << log.toStdString();
    current = out;
  }
  const QJsonObject inner = describeMessage(current);
  EXPECT_EQ(partOfType(inner, QStringLiteral("text/plain")).value(QStringLiteral("text")).toString(), QStringLiteral("Секретный текст"));
  EXPECT_EQ(partOfType(inner, QStringLiteral("text/plain")).value(QStringLiteral("charset")).toString(), QStringLiteral("koi8-r"));
}

INSTANTIATE_TEST_SUITE_P(Modes, Smime,
                         ::testing::Values(SmimeCase{true, false}, SmimeCase{false, true}, SmimeCase{true, true}));

}  // namespace
