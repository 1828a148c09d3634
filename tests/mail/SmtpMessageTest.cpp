// What the component puts into a message: character sets, structure,
// pictures, attachments, header safety, S/MIME.
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include "SmtpTestSupport.h"
#include "mail/CharsetCodec.h"

using namespace sollerin::mail;
using namespace sollerin::testing;

namespace {

// The spelling matters, letter case included: the first test looks for each code byte for byte in
// the finished message.
const char* const kAllCharsets[] = {
    "windows-1256", "iso-8859-4",   "windows-1257", "iso-8859-2",     "windows-1250", "GB18030",      "gb2312",
    "hz-gb-2312",   "big5",         "iso-8859-5",   "koi8-r",         "koi8-u",       "windows-1251", "iso-8859-7",
    "windows-1253", "windows-1255", "iso-2022-jp",  "ks_c_5601-1987", "euc-kr",       "iso-8859-15",  "windows-874",
    "iso-8859-9",   "windows-1254", "utf-7",        "utf-8",          "windows-1258", "iso-8859-1",   "Windows-1252"};

// The smallest request that builds: one sender, one recipient, a subject and a plain body, with no
// HTML and no server. Tests change single fields of it, so a failure points at the changed field.
MailRequest basicRequest()
{
    MailRequest request;
    request.content.fromName = QStringLiteral("Sender");
    request.content.fromAddress = QStringLiteral("sender@example.test");
    request.content.to = recipientList(QStringLiteral("alice@example.test"));
    request.content.subject = QStringLiteral("Hello");
    request.content.textBody = QStringLiteral("Body");
    return request;
}

// A PNG of one pixel.
const QByteArray kPng =
    QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c4944"
                        "4154789c63f8cfc0000003010100c9fe92ef0000000049454e44ae426082");

// Returns the path, so that a test can create a file and keep its name in one statement. A failed
// open is only recorded, because a fatal assertion cannot be used in a function that returns a
// value.
QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    return path;
}

// The HTML document with the pictures it shows from the inserted picture files.
HtmlPictureEmbedder::Embedded setHtml(MailContent& content, HtmlPictureEmbedder& embedder, const QString& html,
                                      const QString& baseFolder, const QStringList& inserted)
{
    // The HTML and the pictures must come from the same embed() call, since the cid: references in
    // one name the parts in the other. Both replace what the content held before, so a second call
    // leaves no old pictures behind. leftOut goes only to the caller.
    HtmlPictureEmbedder::Embedded embedded = embedder.embed(html, baseFolder, inserted);
    content.htmlBody = embedded.html;
    content.pictures = embedded.pictures;
    return embedded;
}

TEST(SmtpCharsets, EveryListedCodeIsAcceptedAndNamedInBothBodies)
{
    for (const char* code : kAllCharsets) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(isKnownCharset(QString::fromLatin1(code)));
        MailRequest request = basicRequest();
        request.content.charset = QString::fromLatin1(code);
        // Plain ASCII, so that every set in the list can carry it and only the naming of the
        // charset is tested.
        request.content.htmlBody = QStringLiteral("<html><body>Hi &amp; 1</body></html>");
        const BuiltMessage built = buildRequestMessage(request);
        ASSERT_TRUE(built.ok()) << built.error.toStdString();
        const QByteArray needle = QByteArray(QByteArray("charset=") + code);
        // The parameter may be written bare or in quotes, as charset=koi8-r or charset="koi8-r".
        // The quote sign keeps the bare needle from matching the quoted form, so nothing is
        // counted twice; the sum is 2, once for the text body and once for the HTML body.
        EXPECT_EQ(built.bytes.count(needle) + built.bytes.count(QByteArray(QByteArray("charset=\"") + code + '"')), 2);
    }
}

// An unknown code is told apart from a known one, and a message in it is refused with the code named.
TEST(SmtpCharsets, UnknownCodeIsRefused)
{
    EXPECT_TRUE(isKnownCharset(QStringLiteral("koi8-r")));
    // An empty code is refused like an unknown name; it does not stand for a default set.
    for (const char* code : {"no-such-set", ""}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(isKnownCharset(QString::fromLatin1(code)));
        MailRequest request = basicRequest();
        request.content.charset = QString::fromLatin1(code);
        const BuiltMessage built = buildRequestMessage(request);
        EXPECT_FALSE(built.ok());
        EXPECT_TRUE(built.error.contains(QStringLiteral("character set"))) << built.error.toStdString();
        EXPECT_TRUE(built.error.contains(QString::fromLatin1(code))) << built.error.toStdString();
    }
}

// One row: the code as it is put into the request, and a UTF-8 text made only of characters which
// that set can hold.
struct TextCase {
    const char* charset;
    const char* text;
};

