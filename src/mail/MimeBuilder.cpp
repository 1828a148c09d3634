// GMime and GLib first, Qt after them.
#include <gmime/gmime.h>

#include "mail/MimeBuilder.h"

#include <QDateTime>
#include <QFile>
#include <QtEndian>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "mail/CharsetCodec.h"
#include "mail/SmtpTransport.h"
#include "rules/AddressRules.h"

namespace sollerin::mail {
namespace {

// GMime must be set up before its first use, so bareAddress and buildMessage call this first. With
// call_once a second thread waits until the setup is done.
void initGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Owner of one GObject reference.
template <typename T> class GRef {
public:
    GRef() = default;
    // Takes over the caller's reference without adding one. A borrowed pointer, such as one from
    // internet_address_list_get_address, must not be wrapped, or it would be released once too
    // often.
    explicit GRef(T* object) : object_(object) { }
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    GRef(GRef&& other) noexcept : object_(other.release()) { }
    GRef& operator=(GRef&& other) noexcept
    {
        // release empties the source before reset runs, so assigning an object to itself keeps it.
        reset(other.release());
        return *this;
    }
    ~GRef() { reset(); }
    T* get() const { return object_; }
    // The caller becomes responsible for the reference.
    T* release() { return std::exchange(object_, nullptr); }
    void reset(T* object = nullptr)
    {
        if (object_)
            g_object_unref(object_);
        object_ = object;
    }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// Owns the options for one write; copies are barred because each would free the same pointer.
struct FormatOptions {
    FormatOptions() : options(g_mime_format_options_new())
    {
        // Lines end in CRLF, as mail requires. Signing depends on it too, since the signature
        // covers the bytes writeObject returns.
        g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    }
    ~FormatOptions() { g_mime_format_options_free(options); }
    FormatOptions(const FormatOptions&) = delete;
    FormatOptions& operator=(const FormatOptions&) = delete;
    GMimeFormatOptions* options;
};

QByteArray writeObject(GMimeObject* object)
{
    FormatOptions format;
    GRef<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(object, format.options, stream.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
    // The array belongs to the stream, which is released on return, so the bytes are copied out
    // here.
    return QByteArray(reinterpret_cast<const char*>(bytes->data), static_cast<qsizetype>(bytes->len));
}

// Reads one MIME entity, headers and body, back from its written form. The result is null when the
// parser finds none.
GRef<GMimeObject> parseObject(const QByteArray& bytes)
{
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.constData(), static_cast<size_t>(bytes.size())));
    GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    return GRef<GMimeObject>(g_mime_parser_construct_part(parser.get(), nullptr));
}

void setContent(GMimePart* part, const QByteArray& data)
{
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(data.constData(), static_cast<size_t>(data.size())));
    // The default encoding marks the data as raw. The transfer encoding is set on the part
    // separately and applied when it is written.
    GRef<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, wrapper.get());
}

// The bytes must already be in the named charset; nothing is converted here.
GRef<GMimeObject> textPart(const char* subtype, const QByteArray& bytes, const QString& charset)
{
    GRef<GMimeObject> part(GMIME_OBJECT(g_mime_text_part_new_with_subtype(subtype)));
    setContent(GMIME_PART(part.get()), bytes);
    g_mime_object_set_content_type_parameter(part.get(), "charset", charset.toLatin1().constData());
    // Must come after setContent, as the choice is made by scanning the content. Under the 7-bit
    // constraint, text with bytes above 0x7f gets quoted-printable or base64.
    g_mime_part_set_content_encoding(
        GMIME_PART(part.get()),
        g_mime_part_get_best_content_encoding(GMIME_PART(part.get()), GMIME_ENCODING_CONSTRAINT_7BIT));
    return part;
}

