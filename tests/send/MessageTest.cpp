// What arrives for one send from the window: the charset of the bodies, the
// pictures of the editor travelling inside, S/MIME, and sender parsing.

#include "compose/CharsetTable.h"
#include "compose/ComposePanel.h"
#include "send/MessageRequest.h"
#include "send/SendCommand.h"
#include "send/SendTestSupport.h"
#include "store/Profiles.h"
#include "support/Controls.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace sollerin::test {
namespace {

using namespace sollerin::testing;

// The last two arguments of splitSender are fallbacks. A source with a display name supplies its
// own name and its address as the reply (rows 1 and 3), while a bare address, with or without
// angle brackets, takes both fallbacks (rows 2 and 4). Row 2 also drops the blank in front and the
// trailing semicolon, and row 3 loses its quotes while the comma inside them splits nothing.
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
        // Every row gets the same two fallbacks, so a row expecting anything else shows that the
        // source won over them.
        const send::SenderParts parts = send::splitSender(QString::fromUtf8(c.source), QStringLiteral("Typed Name"),
                                                          QStringLiteral("reply@example.org"));
        EXPECT_EQ(parts.name, QString::fromUtf8(c.name)) << c.source;
        EXPECT_EQ(parts.address, QString::fromUtf8(c.addr)) << c.source;
        EXPECT_EQ(parts.replyTo, QString::fromUtf8(c.reply)) << c.source;
    }
}

// GoogleTest takes the suite name from the fixture class, so an empty subclass is enough to group
// these tests apart from others built on SendFixture. Shared state such as t is inherited.
class Message : public SendFixture { };

