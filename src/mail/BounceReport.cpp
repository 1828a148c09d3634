/*
 * Parses one message into MIME parts and sorts it into a delivery report, a feedback report, an
 * unsubscribe request or unknown. readBounceReport() first has collect() walk the part tree once
 * and gather the relevant texts in a Parts, then tries the kinds in a fixed order, and the first
 * that fits ends the reading. Machine-readable parts are split into fields by fieldBlocks();
 * plain-text bounces are judged by their wording and need the Message-ID of a quoted original.
 * worstFailure() then picks the recipient that decides the outcome from the finished report.
 */
#include "mail/BounceReport.h"

#include <gmime/gmime.h>

#include <QRegularExpression>

#include <memory>
#include <mutex>

namespace sollerin::mail {
namespace {

// GMime must be initialised before its other calls. readBounceReport() does this first, and the
// once flag makes repeated or concurrent calls harmless.
void initGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Gives back one GObject reference. GPtr is for objects created here; pointers from GMime getters
// are borrowed from their parent and stay raw, since releasing them too would free them twice.
struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GPtr = std::unique_ptr<T, Unref>;

// A header or address GMime does not have comes as null and becomes an empty string, which the
// callers test for.
QString text(const char* value)
{
    return value ? QString::fromUtf8(value) : QString();
}

// A part's content, transfer encoding undone.
QByteArray contentOf(GMimeObject* object)
{
    GPtr<GMimeStream> stream(g_mime_stream_mem_new());
    if (GMIME_IS_PART(object)) {
        GMimeDataWrapper* wrapper = g_mime_part_get_content(GMIME_PART(object));
        if (!wrapper)
            return {};
        // Writing through the wrapper undoes base64 or quoted-printable, so the stream holds the
        // plain bytes.
        g_mime_data_wrapper_write_to_stream(wrapper, stream.get());
    } else if (GMIME_IS_MESSAGE_PART(object)) {
        // A wrapped message has no content wrapper of its own, so it is written out whole, headers
        // included.
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (!inner)
            return {};
        g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, stream.get());
    }
    // The array belongs to the stream, so its bytes are copied before the stream is released on
    // return. An object of neither kind wrote nothing and gives an empty result.
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
    return QByteArray(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
}

// The text of a part in its charset (UTF-8 when it names none or one unknown here).
QString textOf(GMimeObject* object)
{
    const QByteArray bytes = contentOf(object);
    if (GMIME_IS_TEXT_PART(object)) {
        // GMime returns the text already converted to UTF-8, in memory that must be freed with
        // g_free. On null the raw bytes are read as UTF-8 instead.
        if (char* decoded = g_mime_text_part_get_text(GMIME_TEXT_PART(object))) {
            QString out = QString::fromUtf8(decoded);
            g_free(decoded);
            return out;
        }
    }
    return QString::fromUtf8(bytes);
}

// The subtype may be "*" for any; the comparison ignores case.
bool isType(GMimeObject* object, const char* type, const char* subtype)
{
    GMimeContentType* ct = g_mime_object_get_content_type(object);
    return ct && g_mime_content_type_is_type(ct, type, subtype);
}

// A bare address out of "rfc822; <a@b>" or "Name <a@b>".
QString bareAddress(QString value)
{
    const qsizetype semicolon = value.indexOf(QLatin1Char(';'));
    if (semicolon >= 0)
        value = value.mid(semicolon + 1);
    value = value.trimmed();
    // The last bracket pair counts, so a display name with brackets of its own does not hide the
    // address. A value without a pair is kept whole: "rfc822; A@B" gives "a@b".
    const qsizetype open = value.lastIndexOf(QLatin1Char('<'));
    const qsizetype close = value.lastIndexOf(QLatin1Char('>'));
    if (open >= 0 && close > open)
        value = value.mid(open + 1, close - open - 1).trimmed();
    return value.toLower();
}

// Ids are kept without brackets whichever source they come from, so that they compare equal.
// Brackets are removed as a pair; a lone one stays.
QString stripBrackets(QString id)
{
    id = id.trimmed();
    if (id.startsWith(QLatin1Char('<')) && id.endsWith(QLatin1Char('>')))
        id = id.mid(1, id.size() - 2).trimmed();
    return id;
}

// Header-style fields of a block of text, folded lines joined, names lower case.
using Fields = std::vector<std::pair<QString, QString>>;
std::vector<Fields> fieldBlocks(const QString& body)
{
    // Starts with one empty block so that back() is valid throughout; a block still empty at the
    // end is removed, and a blank body gives no blocks at all.
    std::vector<Fields> blocks(1);
    const QStringList lines = body.split(QRegularExpression(QStringLiteral("\r?\n")));
    for (const QString& line : lines) {
        if (line.trimmed().isEmpty()) {
            // Several blank lines in a row open just one new block.
            if (!blocks.back().empty())
                blocks.emplace_back();
            continue;
        }
        // An indented line continues the field before it: "Status: 5.1.1" followed by "  (no
        // user)" becomes "5.1.1 (no user)". At the start of a block there is nothing to continue,
        // so it is tried as a field.
        if ((line.front() == QLatin1Char(' ') || line.front() == QLatin1Char('\t')) && !blocks.back().empty()) {
            blocks.back().back().second += QLatin1Char(' ') + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // Lines without a colon, or with nothing before it, are no fields and are dropped.
        if (colon <= 0)
            continue;
        blocks.back().emplace_back(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    if (blocks.back().empty())
        blocks.pop_back();
    return blocks;
}

// The first field of that name wins. The name must be given in lower case, as fieldBlocks() stores
// it; a missing field and an empty one both give an empty string.
QString field(const Fields& fields, const char* name)
{
    for (const auto& [key, value] : fields)
        if (key == QLatin1String(name))
            return value;
    return {};
}

// "smtp; 550 5.1.1 no such user" -> "550 5.1.1 no such user"
QString afterType(const QString& value)
{
    // Cuts at the first semicolon, so later ones stay part of the server's words.
    const qsizetype semicolon = value.indexOf(QLatin1Char(';'));
    return (semicolon >= 0 ? value.mid(semicolon + 1) : value).trimmed();
}

const QRegularExpression& messageIdLine()
{
    // Leading blanks and ">" let a quoted header match. The \s* also crosses a line break, so an
    // id folded onto the next line is found.
    static const QRegularExpression re(QStringLiteral("^[ \\t>]*Message-ID:\\s*(<[^>\\s]+>)"),
                                       QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    return re;
}

// Sets `at` to the start of the header line when an id is found and leaves it alone otherwise, so
// the caller's preset value stands.
QString messageIdInText(const QString& body, qsizetype* at = nullptr)
{
    const auto match = messageIdLine().match(body);
    if (!match.hasMatch())
        return {};
    if (at)
        *at = match.capturedStart();
    return stripBrackets(match.captured(1));
}

// What collect() gathers from the part tree. An empty string means that no such part was found or
// that it had no content.
struct Parts {
    QString deliveryStatus;
    QString feedbackReport;
    // From the returned message or its headers; the first id found is kept.
    QString originalMessageId;
    QString plainText; // the first text/plain part
    QString allText; // every text part, in order
};

// Visits the tree depth first, so texts are added in the order of the message. The specific types
// are tested before the general ones, and each returns so that its content does not also land in
// allText.
void collect(GMimeObject* object, Parts& parts)
{
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i)
            collect(g_mime_multipart_get_part(multipart, i), parts);
        return;
    }
    if (isType(object, "message", "delivery-status") || isType(object, "message", "global-delivery-status")) {
        // The blank line keeps the last block of one part from merging with the first block of the
        // next in fieldBlocks().
        parts.deliveryStatus += QString::fromUtf8(contentOf(object)) + QStringLiteral("\n\n");
        return;
    }
    if (isType(object, "message", "feedback-report")) {
        parts.feedbackReport += QString::fromUtf8(contentOf(object)) + QStringLiteral("\n\n");
        return;
    }
    if (GMIME_IS_MESSAGE_PART(object)) {
        // The returned message: its own parts are the original's, not the report's.
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (inner && parts.originalMessageId.isEmpty())
            parts.originalMessageId = stripBrackets(text(g_mime_message_get_message_id(inner)));
        return;
    }
    // Must come before the text test below, which would match too and mix the original's headers
    // into the report's wording.
    if (isType(object, "text", "rfc822-headers")) {
        if (parts.originalMessageId.isEmpty())
            parts.originalMessageId = messageIdInText(QString::fromUtf8(contentOf(object)));
        return;
    }
    if (isType(object, "text", "*") && !isType(object, "text", "html")) {
        const QString body = textOf(object);
        if (isType(object, "text", "plain") && parts.plainText.isEmpty())
            parts.plainText = body;
        parts.allText += body + QLatin1Char('\n');
    }
}

QString headerOf(GMimeMessage* message, const char* name)
{
    return text(g_mime_object_get_header(GMIME_OBJECT(message), name));
}

// Mailboxes in lower case; group entries are skipped, and a missing list gives an empty result.
QStringList addressesOf(GMimeMessage* message, GMimeAddressType type)
{
    QStringList out;
    InternetAddressList* list = g_mime_message_get_addresses(message, type);
    const int count = list ? internet_address_list_length(list) : 0;
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(address))
            out << text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address))).toLower();
    }
    return out;
}