GRef<GMimeObject> binaryPart(const QString& mimeType, const QByteArray& data)
{
    const QByteArray type = mimeType.toLatin1();
    // "image/png" splits into "image" and "png". Without a slash, or with one in first place, the
    // part becomes application/octet-stream.
    const qsizetype slash = type.indexOf('/');
    const QByteArray major = slash > 0 ? type.left(slash) : QByteArray("application");
    const QByteArray minor = slash > 0 ? type.mid(slash + 1) : QByteArray("octet-stream");
    GRef<GMimeObject> part(GMIME_OBJECT(g_mime_part_new_with_type(major.constData(), minor.constData())));
    setContent(GMIME_PART(part.get()), data);
    g_mime_part_set_content_encoding(GMIME_PART(part.get()), GMIME_CONTENT_ENCODING_BASE64);
    return part;
}

QString guessType(const QString& fileName, const QByteArray& data)
{
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFileNameAndData(fileName, data);
    return type.isValid() ? type.name() : QStringLiteral("application/octet-stream");
}

// Parses "address" or "Name <address>" into the mailboxes of one list entry.
bool addMailboxes(InternetAddressList* target, const QString& entry, QStringList* envelope, QString& error)
{
    // A control character made a blank would part one entry into two mailboxes.
    if (rules::hasControlChar(entry.trimmed())) {
        error = QStringLiteral("Invalid address: %1").arg(headerSafe(entry).trimmed());
        return false;
    }
    const QByteArray text = headerSafe(entry).trimmed().toUtf8();
    // A blank entry counts as success and adds nothing, so callers that need a recipient check for
    // that themselves.
    if (text.isEmpty())
        return true;
    GRef<InternetAddressList> parsed(internet_address_list_parse(nullptr, text.constData()));
    // One entry may hold several mailboxes parted by commas; a null list counts as none.
    const int count = parsed ? internet_address_list_length(parsed.get()) : 0;
    bool any = false;
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(parsed.get(), i);
        // A group is skipped as a whole, its members included.
        if (!INTERNET_ADDRESS_IS_MAILBOX(address))
            continue;
        const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
        if (!addr || !*addr || !std::strchr(addr, '@'))
            continue;
        // The list takes its own reference, so the mailbox outlives the parsed list it came from.
        internet_address_list_add(target, address);
        // Reply-To passes null here, as its addresses receive no copy.
        if (envelope)
            envelope->append(QString::fromUtf8(addr));
        any = true;
    }
    // The entry fails only when no mailbox in it was usable; one good mailbox is enough.
    if (!any) {
        error = QStringLiteral("Invalid address: %1").arg(headerSafe(entry).trimmed());
        return false;
    }
    return true;
}

// Takes what follows the last '@'. Without a domain the answer is "localhost", so a message id has
// a right-hand side.
QByteArray domainOf(const QString& address)
{
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    const QString domain = at >= 0 ? address.mid(at + 1) : QString();
    return domain.isEmpty() ? QByteArray("localhost") : domain.toUtf8();
}