// A real PNG file in the folder; empty when it could not be written.
QString redPicture(const QTemporaryDir& dir)
{
    // The base name matters: later tests expect the received picture part to be called logo.png.
    const QString picture = dir.filePath(QStringLiteral("logo.png"));
    QImage image(8, 8, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled before it is saved.
    image.fill(Qt::red);
    // save() picks the PNG format from the file suffix. Callers assert on the empty result, so a
    // folder that can't be written stops the test before any send.
    return image.save(picture) ? picture : QString();
}

TEST_F(Message, CharsetAndEmbeddedPicture)
{
    TestServer server;
    QTemporaryDir dir;
    const QString picture = redPicture(dir);
    ASSERT_FALSE(picture.isEmpty());
    open(server.port());
    // The row is looked up by charset code, so the test does not depend on the order of the list.
    test::child<QComboBox>(*w, "lstCharset")
        ->setCurrentIndex(compose::CharsetTable::rowOfCode(QStringLiteral("koi8-r")));
    // setHtml replaces the whole document, so it has to come before the picture is inserted.
    test::child<widgets::HtmlEditor>(*w, "htmlEditor")->setHtml(QStringLiteral("<p>Привет</p>"));
    test::child<widgets::HtmlEditor>(*w, "htmlEditor")->moveCursor(QTextCursor::End);
    ASSERT_TRUE(test::child<widgets::HtmlEditor>(*w, "htmlEditor")->insertPicture(picture));
    test::child<QLineEdit>(*w, "txtSubject")->setText(QStringLiteral("Новости"));
    test::child<QLineEdit>(*w, "txtTo")->setText(QStringLiteral("reader@example.net"));
    press(test::child<QToolButton>(*w, "cmdSend"));
    // The count is read straight after the press, so the send must be over when press returns.
    // This is an ASSERT because everything below reads message 1.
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
    // The charset is named twice, in the header of the MIME part and inside the HTML itself. Both
    // must agree, or a reader that goes by the HTML would decode the Cyrillic letters wrongly.
    EXPECT_TRUE(htmlText.contains(QStringLiteral("charset=koi8-r"))) << htmlText.toStdString();
    // The title is the subject typed above.
    EXPECT_TRUE(htmlText.startsWith(QStringLiteral("<html><title>Новости</title>")));
    // Qt writes its private style properties with the prefix -qt-, which means nothing outside Qt.
    EXPECT_FALSE(htmlText.contains(QStringLiteral("-qt-"))) << "only styles every mail reader knows";
    const QJsonObject png = partOfType(m, QStringLiteral("image/png"));
    ASSERT_FALSE(png.isEmpty());
    QString cid = png.value(QStringLiteral("content_id")).toString();
    // A Content-ID header holds its value in angle brackets, while a cid: link names it without
    // them. For "<abc>", size 5, mid(1, 3) gives "abc".
    cid = cid.mid(1, cid.size() - 2);
    EXPECT_TRUE(htmlText.contains(QStringLiteral("cid:") + cid)) << htmlText.toStdString();
    EXPECT_TRUE(m.value(QStringLiteral("defects")).toArray().isEmpty());
}

// Text the editor shows in no font of its own arrives in the editor's font and
// size, whatever a reader's default; text given a size keeps it; the head of
// the document stays as it was. The received HTML is laid out by an HTML
// engine and compared with what the editor showed.
TEST_F(Message, UnsizedTextArrivesAtTheEditorsSizeAndSizedTextAtItsOwn)
{
    TestServer server;
    open(server.port());
    auto* editor = test::child<widgets::HtmlEditor>(*w, "htmlEditor");
    editor->newDocument();
    // Inserted before any size is chosen, so this word carries no size of its own, unlike "large"
    // below.
    editor->insertPlainText(QStringLiteral("plain "));
    // Nothing is selected, so the size applies to the text inserted next and leaves "plain "
    // alone.
    ASSERT_TRUE(editor->setHtmlFontSize(5));
    editor->insertPlainText(QStringLiteral("large"));
    // find() returns a cursor with the word selected, and charFormat() then describes the
    // character before the cursor's position, the last letter of the word. resolve() fills in
    // whatever that format leaves unset from the default font of the document. A word that is not
    // found gives a plain QFont.
    const auto fontAt = [](QTextDocument& doc, const QString& word) {
        QTextCursor found = doc.find(word);
        return found.isNull() ? QFont() : found.charFormat().font().resolve(doc.defaultFont());
    };
    // Both fonts are taken before the send, so the comparison is with what the editor showed when
    // the button was pressed.
    const QFont shownPlain = fontAt(*editor->document(), QStringLiteral("plain"));
    const QFont shownLarge = fontAt(*editor->document(), QStringLiteral("large"));
    test::child<QLineEdit>(*w, "txtTo")->setText(QStringLiteral("reader@example.net"));
    press(test::child<QToolButton>(*w, "cmdSend"));
    ASSERT_EQ(server.count(QStringLiteral("data")), 1) << t.dialogs.lastText().toStdString();

    const QString html = partOfType(describeMessage(server.message(1)), QStringLiteral("text/html"))
                             .value(QStringLiteral("text"))
                             .toString();
    // The font travels in the style of a div that wraps the whole body, so the head in front of it
    // must match to the letter. No subject is set in this test, so the title is the one the window
    // already had.
    EXPECT_TRUE(html.startsWith(QStringLiteral("<html><title>News</title><meta HTTP-EQUIV=\"Content-Type\" "
                                               "Content=\"text-html; charset=utf-8\"><META content=\"MSHTML "
                                               "6.00.2900.2769\" name=GENERATOR><body><div style=\"")))
        << html.toStdString();
    EXPECT_TRUE(html.endsWith(QStringLiteral("</div></body></html>"))) << html.toStdString();
    // A reader whose own default is 16 px, in a family of its own.
    QTextDocument reader;
    QFont readerDefault(QStringLiteral("Serif"));
    // A font sized in pixels reports a pointSizeF() of -1. If the HTML carried no size, "plain"
    // would fall back to this default and could not equal the point size of the editor.
    readerDefault.setPixelSize(16);
    reader.setDefaultFont(readerDefault);
    reader.setHtml(html);
    const QFont readPlain = fontAt(reader, QStringLiteral("plain"));
    const QFont readLarge = fontAt(reader, QStringLiteral("large"));
    EXPECT_EQ(readPlain.pointSizeF(), shownPlain.pointSizeF());
    EXPECT_EQ(readPlain.families().value(0), shownPlain.families().value(0));
    // Checked against the fixed conversion of HTML size 5 and, below, against the editor, so an
    // error shared by editor and mail would still show.
    EXPECT_EQ(readLarge.pointSizeF(), widgets::HtmlEditor::pointsOfHtmlSize(5));
    EXPECT_EQ(readLarge.pointSizeF(), shownLarge.pointSizeF());
}

// The picture file is deleted after it was put into the editor: the picture
// the editor shows travels inside the message, for a single send and for a
// run, and the body names no local file.
TEST_F(Message, PictureDeletedAfterItWasInsertedStillTravels)
{
    TestServer server;
    QTemporaryDir dir;
    const QString picture = redPicture(dir);
    ASSERT_FALSE(picture.isEmpty());
    // One pending contact makes the run send one message, which with the single send gives the two
    // expected below.
    addPending({QStringLiteral("one@example.net")});
    open(server.port());
    auto* editor = test::child<widgets::HtmlEditor>(*w, "htmlEditor");
    editor->moveCursor(QTextCursor::End);
    ASSERT_TRUE(editor->insertPicture(picture));
    // The file is gone before either send starts, so the bytes can only come from what the editor
    // kept.
    ASSERT_TRUE(QFile::remove(picture));

    test::child<QLineEdit>(*w, "txtTo")->setText(QStringLiteral("reader@example.net"));
    // The single send goes to the To field and is message 1; the run started by the next button
    // goes to the pending contact and is message 2.
    press(test::child<QToolButton>(*w, "cmdSend"));
    press(test::child<QToolButton>(*w, "CommandButton1"));
    ASSERT_EQ(server.count(QStringLiteral("data")), 2) << test::child<QLabel>(*w, "textStatus")->text().toStdString();
    // A picture left behind is reported in a dialog, so none may have been shown.
    EXPECT_TRUE(t.dialogs.shown.empty()) << t.dialogs.lastText().toStdString();
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        const QJsonObject m = describeMessage(server.message(n));
        const QJsonObject png = partOfType(m, QStringLiteral("image/png"));
        ASSERT_FALSE(png.isEmpty());
        EXPECT_EQ(png.value(QStringLiteral("filename")).toString(), QStringLiteral("logo.png"));
        QString cid = png.value(QStringLiteral("content_id")).toString();
        cid = cid.mid(1, cid.size() - 2);
        const QString html = partOfType(m, QStringLiteral("text/html")).value(QStringLiteral("text")).toString();
        EXPECT_TRUE(html.contains(QStringLiteral("src=\"cid:") + cid)) << html.toStdString();
        // Neither a file URL nor the path of the temporary folder may remain in the HTML, as
        // either would tell the reader about the sender's disk.
        EXPECT_FALSE(html.contains(QStringLiteral("file:")) || html.contains(dir.path())) << html.toStdString();
        EXPECT_GT(png.value(QStringLiteral("size")).toInt(), 0);
    }
}