// The bodies decode back to the original text with the charset they name.
TEST(SmtpCharsets, BodiesDecodeToTheOriginalText)
{
    // The last character of the GB18030 row lies outside the basic plane, so it is a surrogate
    // pair in the QString and must be encoded as one character. The rows with a euro sign check a
    // character that iso-8859-1 lacks.
    const TextCase cases[] = {
        {"windows-1251", "Привет, мир! Ёжик"},
        {"koi8-r", "Съешь же ещё этих булок"},
        {"koi8-u", "Їжак і ґанок"},
        {"iso-8859-5", "Добрый день"},
        {"GB18030", "你好，世界 — 𠀀"},
        {"gb2312", "中文邮件测试"},
        {"hz-gb-2312", "中文邮件"},
        {"big5", "繁體中文測試"},
        {"iso-2022-jp", "日本語のメール"},
        {"euc-kr", "한국어 메일"},
        {"ks_c_5601-1987", "한국어"},
        {"iso-8859-7", "Καλημέρα"},
        {"windows-1255", "שלום"},
        {"windows-1256", "مرحبا"},
        {"iso-8859-2", "Zażółć gęślą jaźń"},
        {"windows-1254", "Güneşli ığdır"},
        {"utf-7", "Grüße €"},
        {"utf-8", "Grüße € 你好"},
        {"Windows-1252", "Café “quoted” €"},
        {"iso-8859-15", "Prix 10 €"},
    };
    // All messages are written first and described in one call, so entry i of the answer belongs
    // to cases[i]. The files are named after their charset, so a code may stand in the table only
    // once.
    QTemporaryDir dir;
    QStringList files;
    for (const TextCase& c : cases) {
        MailRequest request = basicRequest();
        request.content.charset = QString::fromLatin1(c.charset);
        request.content.textBody = QString::fromUtf8(c.text);
        request.content.htmlBody =
            QStringLiteral("<html><body><p>") + QString::fromUtf8(c.text) + QStringLiteral("</p></body></html>");
        const BuiltMessage built = buildRequestMessage(request);
        ASSERT_TRUE(built.ok()) << built.error.toStdString();
        // The file object ends with each round of the loop, which writes its buffer out and closes
        // it before describeMessages() reads the files.
        QFile file(dir.filePath(QString::fromLatin1(c.charset) + QStringLiteral(".eml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(built.bytes);
        files << file.fileName();
    }
    const QJsonArray described = describeMessages(files);
    // Fatal, because the loop below uses the index of the answer for the table as well.
    ASSERT_EQ(described.size(), static_cast<qsizetype>(std::size(cases)));
    for (qsizetype i = 0; i < described.size(); ++i) {
        SCOPED_TRACE(cases[i].charset);
        const QJsonObject message = described.at(i).toObject();
        const QJsonObject plain = partOfType(message, QStringLiteral("text/plain"));
        const QJsonObject html = partOfType(message, QStringLiteral("text/html"));
        // The line break that may end a text body is not part of the text, so it is trimmed before
        // comparing. The HTML text is only searched, as it has its tags around it.
        EXPECT_EQ(plain.value(QStringLiteral("text")).toString().trimmed(), QString::fromUtf8(cases[i].text));
        EXPECT_TRUE(html.value(QStringLiteral("text")).toString().contains(QString::fromUtf8(cases[i].text)));
        // The charset is reported in lower case, so "GB18030" is compared as "gb18030".
        EXPECT_EQ(plain.value(QStringLiteral("charset")).toString(), QString::fromLatin1(cases[i].charset).toLower());
    }
}

TEST(SmtpCharsets, CharactersOutsideTheSetBecomeReferencesInHtml)
{
    // The euro sign is U+20AC, 8364 in decimal, and iso-8859-1 has no place for it. HTML can still
    // show it through a numeric reference; plain text has no such form, so the default puts "?"
    // there.
    const std::optional<QByteArray> html =
        encodeText(QStringLiteral("a€b"), QStringLiteral("iso-8859-1"), Unmappable::HtmlEscape);
    const std::optional<QByteArray> text = encodeText(QStringLiteral("a€b"), QStringLiteral("iso-8859-1"));
    ASSERT_TRUE(html && text);
    EXPECT_EQ(*html, QByteArray("a&#8364;b"));
    EXPECT_EQ(*text, QByteArray("a?b"));
}

// Keyboards type Vietnamese precomposed; windows-1258 carries some letters
// precomposed and the tone marks as combining characters. Every letter goes
// through and reads back as typed; only what the set lacks becomes "?".
TEST(SmtpCharsets, VietnameseTypedPrecomposedSurvivesWindows1258)
{
    // The last row adds a Chinese character that the set lacks; it alone is lost, and the letters
    // before it stay whole.
    const struct {
        const char* typed;
        const char* expected; // after a round trip, compared in composed form
    } cases[] = {
        {"Tiếng Việt có dấu", "Tiếng Việt có dấu"},
        {"Người ữ Ặ ộ ỹ Ỵ đ Đ ơ ư", "Người ữ Ặ ộ ỹ Ỵ đ Đ ơ ư"},
        {"Hà Nội, Thành phố Hồ Chí Minh", "Hà Nội, Thành phố Hồ Chí Minh"},
        {"Xin chào 你", "Xin chào ?"},
    };
    for (const auto& c : cases) {
        const QString typed = QString::fromUtf8(c.typed);
        SCOPED_TRACE(c.typed);
        const std::optional<QByteArray> bytes = encodeText(typed, QStringLiteral("windows-1258"));
        ASSERT_TRUE(bytes);
        const std::optional<QString> back = decodeText(*bytes, QStringLiteral("windows-1258"));
        ASSERT_TRUE(back);
        // The decoded text may hold a letter and its tone mark as two characters: "ế" can come
        // back as "ê" and a combining acute. Composing them first makes it equal to what was
        // typed.
        EXPECT_EQ(back->normalized(QString::NormalizationForm_C), QString::fromUtf8(c.expected));
    }
}

TEST(SmtpMessage, CarriesHeadersAlternativesPictureAndAttachments)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("img"));
    QFile picture(dir.filePath(QStringLiteral("img/logo.png")));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    // Just the PNG signature and the start of the first chunk. Pictures are told by their leading
    // bytes, so no complete image is needed.
    picture.write(QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"));
    picture.close();
    // The message is in windows-1251, which has neither "ü" nor "Ω". The name can come back whole
    // only if it is encoded independently of the body's charset.
    const QString attachmentName = QStringLiteral("Prüfbericht Ω März.pdf");
    QFile attachment(dir.filePath(attachmentName));
    ASSERT_TRUE(attachment.open(QIODevice::WriteOnly));
    attachment.write(QByteArray(5000, 'x'));
    attachment.close();

    MailRequest request;
    MailContent& content = request.content;
    content.charset = QStringLiteral("windows-1251");
    content.fromName = QStringLiteral("Отдел продаж");
    content.fromAddress = QStringLiteral("sales@example.test");
    content.replyTo = QStringLiteral("answers@example.test");
    // The comma inside the quotes does not split, so this gives two recipients. The next two lines
    // add one more and none, which makes the three envelope addresses checked below.
    content.to = recipientList(QStringLiteral("\"Doe, Jane\" <jane@example.test>, bob@example.test"));
    content.to += recipientList(QStringLiteral("carol@example.test"));
    content.to += recipientList(QStringLiteral(""));
    content.subject = QStringLiteral("Предложение недели");
    content.textBody = QStringLiteral("Текст");
    HtmlPictureEmbedder embedder;
    // The same file is named twice, once in double and once in single quotes, and must travel as
    // one part with two references. The web picture is not a local file and keeps its address.
    setHtml(content, embedder,
            QStringLiteral("<html><body><img src=\"img/logo.png\"><img src='img/logo.png'>"
                           "<img src=\"http://example.test/x.png\">Текст</body></html>"),
            dir.path(), {dir.filePath(QStringLiteral("img/logo.png"))});
    EXPECT_EQ(content.pictures.size(), 1u);
    Attachment read;
    QString error;
    // The file was closed above, so all 5000 bytes are on disk when it is read here.
    ASSERT_TRUE(readAttachment(dir.filePath(attachmentName), read, error)) << error.toStdString();
    content.attachments.push_back(read);

    const BuiltMessage built = buildRequestMessage(request);
    ASSERT_TRUE(built.ok()) << built.error.toStdString();
    // The envelope takes the bare addresses in the order given; the display names stay in the To
    // header, as checked below.
    EXPECT_EQ(built.envelopeTo, (QStringList{QStringLiteral("jane@example.test"), QStringLiteral("bob@example.test"),
                                             QStringLiteral("carol@example.test")}));
    const QJsonObject message = describeBytes(built.bytes);
    const QJsonObject headers = message.value(QStringLiteral("headers")).toObject();
    EXPECT_EQ(headers.value(QStringLiteral("subject")).toString(), QStringLiteral("Предложение недели"));
    EXPECT_EQ(headers.value(QStringLiteral("from")).toString(), QStringLiteral("Отдел продаж <sales@example.test>"));
    EXPECT_EQ(headers.value(QStringLiteral("reply-to")).toString(), QStringLiteral("answers@example.test"));
    EXPECT_TRUE(
        headers.value(QStringLiteral("to")).toString().contains(QStringLiteral("\"Doe, Jane\" <jane@example.test>")));
    EXPECT_FALSE(headers.value(QStringLiteral("date")).toString().isEmpty());
    EXPECT_FALSE(headers.value(QStringLiteral("message-id")).toString().isEmpty());
    for (const QJsonValue& line : message.value(QStringLiteral("header_lines")).toArray()) {
        // Internet mail allows at most 998 characters in a line, not counting the line break;
        // longer headers have to be folded.
        EXPECT_LE(line.toString().size(), 998);
        EXPECT_FALSE(line.toString().contains(QStringLiteral("Отдел"))); // encoded, never raw 8-bit
    }

    const QJsonObject html = partOfType(message, QStringLiteral("text/html"));
    const QJsonObject png = partOfType(message, QStringLiteral("image/png"));
    ASSERT_FALSE(png.isEmpty());
    const QString cid = png.value(QStringLiteral("content_id")).toString();
    ASSERT_TRUE(cid.startsWith(QLatin1Char('<')) && cid.endsWith(QLatin1Char('>')));
    // A Content-ID stands in angle brackets and a cid: reference goes without them. For "<a@b>",
    // of size 5, mid(1, 3) gives "a@b".
    const QString reference = QStringLiteral("cid:") + cid.mid(1, cid.size() - 2);
    EXPECT_EQ(html.value(QStringLiteral("text")).toString().count(reference), 2);
    EXPECT_TRUE(html.value(QStringLiteral("text")).toString().contains(QStringLiteral("http://example.test/x.png")));
    const QJsonObject pdf = partOfType(message, QStringLiteral("application/pdf"));
    EXPECT_EQ(pdf.value(QStringLiteral("filename")).toString(), attachmentName);
    EXPECT_EQ(pdf.value(QStringLiteral("size")).toInt(), 5000);
    // The parser that reads the message back found nothing malformed in it.
    EXPECT_TRUE(message.value(QStringLiteral("defects")).toArray().isEmpty());

    QStringList structure;
    for (const QJsonValue& part : message.value(QStringLiteral("parts")).toArray())
        structure << part.toObject().value(QStringLiteral("type")).toString();
    // Each container comes before its contents. Plain text precedes the richer form, since mail
    // programs show the last alternative they can handle. The picture sits in multipart/related
    // next to the HTML that refers to it, and the attachment stays outside both, at the end of
    // multipart/mixed.
    EXPECT_EQ(structure, (QStringList{QStringLiteral("multipart/mixed"), QStringLiteral("multipart/alternative"),
                                      QStringLiteral("text/plain"), QStringLiteral("multipart/related"),
                                      QStringLiteral("text/html"), QStringLiteral("image/png"),
                                      QStringLiteral("application/pdf")}));
}

// What is not a readable file is no attachment, and the reason is told.
TEST(SmtpMessage, AttachmentsOnlyFromReadableFiles)
{
    QTemporaryDir dir;
    // Three ways to be unreadable: a name with no file behind it, a folder, and an empty path.
    // Each must give an error text as well as false.
    for (const QString& path : {dir.filePath(QStringLiteral("missing.txt")), dir.path(), QString()}) {
        SCOPED_TRACE(path.toStdString());
        Attachment attachment;
        QString error;
        EXPECT_FALSE(readAttachment(path, attachment, error));
        EXPECT_FALSE(error.isEmpty());
    }
}

// Recipient lists split at commas and semicolons outside quoted display names.
TEST(SmtpMessage, RecipientListsSplitOutsideQuotes)
{
    // The items are expected as they stand in the list, quotes and angle brackets included, but
    // without the spaces around them.
    struct ListCase {
        const char* list;
        QStringList items;
    };
    // Separators with nothing between them add no item, so " ; , " is an empty list and ",, "
    // between two addresses counts as one split.
    const ListCase cases[] = {
        {"", {}},
        {" ; , ", {}},
        {"alice@example.test", {QStringLiteral("alice@example.test")}},
        {"\"Doe, Jane\" <jane@example.test>, bob@example.test",
         {QStringLiteral("\"Doe, Jane\" <jane@example.test>"), QStringLiteral("bob@example.test")}},
        {"a@example.test;b@example.test ,, c@example.test",
         {QStringLiteral("a@example.test"), QStringLiteral("b@example.test"), QStringLiteral("c@example.test")}},
    };
    for (const ListCase& c : cases)
        EXPECT_EQ(recipientList(QString::fromUtf8(c.list)), c.items) << c.list;
}

// A run hands the same document for every message; its pictures are the files there now.
TEST(SmtpMessage, SameDocumentFindsThePicturesThatExistNow)
{
    QTemporaryDir dir;
    const QString html = QStringLiteral("<html><body><img src=\"logo.png\">x</body></html>");
    // One embedder serves all three calls with the same arguments, so whatever it keeps between
    // calls must not hide that the file appeared or vanished.
    HtmlPictureEmbedder embedder;
    MailRequest request = basicRequest();
    // The picture is on the inserted list but does not exist yet: the call succeeds with no
    // pictures.
    setHtml(request.content, embedder, html, dir.path(), {dir.filePath(QStringLiteral("logo.png"))});
    EXPECT_EQ(request.content.pictures.size(), 0u);
    QFile picture(dir.filePath(QStringLiteral("logo.png")));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.write(QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"));
    picture.close();
    // Nothing but the file on disk has changed since the first call, and now the picture is found.
    setHtml(request.content, embedder, html, dir.path(), {dir.filePath(QStringLiteral("logo.png"))});
    EXPECT_EQ(request.content.pictures.size(), 1u);
    EXPECT_FALSE(partOfType(describeBytes(buildRequestMessage(request).bytes), QStringLiteral("image/png")).isEmpty());
    // With the file gone, the third call has to drop the picture from the content and from the
    // built message, not send the bytes read before.
    ASSERT_TRUE(picture.remove());
    setHtml(request.content, embedder, html, dir.path(), {dir.filePath(QStringLiteral("logo.png"))});
    EXPECT_EQ(request.content.pictures.size(), 0u);
    EXPECT_TRUE(partOfType(describeBytes(buildRequestMessage(request).bytes), QStringLiteral("image/png")).isEmpty());
}

// Only the pictures inserted through the editor travel, and only while their
// bytes are a picture: any other local file the body names, pasted in or
// typed, stays on this machine, and is named in leftOut.
TEST(SmtpMessage, OnlyInsertedPicturesTravel)
{
    // Three separate folders: the inserted pictures, the base folder for relative names, and a
    // place that neither of them covers.
    QTemporaryDir dir, program, elsewhere;
    const QString logo = writeFile(dir.filePath(QStringLiteral("logo.png")), kPng);
    // The start of a JPEG file padded with zeros, enough to be recognised as a picture.
    const QString photo = writeFile(dir.filePath(QStringLiteral("photo.jpg")),
                                    QByteArray::fromHex("ffd8ffe000104a464946") + QByteArray(64, '\0'));
    // Shared by all the files that must not travel. Its hash is looked for in the finished message
    // below.
    const QByteArray secret = "password=hunter2\n";
    const QString renamed = writeFile(dir.filePath(QStringLiteral("notes.png")), secret); // inserted, then replaced
    const QString notInserted = writeFile(dir.filePath(QStringLiteral("other.png")), kPng);
    const QString settings = writeFile(elsewhere.filePath(QStringLiteral("secret.ini")), secret);
    const QString besideProgram = writeFile(program.filePath(QStringLiteral("keys.ini")), secret);
    // other.png is missing here although it is a valid picture, so it must stay behind. gone.png
    // is listed but never created.
    const QStringList inserted = {logo, photo, renamed, dir.filePath(QStringLiteral("gone.png"))};

    struct Reference {
        QString src;
        QString leftOut; // the file named in leftOut; empty: not a local file left out
    };
    // The rows cover plain paths, file URLs, a relative name and a web address. keys.ini is found
    // because relative names are resolved against the base folder, here program.path().
    const Reference references[] = {
        {logo, {}},
        {QUrl::fromLocalFile(photo).toString(), {}},
        {renamed, renamed},
        {notInserted, notInserted},
        {settings, settings},
        {QUrl::fromLocalFile(settings).toString(), {}}, // the same file again: named once
        {QStringLiteral("keys.ini"), besideProgram},
        {QStringLiteral("http://example.test/x.png"), {}},
        {dir.filePath(QStringLiteral("gone.png")), {}}, // no such file: left as it is
    };
    QString html = QStringLiteral("<html><body>");
    QStringList expectedLeftOut;
    // The document and the expected list are built from the same rows, so leftOut is also checked
    // for its order: that of first appearance in the HTML.
    for (const Reference& r : references) {
        html += QStringLiteral("<img src=\"%1\">").arg(r.src);
        if (!r.leftOut.isEmpty())
            expectedLeftOut << r.leftOut;
    }
    html += QStringLiteral("</body></html>");

    HtmlPictureEmbedder embedder;
    MailRequest request = basicRequest();
    const HtmlPictureEmbedder::Embedded embedded = setHtml(request.content, embedder, html, program.path(), inserted);
    EXPECT_EQ(embedded.leftOut, expectedLeftOut);
    ASSERT_EQ(embedded.pictures.size(), 2u);
    EXPECT_EQ(embedded.html.count(QStringLiteral("src=\"cid:")), 2);
    // Of the nine references two become cid: links, and the web address and the missing file stay
    // as they are. The other five are emptied: notes.png, other.png, secret.ini twice and
    // keys.ini. A repeated file is listed once in leftOut but emptied at each place.
    EXPECT_EQ(embedded.html.count(QStringLiteral("src=\"\"")), 5);
    // The paths must go as well as the bytes, since a path tells the recipient about this machine.
    // The plain path of secret.ini is also contained in its URL form, so this check covers both
    // rows.
    for (const QString& gone : {settings, renamed, notInserted, QStringLiteral("keys.ini")})
        EXPECT_FALSE(embedded.html.contains(gone)) << gone.toStdString();
    EXPECT_TRUE(embedded.html.contains(QStringLiteral("http://example.test/x.png")));

    const QJsonObject message = describeBytes(buildRequestMessage(request).bytes);
    QStringList types;
    for (const QJsonObject& part : leafParts(message)) {
        types << part.value(QStringLiteral("type")).toString();
        // Compared by content, so the secret would be noticed under any part type or file name.
        EXPECT_NE(part.value(QStringLiteral("sha256")).toString(),
                  QString::fromLatin1(QCryptographicHash::hash(secret, QCryptographicHash::Sha256).toHex()));
    }
    // The two inserted pictures follow the HTML in the order in which it shows them.
    EXPECT_EQ(types, (QStringList{QStringLiteral("text/plain"), QStringLiteral("text/html"),
                                  QStringLiteral("image/png"), QStringLiteral("image/jpeg")}));
}

// What a file holds decides whether it is a picture, never its name.
TEST(SmtpMessage, PictureTypeComesFromTheBytes)
{
    // "BM" and twelve bytes make the 14 bytes of the file header. The size of the next header
    // follows, 28 hexadecimal or 40, lowest byte first.
    const QByteArray bmpHeader = QByteArray("BM") + QByteArray(12, '\0') + QByteArray::fromHex("28000000");
    // An empty type means that the bytes are no picture. The near misses share only a beginning
    // with a real format: RIFF also holds sound, "BMW" starts like a bitmap, and "\x89PNG" lacks
    // the rest of its signature. QByteArrayLiteral keeps the zero bytes, where a plain C string
    // would end at the first one.
    const struct {
        QByteArray bytes;
        const char* type;
    } cases[] = {
        {kPng, "image/png"},
        {QByteArray::fromHex("ffd8ffdb") + QByteArray(8, '\0'), "image/jpeg"},
        {QByteArrayLiteral("GIF89a\x01\x00\x01\x00"), "image/gif"},
        {QByteArrayLiteral("GIF87a\x01\x00\x01\x00"), "image/gif"},
        {bmpHeader, "image/bmp"},
        {QByteArrayLiteral("RIFF\x10\x00\x00\x00WEBPVP8 "), "image/webp"},
        {QByteArrayLiteral("RIFF\x10\x00\x00\x00WAVEfmt "), ""},
        {"BMW owners: alice@example.test, bob@example.test", ""},
        {"\x89PNG but no more", ""},
        {"[mail]\ncaFile=/etc/ssl/ca.pem\n", ""},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pictureTypeOf(c.bytes), QLatin1String(c.type)) << c.bytes.toHex().toStdString();
}

// A run builds its messages from what the previous one shares with it; each
// must read as the one built from scratch, whatever its To field holds.
TEST(SmtpMessage, SharedPartsGiveTheSameMessageAsAFreshBuild)
{
    // The fields differ in quoting, spaces, non-ASCII names and domains, and number of addresses,
    // because the To field is what changes from message to message. Exactly one of them must be
    // refused, as the file count after the loop shows.
    const char* const toFields[] = {"plain@example.test",
                                    " First.Last+tag@sub.example.test ",
                                    "\"Doe, Jane\" <jane@example.test>",
                                    "Jörg Brück <joerg@example.test>",
                                    "o'brien@example.test",
                                    "x@example.test, y@example.test",
                                    "user@exämple.test",
                                    "a..b@example.test"};
    MailContent content;
    content.fromName = QStringLiteral("Отдел продаж");
    content.fromAddress = QStringLiteral("sales@example.test");
    content.cc = {QStringLiteral("copy@example.test")};
    content.replyTo = QStringLiteral("answers@example.test");
    content.subject = QStringLiteral("Предложение недели");
    content.textBody = QStringLiteral("Текст");
    content.htmlBody = QStringLiteral("<html><body><p>Текст</p></body></html>");
    content.charset = QStringLiteral("koi8-r");
    // One cache lives through the whole loop while only content.to changes, so every message after
    // the first can reuse what an earlier one left.
    MessageCache cache;
    QTemporaryDir dir;
    QStringList files;
    std::vector<BuiltMessage> built;
    for (const char* to : toFields) {
        content.to = {QString::fromUtf8(to)};
        // The same content is built twice, with the cache and without it; the second result is the
        // standard for the first.
        const BuiltMessage shared = buildMessage(content, {}, &cache), fresh = buildMessage(content);
        // Checked before the refusal is skipped, so a bad To field must give the same error text
        // on both ways.
        EXPECT_EQ(shared.error, fresh.error) << to;
        if (!fresh.ok())
            continue; // refused alike
        // Shared first, then fresh: even positions in files and built are the cached messages, odd
        // ones their counterparts. The later loop depends on this order.
        for (const BuiltMessage& b : {shared, fresh}) {
            built.push_back(b);
            QFile file(dir.filePath(QStringLiteral("%1.eml").arg(files.size())));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(b.bytes);
            files << file.fileName();
        }
    }
    // Eight fields, one of them refused, two files for each of the others: 14. A second refusal
    // would otherwise pass unnoticed, because the loop skips it.
    ASSERT_EQ(files.size(), 2 * (qsizetype(std::size(toFields)) - 1));
    const QJsonArray described = describeMessages(files);
    ASSERT_EQ(described.size(), files.size());
    for (qsizetype i = 0; i < described.size(); i += 2) {
        SCOPED_TRACE(toFields[i / 2]);
        const QJsonObject shared = described[i].toObject(), fresh = described[i + 1].toObject();
        EXPECT_EQ(built[std::size_t(i)].envelopeTo, built[std::size_t(i + 1)].envelopeTo);
        QJsonObject sharedHeaders = shared.value(QStringLiteral("headers")).toObject();
        QJsonObject freshHeaders = fresh.value(QStringLiteral("headers")).toObject();
        // The date must be that of this build and not one kept in the cache, so it has to parse
        // and lie within two minutes of now.
        const QDateTime date =
            QDateTime::fromString(sharedHeaders.value(QStringLiteral("date")).toString(), Qt::RFC2822Date);
        EXPECT_TRUE(date.isValid() && qAbs(date.secsTo(QDateTime::currentDateTime())) < 120)
            << sharedHeaders.value(QStringLiteral("date")).toString().toStdString();
        // Two builds may differ in these headers, so they are taken out before the comparison.
        // take() also returns the value, which shows that the cached message had one.
        for (const char* stamped : {"date", "message-id"}) {
            EXPECT_FALSE(sharedHeaders.take(QLatin1String(stamped)).toString().isEmpty()) << stamped;
            freshHeaders.remove(QLatin1String(stamped));
        }
        for (QJsonObject* h : {&sharedHeaders, &freshHeaders}) // the boundary is drawn anew
            (*h)[QStringLiteral("content-type")] =
                h->value(QStringLiteral("content-type")).toString().section(u';', 0, 0);
        // Compact JSON text, so that a failed comparison prints both sets of headers.
        const auto json = [](const QJsonObject& o) {
            return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
        };
        EXPECT_EQ(json(sharedHeaders), json(freshHeaders));
        // The parts are compared whole, with everything the description says about them.
        EXPECT_EQ(shared.value(QStringLiteral("parts")), fresh.value(QStringLiteral("parts")));
        EXPECT_TRUE(shared.value(QStringLiteral("defects")).toArray().isEmpty());
        QStringList names;
        for (const QJsonValue& name : shared.value(QStringLiteral("header_names")).toArray())
            names << name.toString();
        // A To line left from the message before, next to the new one, would make this 2.
        EXPECT_EQ(names.count(QStringLiteral("to")), 1) << names.join(QLatin1Char(' ')).toStdString();
        for (const QJsonValue& line : shared.value(QStringLiteral("header_lines")).toArray()) {
            EXPECT_LE(line.toString().size(), 998);
            EXPECT_FALSE(line.toString().contains(QStringLiteral("Jörg"))); // encoded, never raw 8-bit
        }
    }
}

// Blind copies go to the envelope only: no header names them.
TEST(SmtpMessage, BlindCopiesAreEnvelopeRecipientsOnly)
{
    MailRequest request = basicRequest();
    // Blind copies are a field of the request and not of the content, which is what the headers
    // are made from. The quoted comma and the semicolon also check that this list is split like
    // the others.
    request.bcc = recipientList(QStringLiteral("\"Hidden, H\" <hidden@example.test>; other@example.test"));
    const BuiltMessage built = buildRequestMessage(request);
    ASSERT_TRUE(built.ok()) << built.error.toStdString();
    // The visible recipient comes first, then the blind copies without their display names.
    EXPECT_EQ(built.envelopeTo,
              (QStringList{QStringLiteral("alice@example.test"), QStringLiteral("hidden@example.test"),
                           QStringLiteral("other@example.test")}));
    // The raw bytes are searched too, so an address written anywhere in readable form is found,
    // not just one in a Bcc header.
    EXPECT_FALSE(built.bytes.contains("hidden@"));
    EXPECT_FALSE(built.bytes.contains("other@"));
    // Header names are described in lower case, so "bcc" finds any spelling.
    EXPECT_FALSE(
        describeBytes(built.bytes).value(QStringLiteral("header_names")).toArray().contains(QStringLiteral("bcc")));
}

TEST(SmtpMessage, PlainTextOnlyWithoutAnHtmlBody)
{
    MailRequest request = basicRequest();
    // States the condition of this test, although basicRequest() sets no HTML body.
    request.content.htmlBody.clear();
    const QJsonObject message = describeBytes(buildRequestMessage(request).bytes);
    // The parts list counts containers too, so one entry means that no multipart wrapper surrounds
    // the single text part.
    EXPECT_EQ(message.value(QStringLiteral("parts")).toArray().size(), 1);
    EXPECT_EQ(partOfType(message, QStringLiteral("text/plain")).value(QStringLiteral("text")).toString().trimmed(),
              QStringLiteral("Body"));
}

// The name picks the branch in the test below that puts the line breaks into that field.
struct InjectionCase {
    const char* field;
};

class HeaderInjection : public ::testing::TestWithParam<InjectionCase> { };

// A line break in any field can never start a header of its own.
TEST_P(HeaderInjection, LineBreaksNeverAddAHeader)
{
    // Holds a full line break, a lone line feed, and an empty line that would end the headers and
    // start the body. Each is followed by text that would be noticed if it got through.
    const QString evil = QStringLiteral("x\r\nBcc: evil@attacker.test\nX-Evil: 1\r\n\r\nbody");
    QTemporaryDir dir;
    const QString field = QString::fromLatin1(GetParam().field);
    MailRequest request = basicRequest();
    MailContent& content = request.content;
    if (field == QLatin1String("subject"))
        content.subject = evil;
    if (field == QLatin1String("fromName"))
        content.fromName = evil;
    // The value goes inside a quoted display name. It has no quote sign of its own, so the list
    // still gives one recipient.
    if (field == QLatin1String("to"))
        content.to += recipientList(QStringLiteral("\"") + evil + QStringLiteral("\" <t@example.test>"));
    if (field == QLatin1String("cc"))
        content.cc += recipientList(QStringLiteral("c@example.test\r\nBcc: evil@attacker.test"));
    if (field == QLatin1String("replyTo"))
        content.replyTo = QStringLiteral("r@example.test\r\nBcc: evil@attacker.test");
    if (field == QLatin1String("attachment")) {
        // Here the line break is in the file's own name, which becomes the name of the attachment.
        // What the file holds does not matter.
        QFile file(dir.filePath(QStringLiteral("a\nBcc: evil@attacker.test.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data");
        file.close();
        Attachment attachment;
        QString error;
        ASSERT_TRUE(readAttachment(file.fileName(), attachment, error)) << error.toStdString();
        content.attachments.push_back(attachment);
    }
    const BuiltMessage built = buildRequestMessage(request);
    if (!built.ok())
        return; // refusing the field is just as safe
    // The added address must not become a recipient of the envelope either.
    EXPECT_FALSE(built.envelopeTo.join(QLatin1Char(',')).contains(QStringLiteral("attacker")));
    const QJsonObject message = describeBytes(built.bytes);
    const QJsonArray names = message.value(QStringLiteral("header_names")).toArray();
    EXPECT_FALSE(names.contains(QStringLiteral("bcc")));
    EXPECT_FALSE(names.contains(QStringLiteral("x-evil")));
    // An empty line let through in a header would push the rest of the headers into the body,
    // where this finds them.
    for (const QJsonValue& part : message.value(QStringLiteral("parts")).toArray())
        EXPECT_FALSE(part.toObject().value(QStringLiteral("text")).toString().contains(QStringLiteral("Bcc")));
    // The words may survive inside a header's value; they form a header only at the start of a
    // line, hence the line feed in the search.
    EXPECT_FALSE(built.bytes.contains("\nBcc:"));
    EXPECT_FALSE(built.bytes.contains("\nX-Evil:"));
}

// The names must match those compared in the test: with any other name no field is changed and the
// case checks an ordinary message.
INSTANTIATE_TEST_SUITE_P(Fields, HeaderInjection,
                         ::testing::Values(InjectionCase{"subject"}, InjectionCase{"fromName"}, InjectionCase{"to"},
                                           InjectionCase{"cc"}, InjectionCase{"replyTo"}, InjectionCase{"attachment"}));

// A message that cannot be built reaches no server: finished() alone tells why.
TEST(SmtpMessage, BuildFailuresAreReportedByTheFinishedEvent)
{
    SmtpClient client;
    // Unlike basicRequest(), this one has no sender address, subject or body.
    MailRequest request;
    request.server.host = QStringLiteral("127.0.0.1");
    request.content.to = recipientList(QStringLiteral("alice@example.test"));
    // Built directly first, to have the text that the client must then report unchanged.
    const QString buildError = buildRequestMessage(request).error;
    const SendEvents events = submitAndWait(client, request);
    // The list holds every event in order, so a single "finished" shows that no other step was
    // announced.
    EXPECT_EQ(events.names, QStringList{QStringLiteral("finished")});
    EXPECT_FALSE(events.result.delivered());
    EXPECT_FALSE(events.result.description.isEmpty());
    EXPECT_EQ(events.result.description, buildError);
}

// --- certificates and S/MIME --------------------------------------------

struct FindCase {
    // One search: the address as a caller may write it, the store to look in, whether it succeeds,
    // and whether the certificate found has its private key.
    const char* subject;
    const char* store;
    bool found;
    bool privateKey;
};

class CertificateStores : public ::testing::TestWithParam<FindCase> { };

TEST_P(CertificateStores, FindBySubjectMatchesTheMailAddress)
{
    // Each case has its own object, so the key and the error text checked below come from this one
    // search.
    SmtpCertificate certificate(TestCertificates::get().dataFolder());
    const FindCase& c = GetParam();
    EXPECT_EQ(certificate.findBySubject(QString::fromUtf8(c.subject), SmtpCertificate::CurrentUserStore,
                                        QString::fromLatin1(c.store)),
              c.found);
    // In the cases where nothing is found this expects false: a failed search leaves no key to
    // sign with.
    EXPECT_EQ(certificate.hasPrivateKey(), c.privateKey);
    // The error text is empty exactly when the search succeeded.
    EXPECT_EQ(certificate.lastErrorText().isEmpty(), c.found);
}

// The stores are kept apart: carol is found only in AddressBook, which holds her certificate
// without a key, and alice only in "my". A search in the wrong store, or in one that does not
// exist, fails and does not move on to another.
INSTANTIATE_TEST_SUITE_P(Cases, CertificateStores,
                         ::testing::Values(FindCase{"alice@example.test", "my", true,
                                                    true}, // subjectAltName, PEM with key
                                           FindCase{"ALICE@Example.Test", "my", true, true}, // letter case ignored
                                           FindCase{"\"Alice, A\" <alice@example.test>", "my", true, true},
                                           FindCase{"bob@example.test", "my", true, true}, // emailAddress, PKCS#12
                                           FindCase{"carol@example.test", "AddressBook", true, false},
                                           FindCase{"carol@example.test", "my", false, false},
                                           FindCase{"alice@example.test", "AddressBook", false, false},
                                           FindCase{"nobody@example.test", "my", false, false},
                                           FindCase{"alice@example.test", "NoSuchStore", false, false}));

// Runs openssl and waits up to 30 seconds. The arguments go to it as a list without a shell, so
// paths need no quoting. Both output streams are returned together, to be shown when the exit code
// is not 0.
QByteArray runOpenssl(const QStringList& arguments, int* exitCode)
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    process.waitForFinished(30000);
    *exitCode = process.exitCode();
    return process.readAllStandardOutput() + process.readAllStandardError();
}

// Which of the two protections the message gets; with both, the signed message is what gets
// encrypted.
struct SmimeCase {
    bool sign;
    bool encrypt;
};

class Smime : public ::testing::TestWithParam<SmimeCase> { };

// Signed, encrypted, and signed-then-encrypted messages open with openssl and
// hold the original content.
TEST_P(Smime, RecipientsCanVerifyAndDecrypt)
{
    const TestCertificates& certs = TestCertificates::get();
    MailRequest request = basicRequest();
    request.content.charset = QStringLiteral("koi8-r");
    request.content.textBody = QStringLiteral("Секретный текст");
    request.content.htmlBody = QStringLiteral("<html><body>Секретный текст</body></html>");
    if (GetParam().sign) {
        request.security.signer.setDataFolder(certs.dataFolder());
        // Signing needs a private key, so the signer comes from "my", where alice's certificate
        // has one.
        ASSERT_TRUE(request.security.signer.findBySubject(QStringLiteral("alice@example.test"),
                                                          SmtpCertificate::CurrentUserStore, QStringLiteral("my")));
    }
    if (GetParam().encrypt) {
        SmtpCertificate certificate(certs.dataFolder());
        // Encrypting needs only the recipient's certificate, so carol's entry without a key will
        // do.
        ASSERT_TRUE(certificate.findBySubject(QStringLiteral("carol@example.test"), SmtpCertificate::CurrentUserStore,
                                              QStringLiteral("AddressBook")));
        request.security.recipients.add(certificate);
        // The same object is searched again and now holds bob's certificate; the count below
        // checks that the list kept both.
        ASSERT_TRUE(certificate.findBySubject(QStringLiteral("bob@example.test"), SmtpCertificate::CurrentUserStore,
                                              QStringLiteral("my")));
        request.security.recipients.add(certificate); // carol's stays in the list
        EXPECT_EQ(request.security.recipients.count(), 2);
    }
    // Delivered through the test server, so the bytes checked are those that arrived.
    TestServer server;
    request.server.host = QStringLiteral("127.0.0.1");
    request.server.port = server.port();
    SmtpClient client;
    const SendEvents events = submitAndWait(client, request);
    ASSERT_TRUE(events.delivered()) << events.result.description.toStdString();
    // The path of the file to open next. Each stage below moves it on to its own output, so the
    // checks at the end read the innermost message in all three modes.
    QString current = server.message(1);
    const QJsonObject outer = describeMessage(current);
    QTemporaryDir dir;
    int rc = 0;
    // Encryption is the outer layer, so it comes off first; the signature inside can be seen only
    // after that.
    if (GetParam().encrypt) {
        EXPECT_EQ(
            partOfType(outer, QStringLiteral("application/pkcs7-mime")).value(QStringLiteral("filename")).toString(),
            QStringLiteral("smime.p7m"));
        // Each recipient opens the message alone, with their own certificate and key, so it must
        // have been encrypted for both.
        for (const char* who : {"carol", "bob"}) {
            const QString out = dir.filePath(QStringLiteral("decrypted-") + QLatin1String(who));
            const QByteArray log =
                runOpenssl({QStringLiteral("cms"), QStringLiteral("-decrypt"), QStringLiteral("-in"), current,
                            QStringLiteral("-recip"), certs.path(who == QByteArray("carol") ? "carol.pem" : "bob.pem"),
                            QStringLiteral("-inkey"), certs.path(who == QByteArray("carol") ? "carol.key" : "bob.key"),
                            QStringLiteral("-out"), out},
                           &rc);
            ASSERT_EQ(rc, 0) << log.toStdString();
        }
        // Both outputs come from the same message; carol's is the one used from here on.
        current = dir.filePath(QStringLiteral("decrypted-carol"));
    }
    if (GetParam().sign) {
        // The signature is a part of its own next to the content, so the message stays readable
        // for programs that cannot check it.
        EXPECT_FALSE(partOfType(describeMessage(current), QStringLiteral("application/pkcs7-signature")).isEmpty());
        const QString out = dir.filePath(QStringLiteral("verified"));
        // The signer's certificate was issued by the test CA, which the system does not know, so
        // it is named here. The output file receives the signed content without the signature.
        const QByteArray log =
            runOpenssl({QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-in"), current,
                        QStringLiteral("-CAfile"), certs.path("ca.pem"), QStringLiteral("-out"), out},
                       &rc);
        ASSERT_EQ(rc, 0) << log.toStdString();
        current = out;
    }
    // With the protection removed this must be the original message. The Cyrillic text and its
    // koi8-r label together show that neither the bytes nor the headers of the part were changed
    // on the way.
    const QJsonObject inner = describeMessage(current);
    EXPECT_EQ(partOfType(inner, QStringLiteral("text/plain")).value(QStringLiteral("text")).toString(),
              QStringLiteral("Секретный текст"));
    EXPECT_EQ(partOfType(inner, QStringLiteral("text/plain")).value(QStringLiteral("charset")).toString(),
              QStringLiteral("koi8-r"));
}

// Signed only, encrypted only, and both. A message with neither has no layer for openssl to open
// and is left to the other tests.
INSTANTIATE_TEST_SUITE_P(Modes, Smime,
                         ::testing::Values(SmimeCase{true, false}, SmimeCase{false, true}, SmimeCase{true, true}));

} // namespace