// Builds from the inside out: the plain text, then multipart/alternative with the HTML, whose
// pictures wrap it in multipart/related, and last multipart/mixed around all of it when there are
// attachments. A null result comes with the reason in error.
GRef<GMimeObject> buildBody(const MailContent& content, QString& error)
{
    // Characters the charset lacks become question marks here, while the HTML below can carry them
    // as escapes.
    const std::optional<QByteArray> plain = encodeText(content.textBody, content.charset, Unmappable::Question);
    if (!plain) {
        error = QStringLiteral("Unknown character set: %1").arg(content.charset);
        return {};
    }
    GRef<GMimeObject> body = textPart("plain", *plain, content.charset);
    if (!content.htmlBody.isEmpty()) {
        const std::optional<QByteArray> html = encodeText(content.htmlBody, content.charset, Unmappable::HtmlEscape);
        GRef<GMimeObject> htmlPart = textPart("html", html.value_or(QByteArray()), content.charset);
        if (!content.pictures.empty()) {
            GRef<GMimeObject> related(GMIME_OBJECT(g_mime_multipart_new_with_subtype("related")));
            g_mime_object_set_content_type_parameter(related.get(), "type", "text/html");
            // The HTML goes in first because the first part of multipart/related is its root
            // unless a start parameter names another.
            g_mime_multipart_add(GMIME_MULTIPART(related.get()), htmlPart.get());
            for (const EmbeddedPicture& picture : content.pictures) {
                QByteArray data = picture.data;
                // Bytes held in memory win; the file is read only when there are none.
                if (data.isEmpty()) {
                    QFile file(picture.filePath);
                    if (!file.open(QIODevice::ReadOnly)) {
                        error = QStringLiteral("Cannot read the picture %1").arg(picture.filePath);
                        return {};
                    }
                    data = file.readAll();
                }
                // The name also helps guessType below, so it is settled before the part is made.
                const QString name =
                    headerSafe(picture.fileName.isEmpty() ? QFileInfo(picture.filePath).fileName() : picture.fileName);
                GRef<GMimeObject> part =
                    binaryPart(picture.mimeType.isEmpty() ? guessType(name, data) : headerSafe(picture.mimeType), data);
                // The HTML shows the picture through a cid: link to this id, so the two must
                // agree.
                g_mime_object_set_content_id(part.get(), headerSafe(picture.contentId).toUtf8().constData());
                g_mime_object_set_disposition(part.get(), "inline");
                if (!name.isEmpty())
                    g_mime_part_set_filename(GMIME_PART(part.get()), name.toUtf8().constData());
                g_mime_multipart_add(GMIME_MULTIPART(related.get()), part.get());
            }
            // The multipart holds its own reference to the HTML part, so replacing ours does not
            // free it.
            htmlPart = std::move(related);
        }
        GRef<GMimeObject> alternative(GMIME_OBJECT(g_mime_multipart_new_with_subtype("alternative")));
        // Readers prefer the last alternative they can show, so the plain text comes first and the
        // HTML second.
        g_mime_multipart_add(GMIME_MULTIPART(alternative.get()), body.get());
        g_mime_multipart_add(GMIME_MULTIPART(alternative.get()), htmlPart.get());
        body = std::move(alternative);
    }
    if (!content.attachments.empty()) {
        GRef<GMimeObject> mixed(GMIME_OBJECT(g_mime_multipart_new_with_subtype("mixed")));
        g_mime_multipart_add(GMIME_MULTIPART(mixed.get()), body.get());
        for (const Attachment& attachment : content.attachments) {
            const QString name = headerSafe(attachment.fileName);
            GRef<GMimeObject> part = binaryPart(attachment.mimeType.isEmpty() ? guessType(name, attachment.data)
                                                                              : headerSafe(attachment.mimeType),
                                                attachment.data);
            g_mime_object_set_disposition(part.get(), "attachment");
            g_mime_part_set_filename(GMIME_PART(part.get()), name.toUtf8().constData());
            g_mime_multipart_add(GMIME_MULTIPART(mixed.get()), part.get());
        }
        body = std::move(mixed);
    }
    return body;
}

// Wraps the body in multipart/signed, with the content first and the signature second. The old
// body is given up, and null comes back with the reason in error.
GRef<GMimeObject> signBody(GRef<GMimeObject> body, const SmtpCertificate& signer, QString& error)
{
    // The signed entity must reach the recipient byte for byte: 7-bit encodings
    // only, and the entity is written once, parsed back and embedded as parsed.
    g_mime_object_encode(body.get(), GMIME_ENCODING_CONSTRAINT_7BIT);
    const QByteArray canonical = writeObject(body.get());
    GRef<GMimeObject> reparsed = parseObject(canonical);
    // The signature covers the entity's own headers as well as its content, as both are in
    // canonical.
    const SmimeResult signature = smimeSign(signer, canonical);
    // A failed parse leaves signature.error empty, so the general text is used then.
    if (!reparsed || signature.der.isEmpty()) {
        error = signature.error.isEmpty() ? QStringLiteral("Signing failed") : signature.error;
        return {};
    }
    GRef<GMimeObject> signedPart(GMIME_OBJECT(g_mime_multipart_new_with_subtype("signed")));
    g_mime_object_set_content_type_parameter(signedPart.get(), "protocol", "application/pkcs7-signature");
    g_mime_object_set_content_type_parameter(signedPart.get(), "micalg", "sha-256");
    GRef<GMimeObject> signaturePart = binaryPart(QStringLiteral("application/pkcs7-signature"), signature.der);
    g_mime_object_set_content_type_parameter(signaturePart.get(), "name", "smime.p7s");
    g_mime_object_set_disposition(signaturePart.get(), "attachment");
    g_mime_object_set_content_disposition_parameter(signaturePart.get(), "filename", "smime.p7s");
    // The parsed copy is embedded, not body: it stands for the very bytes that were signed.
    g_mime_multipart_add(GMIME_MULTIPART(signedPart.get()), reparsed.get());
    g_mime_multipart_add(GMIME_MULTIPART(signedPart.get()), signaturePart.get());
    return signedPart;
}