// A Reply Email goes out in a form every server carries: a domain in other
// letters in its ASCII form; a mailbox name in other letters, in the Reply
// Email or in the sender address of From Email, is refused before anything
// is sent (it has no ASCII form). A display name in other letters is no address.
TEST_F(Message, FromAndReplyEmailInOtherLetters)
{
    // Says which field a row is refused for, and so which of the two refusal texts must appear.
    enum class Refused {
        No,
        From,
        Reply
    };
    // Rows 2 and 3 show the difference: the domain exämple.de has the ASCII form
    // xn--exmple-cua.de, but a mailbox name has none. In the last row the name has other letters
    // and the address does not, so it is sent, and with an empty reply field the Reply-To is the
    // sender's address.
    const struct {
        const char* from;
        const char* reply;
        const char* header; // the Reply-To that arrives
        Refused refused;
        const char* named; // the address the refusal names
    } cases[] = {
        {"sender@example.org", "plain@example.org", "plain@example.org", Refused::No, ""},
        {"sender@example.org", "info@exämple.de", "info@xn--exmple-cua.de", Refused::No, ""},
        {"sender@example.org", "jörg@example.org", "", Refused::Reply, "jörg@example.org"},
        {"jörg@example.org", "plain@example.org", "", Refused::From, "jörg@example.org"},
        {"Jörg <jörg@example.org>", "", "", Refused::From, "jörg@example.org"},
        {"Jörg Müller <sender@example.org>", "", "sender@example.org", Refused::No, ""},
    };
    TestServer server;
    open(server.port());
    // Counts accepted messages over all rows, since one server and one window serve the whole
    // table. It goes 1, 2, stays at 2 for the three refused rows, and ends at 3.
    int received = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " / " + c.reply);
        // Without the reset, lastText() could still return the refusal of an earlier row.
        t.dialogs.reset();
        test::child<QLineEdit>(*w, "txtFromEmail")->setText(QString::fromUtf8(c.from));
        test::child<QLineEdit>(*w, "mReply")->setText(QString::fromUtf8(c.reply));
        test::child<QLineEdit>(*w, "txtTo")->setText(QStringLiteral("reader@example.net"));
        press(test::child<QToolButton>(*w, "cmdSend"));
        if (c.refused != Refused::No) {
            // Counting "mail" rather than "data" shows that a refused row did not even begin a
            // transaction.
            EXPECT_EQ(server.count(QStringLiteral("mail")), received);
            const QString named = QString::fromUtf8(c.named);
            EXPECT_EQ(t.dialogs.lastText(),
                      c.refused == Refused::From ? send::fromNotAsciiText(named) : send::replyNotAsciiText(named));
            continue;
        }
        // The macro evaluates its arguments once, so the increment is done once, and the new value
        // is also the number of the message read below.
        ASSERT_EQ(server.count(QStringLiteral("data")), ++received) << t.dialogs.lastText().toStdString();
        const QJsonObject m = describeMessage(server.message(received));
        EXPECT_EQ(m.value(QStringLiteral("headers")).toObject().value(QStringLiteral("reply-to")).toString(),
                  QString::fromUtf8(c.header));
    }
}