// Compares the whole local part: "MAILER-DAEMON@host" matches, "postmaster2@host" does not.
bool fromMailSystem(const QString& from)
{
    static const QRegularExpression re(QStringLiteral("^(mailer-daemon|postmaster|mail-daemon|mailer)@"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(from).hasMatch();
}

// "a+tag@b" is "a@b" for matching the unsubscribe address.
QString withoutTag(const QString& address)
{
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    const qsizetype plus = address.indexOf(QLatin1Char('+'));
    // A plus sign after the "@" is no tag, so such an address stays as it is.
    if (at < 0 || plus < 0 || plus > at)
        return address;
    return address.left(plus) + address.mid(at);
}

// "unsubscribe" alone or followed by the recipient's token, as the
// List-Unsubscribe mailto: writes it.
const QRegularExpression& unsubscribeWords()
{
    // The token is exactly 22 characters. With 23 the lookahead refuses it and the match ends
    // after "unsubscribe", without a token. The \b keeps "unsubscribed" from matching.
    static const QRegularExpression re(
        QStringLiteral("^\\s*(?:re:\\s*)?unsubscribe\\b(?:\\s+([A-Za-z0-9_-]{22})(?![A-Za-z0-9_-]))?"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Whether the subject or the first line of the body asks to unsubscribe; the
// token given there, if any.
bool asksToUnsubscribe(const QString& subject, const QString& body, QByteArray* token)
{
    if (const auto m = unsubscribeWords().match(subject); m.hasMatch()) {
        *token = m.captured(1).toLatin1();
        return true;
    }
    for (const QString& line : body.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        const auto m = unsubscribeWords().match(trimmed);
        // The first line with text decides, and it must match to its end, so a letter opening with
        // "Unsubscribe rates are rising" is not taken for a request.
        if (!m.hasMatch() || m.capturedEnd() != trimmed.size())
            return false;
        *token = m.captured(1).toLatin1();
        return true;
    }
    return false;
}

// The plain-text bounces of the common mail servers: "could not be delivered"
// wording, the remote server's reply, and the original's headers quoted below.
bool readPlainBounce(const QString& from, const QString& subject, const Parts& parts, BounceReport& report)
{
    static const QRegularExpression subjectRe(
        QStringLiteral("undeliver|undelivered|returned mail|delivery (status notification|failure|failed|has failed)|"
                       "mail delivery|failure notice|delayed mail|delivery delay|could not be delivered"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bodyRe(
        QStringLiteral("could not be delivered|couldn't be delivered|was not delivered|permanent error|"
                       "qmail-send program|has not yet been delivered|delivery has been delayed|"
                       "delivery to the following recipient|the following address\\(es\\) failed|"
                       "undeliverable|message delivery failed"),
        QRegularExpression::CaseInsensitiveOption);
    const QString& body = parts.allText;
    // One sign is enough here: sender, subject or wording. The Message-ID demanded below keeps
    // ordinary mail with similar words from counting as a bounce.
    if (!fromMailSystem(from) && !subjectRe.match(subject).hasMatch() && !bodyRe.match(body).hasMatch())
        return false;
    qsizetype quotedAt = body.size();
    QString messageId = parts.originalMessageId;
    // The search runs even when the id is already known, because it also moves quotedAt to the
    // quoted header. Without one, quotedAt stays at the end and the whole body is the explanation.
    if (const QString quoted = messageIdInText(body, &quotedAt); messageId.isEmpty())
        messageId = quoted;
    if (messageId.isEmpty())
        return false;
    // The server's words come before the quoted original.
    const QString explanation = body.left(quotedAt);
    RecipientStatus status;
    static const QRegularExpression enhanced(QStringLiteral("(?<![\\d.])([245])\\.(\\d{1,3})\\.(\\d{1,3})(?![\\d.])"));
    // A three-digit reply counts at a line start or after a marker such as "said:", so other
    // numbers in the text are less likely to match. "said: 550 No such user" captures "5", which
    // becomes "5.0.0".
    static const QRegularExpression replyCode(QStringLiteral("(?:^|said:|error:|\\)|:)\\s*([45])\\d\\d[ -]\\S"),
                                              QRegularExpression::CaseInsensitiveOption |
                                                  QRegularExpression::MultilineOption);
    static const QRegularExpression temporaryWords(
        QStringLiteral("not yet been delivered|has been delayed|delivery delayed|will (continue to )?(retry|try)|"
                       "temporar|attempts will continue|still being retried"),
        QRegularExpression::CaseInsensitiveOption);
    // A server that gave up says so whatever its last reply's class was
    // (a retry time run out after 4xx replies).
    static const QRegularExpression givenUpWords(
        QStringLiteral("permanent error|given up|giving up|retry time(out)? (not reached.*)?exceeded|"
                       "too long in the queue|could not be delivered"),
        QRegularExpression::CaseInsensitiveOption);
    qsizetype codeAt = -1;
    // The most exact source goes first: enhanced status, then reply code, then wording. Text with
    // no sign of a retry counts as permanent.
    if (const auto m = enhanced.match(explanation); m.hasMatch()) {
        status.status = m.captured(0);
        codeAt = m.capturedStart();
    } else if (const auto r = replyCode.match(explanation); r.hasMatch()) {
        status.status = r.captured(1) + QStringLiteral(".0.0");
        // The position of the digit, not of the match, whose \s* may start on the line before; the
        // diagnostic is cut around this place.
        codeAt = r.capturedStart(1);
    } else {
        status.status =
            temporaryWords.match(explanation).hasMatch() ? QStringLiteral("4.0.0") : QStringLiteral("5.0.0");
    }
    // A 4.4.1 with "retry time exceeded" is failed, but delayed if the text also says "will
    // retry". A 5.x.x is failed whatever the wording.
    const bool gaveUp = status.permanent() ||
                        (givenUpWords.match(explanation).hasMatch() && !temporaryWords.match(explanation).hasMatch());
    status.action = gaveUp ? QStringLiteral("failed") : QStringLiteral("delayed");
    if (codeAt >= 0) {
        // On the first line lastIndexOf() gives -1, which makes the start 0. A missing line end
        // takes the rest of the text, and simplified() joins folded lines with single spaces.
        const qsizetype lineStart = explanation.lastIndexOf(QLatin1Char('\n'), codeAt) + 1;
        qsizetype lineEnd = explanation.indexOf(QLatin1Char('\n'), codeAt);
        // A reply folded over the next indented lines belongs to it.
        while (lineEnd >= 0 && lineEnd + 1 < explanation.size() &&
               (explanation.at(lineEnd + 1) == QLatin1Char(' ') || explanation.at(lineEnd + 1) == QLatin1Char('\t')))
            lineEnd = explanation.indexOf(QLatin1Char('\n'), lineEnd + 1);
        status.diagnostic = explanation.mid(lineStart, lineEnd < 0 ? -1 : lineEnd - lineStart).simplified();
    } else {
        status.diagnostic = subject.simplified();
    }
    // The "<a@b>:" form that introduces a failed recipient. The first one is taken; without any,
    // finalRecipient stays empty.
    static const QRegularExpression recipientRe(QStringLiteral("<([^<>\\s]+@[^<>\\s]+)>:"));
    if (const auto m = recipientRe.match(explanation); m.hasMatch())
        status.finalRecipient = m.captured(1).toLower();
    // The report is filled in from here on, after the last check, so a false return leaves it
    // untouched.
    report.kind = ReportKind::Delivery;
    report.originalMessageId = messageId;
    report.recipients.push_back(status);
    return true;
}

} // namespace

// The order of the tests matters: the structured parts are the most exact, and requests from
// people are settled before the wording of a plain bounce is judged. Bytes that give no message
// return an Unknown report.
BounceReport readBounceReport(const QByteArray& bytes, const QStringList& unsubscribeAddresses)
{
    initGMime();
    BounceReport report;
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size())));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!message)
        return report;
    report.subject = text(g_mime_message_get_subject(message.get())).simplified();
    const QStringList from = addressesOf(message.get(), GMIME_ADDRESS_TYPE_FROM);
    const QString sender = from.isEmpty() ? QString() : from.first();

    Parts parts;
    if (GMimeObject* body = g_mime_message_get_mime_part(message.get()))
        collect(body, parts);

    if (!parts.deliveryStatus.isEmpty()) {
        const std::vector<Fields> blocks = fieldBlocks(parts.deliveryStatus);
        for (const Fields& block : blocks) {
            const QString final = field(block, "final-recipient");
            if (final.isEmpty())
                continue; // the per-message block
            RecipientStatus r;
            r.finalRecipient = bareAddress(final);
            if (const QString original = field(block, "original-recipient"); !original.isEmpty())
                r.originalRecipient = bareAddress(original);
            r.action = field(block, "action").toLower();
            // Keeps the first word, so "5.1.1 (bad mailbox)" gives "5.1.1".
            r.status = field(block, "status").section(QLatin1Char(' '), 0, 0);
            r.diagnostic = afterType(field(block, "diagnostic-code"));
            // Supplies the class the action implies, so that permanent() and temporary() work.
            // Other actions, such as "delivered", keep an empty status.
            if (r.status.isEmpty() && r.action == QLatin1String("failed"))
                r.status = QStringLiteral("5.0.0");
            else if (r.status.isEmpty() && r.action == QLatin1String("delayed"))
                r.status = QStringLiteral("4.0.0");
            report.recipients.push_back(r);
        }
        // Set even when no block named a recipient; worstFailure() then returns nullptr.
        report.kind = ReportKind::Delivery;
        report.originalMessageId = parts.originalMessageId;
        return report;
    }
    if (!parts.feedbackReport.isEmpty()) {
        const std::vector<Fields> blocks = fieldBlocks(parts.feedbackReport);
        if (!blocks.empty()) {
            // The fields are read from the first block; without an Original-Rcpt-To the address
            // stays empty.
            report.feedbackType = field(blocks.front(), "feedback-type").toLower();
            if (const QString rcpt = field(blocks.front(), "original-rcpt-to"); !rcpt.isEmpty())
                report.address = bareAddress(rcpt);
        }
        report.kind = ReportKind::Feedback;
        report.originalMessageId = parts.originalMessageId;
        return report;
    }
    // Mail systems are left out, so a bounce sent to the unsubscribe address does not become a
    // request in the daemon's name.
    if (!sender.isEmpty() && !fromMailSystem(sender)) {
        bool toUnsubscribe = false;
        QStringList recipients =
            addressesOf(message.get(), GMIME_ADDRESS_TYPE_TO) + addressesOf(message.get(), GMIME_ADDRESS_TYPE_CC);
        // The delivery headers name the mailbox even when To and Cc do not, as after forwarding or
        // a blind copy.
        for (const char* name : {"Delivered-To", "X-Original-To"})
            if (const QString value = headerOf(message.get(), name); !value.isEmpty())
                recipients << bareAddress(value);
        // Both sides lose their tag: a message to "leave+x1@b" matches the configured "leave@b".
        // Empty entries are skipped.
        for (const QString& address : unsubscribeAddresses)
            for (const QString& recipient : recipients)
                if (!address.isEmpty() && withoutTag(recipient) == withoutTag(address.trimmed().toLower()))
                    toUnsubscribe = true;
        // Called even when the recipient already settles it, because this call fills in the token.
        const bool asked = asksToUnsubscribe(report.subject, parts.plainText, &report.token);
        if (toUnsubscribe || asked) {
            report.kind = ReportKind::Unsubscribe;
            report.address = sender;
            return report;
        }
    }
    // The result needs no check: on false the kind is still Unknown.
    readPlainBounce(sender, report.subject, parts, report);
    return report;
}

// The first recipient given up wins at once, even after a delayed one; otherwise it is the first
// delayed. The pointer leads into report.recipients, so it is valid only while the report lives
// and that list is unchanged.
const RecipientStatus* worstFailure(const BounceReport& report)
{
    const RecipientStatus* worst = nullptr;
    for (const RecipientStatus& r : report.recipients) {
        if (r.givenUp())
            return &r;
        if (!worst && r.delayed())
            worst = &r;
    }
    return worst;
}

} // namespace sollerin::mail