// Encrypts the whole entity with its headers, so attachment names and any signature are hidden
// inside. Subject, From and To belong to the message and stay readable.
GRef<GMimeObject> encryptBody(GRef<GMimeObject> body, const SmtpCertificateList& recipients, QString& error)
{
    const SmimeResult enveloped = smimeEncrypt(recipients, writeObject(body.get()));
    if (enveloped.der.isEmpty()) {
        error = enveloped.error;
        return {};
    }
    GRef<GMimeObject> part = binaryPart(QStringLiteral("application/pkcs7-mime"), enveloped.der);
    g_mime_object_set_content_type_parameter(part.get(), "smime-type", "enveloped-data");
    g_mime_object_set_content_type_parameter(part.get(), "name", "smime.p7m");
    g_mime_object_set_disposition(part.get(), "attachment");
    g_mime_object_set_content_disposition_parameter(part.get(), "filename", "smime.p7m");
    return part;
}

} // namespace

// Replaces control characters and Unicode line breaks one for one, so the length stays the same
// and no value can start a new header line: "a\r\nBcc: b" becomes "a  Bcc: b". Tabs turn into
// blanks too, and nothing is trimmed.
QString headerSafe(const QString& text)
{
    QString safe = text;
    for (QChar& c : safe) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QChar::LineSeparator || c == QChar::ParagraphSeparator ||
            c.unicode() == 0x85)
            c = QLatin1Char(' ');
    }
    return safe;
}

// Gives the address of the first usable mailbox, without name or brackets. When nothing parses,
// the trimmed text comes back as it was and the error is dropped, so the result need not be an
// address.
QString bareAddress(const QString& text)
{
    initGMime();
    GRef<InternetAddressList> temp(internet_address_list_new());
    QStringList addresses;
    QString error;
    if (addMailboxes(temp.get(), text, &addresses, error) && !addresses.isEmpty())
        return addresses.first();
    return text.trimmed();
}

// Returns the first fault found, or an empty string for a usable address. An empty address is a
// fault here, unlike in the list settings' checks.
QString recipientFault(const QString& address)
{
    if (rules::hasControlChar(address))
        return QStringLiteral("\"%1\" holds a character an address cannot carry here").arg(headerSafe(address));
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    // Catches a missing '@', an empty local part and an empty domain.
    if (at <= 0 || at == address.size() - 1)
        return QStringLiteral("\"%1\" is not an e-mail address").arg(headerSafe(address));
    // Letters and digits of any script, and the marks an address may hold
    // outside quotes: no list separator, comment, quote, bracket or blank.
    static const QString allowed = QStringLiteral("!#$%&'*+-/=?^_`{|}~.");
    // Only the local part is walked. As the last '@' was taken, an earlier one falls in this range
    // and is refused, not being in the allowed set.
    for (qsizetype i = 0; i < at; ++i) {
        const QChar c = address.at(i);
        if (c.unicode() < 0x80 && !c.isLetterOrNumber() && !allowed.contains(c))
            return QStringLiteral("\"%1\" holds a character an address cannot carry here").arg(headerSafe(address));
    }
    const QString local = address.left(at);
    // Dots may stand only singly between other characters.
    if (local.startsWith(QLatin1Char('.')) || local.endsWith(QLatin1Char('.')) || local.contains(QStringLiteral("..")))
        return QStringLiteral("\"%1\" is not an e-mail address").arg(headerSafe(address));
    // The domain is a host name of two labels at least, as a server name is checked.
    const QString domain = address.mid(at + 1);
    if (!domain.contains(QLatin1Char('.')) || !isServerName(domain) || domain != domain.trimmed())
        return QStringLiteral("\"%1\" has no valid domain").arg(headerSafe(address));
    return {};
}