// A control character in an address field is refused before anything is
// sent: a header would carry it as a blank, and the server would be handed a
// second recipient the operator never sees. Each field in turn, each such
// character; then the same fields without it are delivered to the one reader.
TEST_F(Message, ControlCharacterInAnAddressFieldAddsNoRecipient)
{
    // No field holds this address in its own right, so finding it in the server's events would
    // mean that the part after the control character got through.
    const QString hidden = QStringLiteral("e8@evil.example");
    // The list goes beyond ASCII: U+0085, U+2028 and U+2029 also count as line breaks in Unicode
    // text. "\r\n" is the one entry of two characters, and the trace shows just its first, as U+d.
    const QString breaks[] = {
        QString(QChar(0)),    QStringLiteral("\n"), QStringLiteral("\r\n"),        QStringLiteral("\t"),
        QString(QChar(0x7f)), QString(QChar(0x85)), QString(QChar::LineSeparator), QString(QChar::ParagraphSeparator)};
    const struct {
        const char* field;
        const char* plain; // the field's address
        bool recipients; // refused with the To/Cc format, else with the From format
        // Only To and Cc add to the envelope, so the From and Reply rows still expect the single
        // reader.
        QStringList arrives; // the envelope's recipients without the control character
    } fields[] = {
        {"txtTo", "reader@example.net", true, {u"reader@example.net"_s}},
        {"txtCC", "copy@example.net", true, {u"reader@example.net"_s, u"copy@example.net"_s}},
        {"txtFromEmail", "sender@example.org", false, {u"reader@example.net"_s}},
        {"mReply", "reply@example.org", false, {u"reader@example.net"_s}},
    };
    TestServer server;
    open(server.port());
    // Fills all four fields with good values and then overwrites the one under test, so a refusal
    // can come from that field alone. The lambda shares its name with the namespace send, but
    // send::recipientFormatText() still compiles because lookup before :: skips variables.
    const auto send = [&](const char* field, const QString& text) {
        t.dialogs.reset();
        test::child<QLineEdit>(*w, "txtTo")->setText(QStringLiteral("reader@example.net"));
        test::child<QLineEdit>(*w, "txtCC")->clear();
        test::child<QLineEdit>(*w, "txtFromEmail")->setText(QStringLiteral("Sender <sender@example.org>"));
        test::child<QLineEdit>(*w, "mReply")->clear();
        test::child<QLineEdit>(*w, field)->setText(text);
        press(test::child<QToolButton>(*w, "cmdSend"));
    };
    for (const auto& f : fields) {
        for (const QString& brk : breaks) {
            SCOPED_TRACE(std::string(f.field) + " with U+" + QString::number(brk.front().unicode(), 16).toStdString());
            send(f.field, QLatin1String(f.plain) + brk + hidden);
            EXPECT_EQ(t.dialogs.lastText(), f.recipients ? send::recipientFormatText() : send::fromFormatText());
            // The server is shared by all 32 combinations of field and character, so zero here
            // also covers the ones before.
            EXPECT_EQ(server.count(QStringLiteral("mail")), 0);
        }
    }
    // The counterpart of the loop above: the same fields with the same addresses are accepted, so
    // the refusals were due to the added part.
    int received = 0;
    for (const auto& f : fields) {
        SCOPED_TRACE(f.field);
        send(f.field, QLatin1String(f.plain));
        EXPECT_TRUE(t.dialogs.shown.empty()) << t.dialogs.lastText().toStdString();
        ASSERT_EQ(server.count(QStringLiteral("data")), ++received);
        EXPECT_EQ(server.envelope(received).value(QStringLiteral("to")).toVariant().toStringList(), f.arrives);
    }
    // Covers every event since the server started, from the refused and the delivered sends alike.
    for (const QString& line : server.events())
        EXPECT_FALSE(line.contains(hidden)) << line.toStdString();
}

