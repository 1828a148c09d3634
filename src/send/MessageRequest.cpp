#include "send/MessageRequest.h"

#include "core/BodyFont.h"
#include "mail/CharsetCodec.h"
#include "rules/AddressList.h"
#include "rules/AddressRules.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace sollerin::send {

namespace {

const QString kExampleAddress = QStringLiteral("sender@example.com");
const QString kExampleNamed = QStringLiteral("Sender<sender@example.com>");
const QString kSenderTrim = QStringLiteral(" ,;<>\"'");
const QString kItemTrim = QStringLiteral(" ,;");
constexpr int kDefaultPort = 25;

QString trimmed(QString text, const QString& set)
{
    rules::trimChars(text, set);
    return text;
}

bool isAscii(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// A mailbox name (before the "@") in other letters than ASCII has no ASCII
// form; only servers that take UTF-8 addresses accept it, and the message
// would go out as raw 8-bit text to the others: such a sender or reply
// address is refused before anything is sent.
bool asciiMailbox(const QString& address)
{
    // The last "@" is taken because a quoted mailbox name may hold one itself. A text without "@"
    // passes here.
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    return at < 0 || isAscii(address.left(at));
}

// The reply address as a header carries it to any server: a domain in other
// letters is written in its ASCII form; false for a mailbox name in other letters.
bool portableReplyTo(QString& address)
{
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    if (at < 0 || isAscii(address))
        return true;
    if (!asciiMailbox(address))
        return false;
    // Only the domain is converted: bücher.example becomes xn--bcher-kva.example. An empty result
    // means it has no valid ASCII form.
    const QByteArray domain = QUrl::toAce(address.mid(at + 1));
    if (domain.isEmpty())
        return false;
    address = address.left(at + 1) + QString::fromLatin1(domain);
    return true;
}

// The body inside a block of the editor's font: text that names no font or
// size of its own keeps the editor's in any reader; text that names one keeps it.
QString withBodyFont(const QString& body)
{
    if (body.isEmpty())
        return body;
    return QStringLiteral("<div style=\"") + bodyFontStyle() + QStringLiteral("\">") + body + QStringLiteral("</div>");
}

} // namespace

// The form in which a trusted certificate's server is stored and compared: " Mail.Example.com "
// with port 465 gives "mail.example.com:465".
QString serverKey(const QString& host, int port)
{
    return host.trimmed().toLower() + QLatin1Char(':') + QString::number(port);
}

SenderParts splitSender(const QString& source, const QString& fromName, const QString& reply)
{
    SenderParts parts;
    const qsizetype p = source.indexOf(QLatin1Char('<'));
    // With a name before the bracket, as in "Ann <a@b>", the source wins: the name is Ann, and a@b
    // is both sender and reply address, so fromName and reply are ignored. A source that is
    // "<a@b>" alone has its bracket at 0 and takes the other branch, which keeps fromName and
    // reply.
    if (p > 0) {
        parts = {source.left(p), source.mid(p), source.mid(p)};
    } else {
        parts = {fromName, source, reply};
    }
    rules::trimChars(parts.name, kSenderTrim);
    rules::trimChars(parts.address, kSenderTrim);
    rules::trimChars(parts.replyTo, kSenderTrim);
    return parts;
}

QString leftOutText(const QStringList& files)
{
    QStringList shown;
    for (const QString& file : files)
        shown << QDir::toNativeSeparators(file);
    return QStringLiteral("Only pictures inserted with \"Insert Picture\" travel with the message. These files named "
                          "in the body were left out:\n") +
           shown.join(QLatin1Char('\n'));
}

namespace {

QString notAsciiText(const QString& field, const QString& address)
{
    return QStringLiteral("The %1 \"%2\" has letters outside A-Z before the \"@\". Most mail servers "
                          "cannot carry such an address, so nothing was sent. Enter a %1 whose part before "
                          "the \"@\" uses only the letters A-Z, digits and . _ - +")
        .arg(field, address);
}

} // namespace

QString fromFormatText()
{
    return QStringLiteral("Please input From, the format can be ") + kExampleAddress + QStringLiteral(" or ") +
           kExampleNamed;
}

QString recipientFormatText()
{
    return QStringLiteral("Please input To or Cc, the format can be ") + kExampleAddress + QStringLiteral(" or ") +
           kExampleNamed + QStringLiteral(", please use comma(,) to separate multiple addresses");
}

QString replyNotAsciiText(const QString& replyTo)
{
    return notAsciiText(QStringLiteral("Reply Email"), replyTo);
}

QString fromNotAsciiText(const QString& from)
{
    return notAsciiText(QStringLiteral("From Email"), from);
}

MessagePreparer::MessagePreparer(QString dataFolder, QString caFile, QString baseFolder)
    : dataFolder_(std::move(dataFolder)), caFile_(std::move(caFile)), baseFolder_(std::move(baseFolder))
{ }

std::optional<PreparedMessage> MessagePreparer::prepare(const MessageInput& in, Refusal& refusal)
{
    const auto refuse = [&refusal](const QString& text, bool boxed = true) {
        refusal = {text, boxed};
        return std::nullopt;
    };
    const auto fail = [&refusal](const QString& text) {
        refusal = {text, true, true};
        return std::nullopt;
    };
    const QString from = in.fromEmail.trimmed();
    const QString to = in.to.trimmed();
    const QString cc = in.cc.trimmed();
    const QString server = in.server.trimmed();
    const QString all = trimmed(to + QLatin1Char(',') + cc, QStringLiteral(","));

    if (!in.deliveryFault.isEmpty())
        return fail(in.deliveryFault);
    if (from.isEmpty())
        return refuse(fromFormatText());
    if (to.isEmpty() && cc.isEmpty())
        return refuse(recipientFormatText());
    // A control character in an address field would part it into addresses
    // nobody sees, once a header carries it.
    if (rules::hasControlChar(from) || rules::hasControlChar(in.replyTo.trimmed()))
        return refuse(fromFormatText());
    if (rules::hasControlChar(to) || rules::hasControlChar(cc))
        return refuse(recipientFormatText());
    bool portOk = false;
    const int port = in.port.trimmed().toInt(&portOk);
    if (!portOk)
        return refuse(QStringLiteral("The port \"%1\" is not a whole number.").arg(in.port), false);

    PreparedMessage out;
    out.server = server;
    mail::SmtpServer& s = out.request.server;
    s.host = server;
    s.port = port > 0 ? port : kDefaultPort;
    s.extraCaFile = caFile_;
    s.ehloName = in.ehloName.trimmed();
    // The user name and password go as typed, trimmed when authentication is asked for.
    s.userName = in.username;
    s.password = in.password;
    if (!server.isEmpty()) {
        if (in.auth) {
            s.userName = in.username.trimmed();
            s.password = in.password.trimmed();
        }
        if (in.security == QLatin1String("none"))
            s.security = mail::SmtpSecurity::None;
        else if (in.security == QLatin1String("starttls"))
            s.security = mail::SmtpSecurity::StartTls;
        else if (in.security == QLatin1String("ssl"))
            s.security = mail::SmtpSecurity::Tls;
        // The trusted certificate belongs to one server.
        if (!in.certSha256.isEmpty() && in.certServer == serverKey(server, s.port))
            s.trustedSha256 = QByteArray::fromHex(in.certSha256.toLatin1());
        if (in.ssl) {
            if (!mail::tlsAvailable())
                return fail(QStringLiteral("failed to load SSL library!"));
            s.requireTls = true;
        }
    }
    if (in.charset.isEmpty())
        return refuse(QStringLiteral("No character set is selected under Encoding."), false);

    mail::MailContent& content = out.request.content;
    if (mail::isKnownCharset(in.charset))
        content.charset = in.charset.trimmed();
    const SenderParts sender = splitSender(from, in.fromName, in.replyTo);
    if (!asciiMailbox(sender.address))
        return refuse(fromNotAsciiText(sender.address));
    content.replyTo = sender.replyTo;
    if (!portableReplyTo(content.replyTo))
        return refuse(replyNotAsciiText(sender.replyTo));
    content.fromName = sender.name;
    content.fromAddress = sender.address;

    mail::SmtpCertificate& signer = out.request.security.signer;
    signer.setDataFolder(dataFolder_);
    if (in.sign) {
        if (!signer.findBySubject(sender.address, mail::SmtpCertificate::CurrentUserStore, QStringLiteral("my")))
            return fail(signer.lastErrorText() + QLatin1Char(':') + sender.address);
        if (!signer.hasPrivateKey())
            return fail(QStringLiteral(
                "Signer certificate has not private key, this certificate can not be used to sign email!"));
    } else {
        signer.clear();
    }

    content.to = mail::recipientList(to) + mail::recipientList(cc);

    if (in.encrypt) {
        mail::SmtpCertificate certificate(dataFolder_);
        for (const QString& raw : rules::splitAddressList(all, QStringLiteral(","))) {
            const QString item = trimmed(raw, kItemTrim);
            if (item.isEmpty())
                continue;
            if (!certificate.findBySubject(item, mail::SmtpCertificate::CurrentUserStore,
                                           QStringLiteral("AddressBook")) &&
                !certificate.findBySubject(item, mail::SmtpCertificate::CurrentUserStore, QStringLiteral("my")))
                return fail(certificate.lastErrorText() + QLatin1Char(':') + item);
            out.request.security.recipients.add(certificate);
        }
    }

    for (const QString& path : in.attachments) {
        QString error;
        if (!attach(path, content, error))
            return fail(error + QLatin1Char(':') + path);
    }

    content.textBody = in.bodyText;
    const QString html = QStringLiteral("<html><title>") + in.subject +
                         QStringLiteral("</title><meta HTTP-EQUIV=\"Content-Type\" Content=\"text-html; charset=") +
                         content.charset +
                         QStringLiteral("\"><META content=\"MSHTML 6.00.2900.2769\" name=GENERATOR><body>") +
                         withBodyFont(in.bodyHtml) + QStringLiteral("</body></html>");
    mail::HtmlPictureEmbedder::Embedded embedded = pictures_.embed(html, baseFolder_, in.pictures);
    content.htmlBody = std::move(embedded.html);
    content.pictures = std::move(embedded.pictures);
    out.leftOut = std::move(embedded.leftOut);
    content.subject = in.subject;
    if (in.contact)
        fillFields(content, *in.contact);
    out.request.dkim = in.dkim;
    out.request.extraHeaders = in.listHeaders;

    if (all.contains(QLatin1Char(',')) && server.isEmpty()) {
        for (const QString& raw : rules::splitAddressList(all, QStringLiteral(","))) {
            const QString item = trimmed(raw, kItemTrim);
            if (!item.isEmpty())
                out.eachRecipient.append(item);
        }
    }
    return out;
}

void MessagePreparer::fillFields(mail::MailContent& content, const store::ContactValues& contact)
{
    const auto value = [&contact](const QString& field) { return contactField(contact, field); };
    content.subject = merge_.subject(content.subject).fill(value);
    content.htmlBody = merge_.html(content.htmlBody).fill(value);
    content.textBody = merge_.text(content.textBody).fill(value);
    for (mail::Attachment& attachment : content.attachments) {
        if (attachment.fileName.contains(QLatin1String("{{")))
            attachment.fileName = merge_.fileName(attachment.fileName).fill(value);
    }
}

bool MessagePreparer::attach(const QString& path, mail::MailContent& content, QString& error)
{
    const QFileInfo info(path);
    auto cached = files_.find(path);
    if (cached == files_.end() || !info.isFile() || !info.isReadable() || cached->size != info.size() ||
        cached->modified != info.lastModified()) {
        ReadFile file;
        if (!mail::readAttachment(path, file.attachment, error)) {
            files_.remove(path);
            return false;
        }
        file.size = info.size();
        file.modified = info.lastModified();
        cached = files_.insert(path, file);
    }
    content.attachments.push_back(cached->attachment);
    return true;
}

} // namespace sollerin::send