// Judges by the leading bytes alone, never by a name. Data that is unknown or too short gives an
// empty string.
QString pictureTypeOf(const QByteArray& data)
{
    const QByteArrayView head(data);
    if (head.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n")))
        return QStringLiteral("image/png");
    if (head.startsWith(QByteArrayView("\xff\xd8\xff")))
        return QStringLiteral("image/jpeg");
    if (head.startsWith(QByteArrayView("GIF87a")) || head.startsWith(QByteArrayView("GIF89a")))
        return QStringLiteral("image/gif");
    // Bytes 4 to 7 hold a length that varies, so they are skipped. The size is tested first
    // because sliced needs 8 + 4 = 12 bytes.
    if (head.size() >= 12 && head.startsWith(QByteArrayView("RIFF")) && head.sliced(8, 4) == QByteArrayView("WEBP"))
        return QStringLiteral("image/webp");
    // "BM" alone starts many a text: the size of the header that follows must be one a bitmap has.
    if (head.size() >= 18 && head.startsWith(QByteArrayView("BM"))) {
        // The file header takes 14 bytes and the next four give the size of the header after it,
        // hence the minimum of 18. Bytes 28 00 00 00 read as 40 and match; four blanks in a text
        // read as 538976288 and do not.
        const quint32 header = qFromLittleEndian<quint32>(head.data() + 14);
        for (const quint32 known : {12u, 40u, 52u, 56u, 64u, 108u, 124u}) {
            if (header == known)
                return QStringLiteral("image/bmp");
        }
    }
    return {};
}

bool readAttachment(const QString& path, Attachment& out, QString& error)
{
    QFile file(path);
    const QFileInfo info(path);
    // isFile keeps out directories. On failure out is left untouched.
    if (path.isEmpty() || !info.isFile() || !file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot open the attachment");
        return false;
    }
    out.data = file.readAll();
    out.fileName = info.fileName();
    // Left empty so that buildBody guesses the type from the name and the content, and no type
    // from an earlier use of out remains.
    out.mimeType.clear();
    return true;
}

// The headers that messages to different recipients share. The message object is kept and changed
// for each recipient: its To list, date and id are overwritten, so one cache must not serve two
// threads at once.
struct MessageCache::Headers {
    GRef<GMimeMessage> message;
    QStringList ccEnvelope; // bare CC addresses
    // The written headers without To, Date and Message-Id, up to the blank
    // line; empty when they cannot be written apart.
    QByteArray fixedHead;
};

// The constructor and destructor are defined here because the owned Headers type is complete only
// in this source file.
MessageCache::MessageCache() = default;
MessageCache::~MessageCache() = default;

// Says whether the stored body can be used again. Pictures are not compared, so content with
// pictures must not get here; buildMessage sees to that.
bool MessageCache::bodyMatches(const MailContent& content) const
{
    if (!bodyValid_ || content.charset != charset_ || content.textBody != textBody_ || content.htmlBody != htmlBody_ ||
        content.attachments.size() != attachments_.size())
        return false;
    for (size_t i = 0; i < attachments_.size(); ++i) {
        const Attachment& a = attachments_[i];
        const Attachment& b = content.attachments[i];
        // Copies of a QByteArray share their data, so for an unchanged attachment the pointers
        // usually agree and the byte comparison is skipped.
        const bool sameData =
            a.data.size() == b.data.size() && (a.data.constData() == b.data.constData() || a.data == b.data);
        if (!sameData || a.fileName != b.fileName || a.mimeType != b.mimeType)
            return false;
    }
    return true;
}

// Keeps the inputs beside the written body so that bodyMatches can compare them later. They must
// be stored together, or an old body would pass for new content.
void MessageCache::storeBody(const MailContent& content, QByteArray bytes)
{
    bodyValid_ = true;
    textBody_ = content.textBody;
    htmlBody_ = content.htmlBody;
    charset_ = content.charset;
    attachments_ = content.attachments;
    body_ = std::move(bytes);
}

// Null when nothing is stored or one of the five fields differs. To is left out on purpose, as it
// changes per recipient. The cache owns the result, which is valid until the next storeHeaders.
MessageCache::Headers* MessageCache::headersFor(const MailContent& content) const
{
    const bool same = headers_ && content.fromName == fromName_ && content.fromAddress == fromAddress_ &&
                      content.cc == cc_ && content.replyTo == replyTo_ && content.subject == subject_;
    return same ? headers_.get() : nullptr;
}

void MessageCache::storeHeaders(const MailContent& content, std::unique_ptr<Headers> headers)
{
    fromName_ = content.fromName;
    fromAddress_ = content.fromAddress;
    cc_ = content.cc;
    replyTo_ = content.replyTo;
    subject_ = content.subject;
    // Destroys the former Headers, so pointers from headersFor end here.
    headers_ = std::move(headers);
}

namespace {

// From, To (unless toLater), CC and Reply-To, in the order their faults are
// reported, and the subject; false with the reason in result.error.
bool setHeaders(GMimeMessage* message, const MailContent& content, bool toLater, BuiltMessage& result)
{
    const QString fromAddress = headerSafe(content.fromAddress).trimmed();
    // Only a bare address will do: a form with a name and a blank before the bracket is refused.
    if (fromAddress.isEmpty() || fromAddress.contains(QLatin1Char(' ')) || !fromAddress.contains(QLatin1Char('@'))) {
        result.error = QStringLiteral("Invalid sender address: %1").arg(fromAddress);
        return false;
    }
    InternetAddress* from = internet_address_mailbox_new(headerSafe(content.fromName).trimmed().toUtf8().constData(),
                                                         fromAddress.toUtf8().constData());
    internet_address_list_add(g_mime_message_get_from(message), from);
    // The list has its own reference, so the one from internet_address_mailbox_new is given back.
    g_object_unref(from);
    // stampNow takes the domain of the message id from this, so setHeaders must run before the
    // stamp is made.
    result.envelopeFrom = fromAddress;

    if (!toLater) {
        for (const QString& entry : content.to) {
            // To and CC feed the same envelope list, To first; buildFromCache keeps that order.
            if (!addMailboxes(g_mime_message_get_to(message), entry, &result.envelopeTo, result.error))
                return false;
        }
    }
    for (const QString& entry : content.cc) {
        if (!addMailboxes(g_mime_message_get_cc(message), entry, &result.envelopeTo, result.error))
            return false;
    }
    // A message with CC alone is accepted. When To comes later, the caller makes this check
    // itself.
    if (!toLater && result.envelopeTo.isEmpty()) {
        result.error = QStringLiteral("No recipient");
        return false;
    }
    if (!headerSafe(content.replyTo).trimmed().isEmpty() &&
        !addMailboxes(g_mime_message_get_reply_to(message), content.replyTo, nullptr, result.error))
        return false;
    // The subject is encoded as UTF-8 whatever charset the body uses.
    g_mime_message_set_subject(message, headerSafe(content.subject).toUtf8().constData(), "utf-8");
    return true;
}

// An address that needs no parsing, quoting or encoding: letters, digits and
// a few marks around one "@", dots only between them. It stands in a header as it is.
bool isPlainAddress(const QString& text)
{
    // Finds the first '@'; a second one is refused in the loop, as it is in no allowed range.
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    if (at <= 0 || at == text.size() - 1 || text.size() > 254)
        return false;
    // Starting as if after a dot makes a leading dot fail the same test as a double one. It is set
    // again after the '@', so the domain cannot begin with a dot either.
    QChar previous = QLatin1Char('.');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool local = i < at;
        if (i == at) {
            if (previous == QLatin1Char('.'))
                return false;
            previous = QLatin1Char('.');
            continue;
        }
        if (c == u'.') {
            if (previous == QLatin1Char('.'))
                return false;
        } else if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
                     (local && (c == u'_' || c == u'+')))) {
            return false;
        }
        previous = QChar(c);
    }
    // Refuses a dot at the very end.
    return previous != QLatin1Char('.');
}