// A body that names local files, pasted in or typed, mails none of them:
// only the picture inserted with "Insert Picture" travels, and the operator
// is told which files stayed behind, once per send and once per run.
TEST_F(Message, OnlyTheInsertedPictureTravels)
{
    // A file outside the temporary folder that any user can read. The test needs a system that has
    // it.
    const QString hostname = QStringLiteral("/etc/hostname");
    QFile hostFile(hostname);
    ASSERT_TRUE(hostFile.open(QIODevice::ReadOnly));
    const QByteArray secret = "password=hunter2\n";
    // Parts are compared by digest, so a file is recognised even if it travels under another name
    // or type.
    QStringList kept; // digests of what must not leave the machine
    for (const QByteArray& bytes : {hostFile.readAll(), secret})
        kept << QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());

    TestServer server;
    QTemporaryDir dir;
    const QString picture = redPicture(dir);
    ASSERT_FALSE(picture.isEmpty());
    const QString renamed = dir.filePath(QStringLiteral("notes.png")); // text under a picture's name
    QFile notes(renamed);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write(secret);
    // Closed now so that the bytes are on disk before the send could read them.
    notes.close();
    // Two contacts for the run, so the server ends with 1 + 2 = 3 messages.
    addPending({QStringLiteral("one@example.net"), QStringLiteral("two@example.net")});
    open(server.port());
    auto* editor = test::child<widgets::HtmlEditor>(*w, "htmlEditor");
    // Names the same file as a bare path and as a file: URL, then the text file called .png. This
    // must precede insertPicture, since setHtml would discard the picture.
    editor->setHtml(QStringLiteral("<p>Hi</p><img src=\"%1\"><img src=\"%2\"><img src=\"%3\">")
                        .arg(hostname, QUrl::fromLocalFile(hostname).toString(), renamed));
    editor->moveCursor(QTextCursor::End);
    ASSERT_TRUE(editor->insertPicture(picture));
    // Picks the notices about left-out files from all dialogs shown, so other dialogs do not
    // disturb the count.
    const auto toldLeftOut = [this] {
        QStringList told;
        for (const QString& text : t.dialogs.texts()) {
            if (text.contains(QStringLiteral("were left out")))
                told << text;
        }
        return told;
    };

    test::child<QLineEdit>(*w, "txtTo")->setText(QStringLiteral("reader@example.net"));
    press(test::child<QToolButton>(*w, "cmdSend"));
    ASSERT_EQ(server.count(QStringLiteral("data")), 1) << test::child<QLabel>(*w, "textStatus")->text().toStdString();
    QStringList told = toldLeftOut();
    // Three references were dropped, yet there is one notice, and it has to name both files.
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(hostname) && told[0].contains(renamed)) << told[0].toStdString();

    // Clears the notice of the single send, so the next count belongs to the run alone.
    t.dialogs.reset();
    press(test::child<QToolButton>(*w, "CommandButton1"));
    ASSERT_EQ(server.count(QStringLiteral("data")), 3);
    EXPECT_EQ(toldLeftOut().size(), 1) << "once for the whole run";

    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const QJsonObject m = describeMessage(server.message(n));
        QStringList types;
        for (const QJsonObject& part : leafParts(m)) {
            types << part.value(QStringLiteral("type")).toString();
            EXPECT_FALSE(kept.contains(part.value(QStringLiteral("sha256")).toString()));
        }
        // Comparing the whole list leaves no room for an extra part: the body held four images and
        // one arrives.
        EXPECT_EQ(types, (QStringList{QStringLiteral("text/plain"), QStringLiteral("text/html"),
                                      QStringLiteral("image/png")}));
        const QString html = partOfType(m, QStringLiteral("text/html")).value(QStringLiteral("text")).toString();
        EXPECT_FALSE(html.contains(hostname) || html.contains(renamed)) << html.toStdString();
    }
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
    // The recipient has to be carol, because the decryption below uses her certificate and key.
    test::child<QLineEdit>(*w, "txtTo")->setText(QStringLiteral("carol@example.test"));
    press(test::child<QToolButton>(*w, "cmdSend"));
    ASSERT_EQ(server.count(QStringLiteral("data")), 1) << test::child<QLabel>(*w, "textStatus")->text().toStdString();

    QTemporaryDir dir;
    // Returns an empty array for exit code 0 and the error output otherwise, so a failing
    // EXPECT_EQ prints what openssl said. The added "failed" keeps the result from being empty
    // when openssl exits with an error but prints nothing.
    auto openssl = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("openssl"), args);
        p.waitForFinished(30000);
        return p.exitCode() == 0 ? QByteArray() : p.readAllStandardError() + "failed";
    };
    const QString decrypted = dir.filePath(QStringLiteral("decrypted"));
    // Encryption is the outer layer and the signature lies inside it, so the message is decrypted
    // first and that output is then verified.
    EXPECT_EQ(openssl({QStringLiteral("cms"), QStringLiteral("-decrypt"), QStringLiteral("-in"), server.message(1),
                       QStringLiteral("-recip"), certs.path("carol.pem"), QStringLiteral("-inkey"),
                       certs.path("carol.key"), QStringLiteral("-out"), decrypted}),
              QByteArray());
    const QString verified = dir.filePath(QStringLiteral("verified"));
    // The signer's certificate has to lead to the test CA given here. With -out, the signed
    // content is written without its signature, ready to be read as a message.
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
    // Only the end of the text is compared, a colon and the address that has no certificate.
    EXPECT_TRUE(t.dialogs.lastText().endsWith(QStringLiteral(":nobody@example.test")))
        << t.dialogs.lastText().toStdString();
    // Stricter than counting messages: the certificate is looked for before a connection is
    // opened.
    EXPECT_EQ(server.count(QStringLiteral("connect")), 0);
}