// The Date and Message-Id of a message: the time in UTC (asking for the local
// zone reads the zone file again each time), and an id of the time and 64
// random bits at the sender's domain.
struct Stamp {
    QByteArray date;
    QByteArray messageId; // without angle brackets
};

Stamp stampNow(const QString& fromAddress)
{
    // The names are fixed in English, as the Date header demands, whatever the system's language.
    static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDate d = now.date();
    const QTime t = now.time();
    char date[64];
    // dayOfWeek runs from 1 for Monday to 7 and month from 1 to 12, hence the minus one. With a
    // four-digit year the text has 31 characters.
    std::snprintf(date, sizeof date, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[d.dayOfWeek() - 1], d.day(),
                  kMonths[d.month() - 1], d.year(), t.hour(), t.minute(), t.second());
    // The id must be ASCII, so an international domain takes its xn-- form. toAce gives an empty
    // result for a domain it cannot convert, and "localhost" steps in below.
    const QByteArray domain = QUrl::toAce(QString::fromUtf8(domainOf(fromAddress)));
    Stamp stamp;
    stamp.date = date;
    stamp.messageId = QByteArray::number(now.toMSecsSinceEpoch(), 36).toUpper() + '.' +
                      QByteArray::number(QRandomGenerator::global()->generate64(), 36).toUpper() + '@' +
                      (domain.isEmpty() ? QByteArray("localhost") : domain);
    return stamp;
}

// The message's id is kept in `result`: the send log names the message by it.
void stampMessage(GMimeMessage* message, BuiltMessage& result)
{
    // Needs result.envelopeFrom to be set already.
    const Stamp stamp = stampNow(result.envelopeFrom);
    // Setting replaces an earlier value, so the cached message can be stamped again for each
    // recipient.
    g_mime_object_set_header(GMIME_OBJECT(message), "Date", stamp.date.constData(), nullptr);
    g_mime_message_set_message_id(message, stamp.messageId.constData());
    result.messageId = QString::fromLatin1(stamp.messageId);
}

// The same two as header lines.
QByteArray stampLines(BuiltMessage& result)
{
    const Stamp stamp = stampNow(result.envelopeFrom);
    result.messageId = QString::fromLatin1(stamp.messageId);
    QByteArray lines;
    lines.reserve(140);
    // The angle brackets are added by hand here; in stampMessage GMime adds them.
    lines.append("Date: ").append(stamp.date).append("\r\nMessage-Id: <").append(stamp.messageId).append(">\r\n");
    return lines;
}

// A message without signing, encryption or pictures from the cache's parts:
// only its To list, date and message id are new. False when the cache cannot
// serve it (the full path then builds it, and reports its faults).
bool buildFromCache(const MailContent& content, MessageCache& cache, BuiltMessage& result)
{
    MessageCache::Headers* headers = cache.headersFor(content);
    if (!headers) {
        auto fresh = std::make_unique<MessageCache::Headers>();
        fresh->message.reset(g_mime_message_new(TRUE));
        // A throwaway result: without To, its envelope list ends up holding just the CC addresses.
        BuiltMessage fixed;
        // Nothing is stored on a fault, so the cache keeps its former headers.
        if (!setHeaders(fresh->message.get(), content, true, fixed))
            return false;
        fresh->ccEnvelope = fixed.envelopeTo;
        QByteArray head = writeObject(GMIME_OBJECT(fresh->message.get()));
        // The text can be reused only if it ends in the blank line and holds none of the lines
        // added per recipient, which would then stand twice. "Reply-To:" does not trip the test,
        // as its "To:" follows a hyphen and not a line break.
        const bool apart = head.endsWith("\r\n\r\n") && !head.startsWith("To:") && !head.contains("\nTo:") &&
                           !head.contains("\nDate:") && !head.contains("\nMessage-Id:");
        // Cuts the blank line but keeps the CRLF of the last header, so more lines can follow.
        if (apart)
            fresh->fixedHead = head.chopped(2);
        // The pointer is taken before the move; the object stays where it is and the cache owns it
        // from then on.
        headers = fresh.get();
        cache.storeHeaders(content, std::move(fresh));
    }
    // On a cache hit setHeaders does not run, so the sender is derived again in the same way. The
    // stamp below needs it.
    result.envelopeFrom = headerSafe(content.fromAddress).trimmed();
    QByteArray head;
    if (!headers->fixedHead.isEmpty() && content.to.size() == 1 && isPlainAddress(content.to.front().trimmed())) {
        // One plain address, as a run sends them: the headers are put together here.
        const QString address = content.to.front().trimmed();
        result.envelopeTo.append(address);
        result.envelopeTo += headers->ccEnvelope;
        head.reserve(headers->fixedHead.size() + address.size() + 160);
        // isPlainAddress admits ASCII only, so toLatin1 loses nothing, and no folding or quoting
        // is needed.
        head.append(headers->fixedHead).append("To: ").append(address.toLatin1()).append("\r\n");
        head.append(stampLines(result));
    } else {
        GMimeMessage* message = headers->message.get();
        InternetAddressList* to = g_mime_message_get_to(message);
        // Drops the previous recipient, who would otherwise be named in this message too.
        internet_address_list_clear(to);
        for (const QString& entry : content.to) {
            // True means the answer is final, here a fault with its reason in result.error; the
            // full path would only find the same one.
            if (!addMailboxes(to, entry, &result.envelopeTo, result.error))
                return true;
        }
        result.envelopeTo += headers->ccEnvelope;
        // Reached when every To entry was blank and there is no CC.
        if (result.envelopeTo.isEmpty()) {
            result.error = QStringLiteral("No recipient");
            return true;
        }
        stampMessage(message, result);
        // The headers alone end with the blank line.
        head = writeObject(GMIME_OBJECT(message));
        if (!head.endsWith("\r\n\r\n"))
            return false;
        // Cuts the blank line, as for fixedHead, so that the MIME version and the body's headers
        // can join the block.
        head.chop(2);
    }
    // The whole message has the MIME version and then the body part, its own headers first.
    if (!cache.bodyMatches(content)) {
        GRef<GMimeObject> body = buildBody(content, result.error);
        if (!body)
            return true;
        cache.storeBody(content, writeObject(body.get()));
    }
    // 19 is the length of the MIME-Version line with its CRLF.
    result.bytes.reserve(head.size() + 19 + cache.body().size());
    result.bytes.append(head);
    result.bytes.append("MIME-Version: 1.0\r\n");
    // The body starts with its own Content headers and then the blank line, which closes the whole
    // header block.
    result.bytes.append(cache.body());
    return true;
}

} // namespace