// The tree of a received message: each part's type, file name and
// disposition, and for a picture whether the HTML refers to its Content-ID.
QStringList mimeTree(const QJsonObject& message)
{
    const QString html = partOfType(message, QStringLiteral("text/html")).value(QStringLiteral("text")).toString();
    QStringList tree;
    for (const QJsonValue& v : message.value(QStringLiteral("parts")).toArray()) {
        const QJsonObject part = v.toObject();
        QString line = part.value(QStringLiteral("type")).toString();
        if (!part.value(QStringLiteral("multipart")).toBool()) {
            line += QLatin1Char(' ') + part.value(QStringLiteral("filename")).toString() + QLatin1Char(' ') +
                    part.value(QStringLiteral("disposition")).toString();
            QString cid = part.value(QStringLiteral("content_id")).toString();
            if (!cid.isEmpty())
                line += html.contains(QStringLiteral("src=\"cid:") + cid.mid(1, cid.size() - 2))
                            ? QStringLiteral(" referred to by the HTML")
                            : QStringLiteral(" not referred to");
        }
        tree << line;
    }
    return tree;
}

// A template saved from the editor with bold text, an inserted picture and
// two attachments arrives the same from the window's run and from
// `sollerin send`.
TEST_F(Message, TheWindowsRunAndTheCommandLineSendTheSameTemplateAlike)
{
    TestServer server;
    QTemporaryDir dir;
    const QString picture = redPicture(dir);
    ASSERT_FALSE(picture.isEmpty());
    QStringList files;
    for (const char* name : {"prices.txt", "terms.txt"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("attached\n");
        files << file.fileName();
    }
    // The one contact the window's run may find. The contact for the command is added after that
    // run, so each of the two sends one message.
    addPending({QStringLiteral("window@example.net")});
    open(server.port());
    auto* editor = test::child<widgets::HtmlEditor>(*w, "htmlEditor");
    editor->newDocument();
    // Switched on and off around the first words, so "New prices" is bold and " for you " is not.
    editor->toggleBold();
    editor->insertPlainText(QStringLiteral("New prices"));
    editor->toggleBold();
    editor->insertPlainText(QStringLiteral(" for you "));
    ASSERT_TRUE(editor->insertPicture(picture));
    // Stored as the administration saves a template from the panels.
    must(store::replaceTemplate(
        t.database.db(),
        store::TemplateRow{
            QStringLiteral("monthly"), QStringLiteral("Sender"), editor->innerText(),
            store::MessageTemplate{files.last(), files, editor->innerHtml(), QStringLiteral("News"), {}, {}}}));
    // Editor and attachments are emptied after saving, so whatever the run sends has come back
    // through the stored template.
    editor->newDocument();
    w->compose().clearAttachments();
    test::child<QComboBox>(*w, "cmbTemplate")->setCurrentText(QStringLiteral("monthly"));
    w->compose().loadTemplate();
    press(test::child<QToolButton>(*w, "CommandButton1"));
    ASSERT_EQ(server.count(QStringLiteral("data")), 1) << t.dialogs.lastText().toStdString();

    t.database.addContact(QStringLiteral("command@example.net"), QStringLiteral("Admin"));
    QString outText, errText;
    QTextStream out{&outText}, err{&errText};
    send::SendCommand command(t.database.db(), t.clock, out, err);
    // The spy is connected before start(), or a signal emitted during that call would be missed.
    QSignalSpy done(&command, &send::SendCommand::done);
    send::SendOptions options;
    options.user = QStringLiteral("Admin");
    options.templateName = QStringLiteral("monthly");
    command.start(options);
    // wait() waits for a further signal, so it is skipped if done has already arrived; otherwise
    // it would run into the 60 second limit.
    ASSERT_TRUE(!done.isEmpty() || done.wait(60000));
    ASSERT_EQ(server.count(QStringLiteral("data")), 2) << errText.toStdString();

    const QJsonObject fromWindow = describeMessage(server.message(1));
    const QJsonObject fromCommand = describeMessage(server.message(2));
    const QStringList tree = mimeTree(fromWindow);
    EXPECT_EQ(mimeTree(fromCommand), tree);
    // Equal trees could both lack the same part, so the expected parts are also looked for by
    // name.
    for (const QString& part :
         {QStringLiteral("text/plain"), QStringLiteral("image/png logo.png inline referred to by the HTML"),
          QStringLiteral("text/plain prices.txt attachment"), QStringLiteral("text/plain terms.txt attachment")})
        EXPECT_TRUE(std::any_of(tree.begin(), tree.end(), [&](const QString& l) { return l.startsWith(part); }))
            << part.toStdString() << " in " << tree.join(QStringLiteral(" | ")).toStdString();
    for (const QJsonObject& m : {fromWindow, fromCommand}) {
        const QString html = partOfType(m, QStringLiteral("text/html")).value(QStringLiteral("text")).toString();
        // Bold may be written as a style or as a tag, and either is accepted.
        EXPECT_TRUE(html.contains(QStringLiteral("font-weight")) || html.contains(QStringLiteral("<b>")))
            << html.toStdString();
        // The attachments are text/plain as well, so this also shows that partOfType finds the
        // body and not one of them. Trimming drops the blank typed after "you".
        EXPECT_EQ(partOfType(m, QStringLiteral("text/plain")).value(QStringLiteral("text")).toString().trimmed(),
                  QStringLiteral("New prices for you"));
    }
}

} // namespace
} // namespace sollerin::test