// A fault puts its reason in result.error and leaves result.bytes empty, as the bytes are filled
// last on both paths. The envelope fields may be set even then, so callers must look at the error
// first.
BuiltMessage buildMessage(const MailContent& content, const SecurityOptions& security, MessageCache* cache)
{
    initGMime();
    // The cache stores the body unsigned and unencrypted and does not compare pictures, so only
    // messages with none of these may use it.
    const bool plain =
        !security.signer && !(security.recipients && security.recipients->count() > 0) && content.pictures.empty();
    if (cache && plain) {
        // This result has a scope of its own: when the cache declines, what it half filled is
        // dropped and the full path starts afresh.
        BuiltMessage result;
        if (buildFromCache(content, *cache, result))
            return result;
    }

    BuiltMessage result;
    GRef<GMimeMessage> message(g_mime_message_new(TRUE));
    if (!setHeaders(message.get(), content, false, result))
        return result;
    // Follows setHeaders, which supplies the sender's domain for the id.
    stampMessage(message.get(), result);

    GRef<GMimeObject> body = buildBody(content, result.error);
    if (!body)
        return result;
    // Signing comes before encryption, so the signature covers the readable content and travels
    // inside the encrypted part.
    if (security.signer) {
        body = signBody(std::move(body), *security.signer, result.error);
        if (!body)
            return result;
    }
    // An empty certificate list counts as no encryption.
    if (security.recipients && security.recipients->count() > 0) {
        body = encryptBody(std::move(body), *security.recipients, result.error);
        if (!body)
            return result;
    }
    g_mime_message_set_mime_part(message.get(), body.get());
    result.bytes = writeObject(GMIME_OBJECT(message.get()));
    return result;
}

} // namespace sollerin::mail
