#pragma once
// Builds the bytes of one e-mail message (RFC 5322 with MIME) from plain
// fields: text and HTML alternatives in the chosen character set, pictures
// the HTML shows by "cid:" reference, attachments, and optionally S/MIME
// signing and encryption.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "mail/SmtpCertificate.h"

namespace sollerin::mail {

struct EmbeddedPicture {
    QString filePath; // read when data is empty
    QByteArray data;
    QString contentId; // without angle brackets; the HTML refers to "cid:" + contentId
    QString mimeType; // guessed from the name or the data when empty
    QString fileName; // the file name of filePath when empty
};

struct Attachment {
    QString fileName; // the name the recipient sees
    QByteArray data;
    QString mimeType; // guessed when empty
};

struct MailContent {
    QString fromName;
    QString fromAddress;
    QStringList to; // each "address" or "Display Name <address>"
    QStringList cc;
    QString replyTo;
    QString subject;
    QString htmlBody; // the whole HTML document; empty = plain text only
    QString textBody;
    std::vector<EmbeddedPicture> pictures;
    std::vector<Attachment> attachments;
    QString charset = QStringLiteral("utf-8"); // of both bodies
};

struct SecurityOptions {
    const SmtpCertificate* signer = nullptr; // sign when set
    const SmtpCertificateList* recipients = nullptr; // encrypt when it holds certificates
};

struct BuiltMessage {
    QByteArray bytes; // CRLF line ends, ready for the DATA phase
    QString envelopeFrom; // bare address of the sender
    QStringList envelopeTo; // bare addresses of To and CC
    QString messageId; // the Message-Id given, without angle brackets
    QString error; // not empty when the message could not be built
    bool ok() const { return error.isEmpty(); }
};

// Reads a file into an attachment named after the file; error text on failure.
bool readAttachment(const QString& path, Attachment& out, QString& error);

// The picture type that the data's first bytes announce: "image/png",
// "image/jpeg", "image/gif", "image/bmp" or "image/webp"; empty for anything
// else, whatever the name of the file it came from says.
QString pictureTypeOf(const QByteArray& data);

// Replaces every control character (CR and LF included) with a blank, so a
// field can never start a header line of its own.
QString headerSafe(const QString& text);

// The bare address of "address" or "Display Name <address>".
QString bareAddress(const QString& text);

// Why the text, taken exactly as it is, cannot be one recipient's address
// (local-part@domain, no list, comment, quote, bracket or control character);
// empty when it can.
QString recipientFault(const QString& address);

// What a run of messages that differ only in their To list has in common,
// for messages without signing, encryption or pictures: the encoded body
// (while text, HTML, charset and attachments stay the same) and the other
// headers (while sender, CC, reply-to and subject stay the same).
class MessageCache {
public:
    MessageCache();
    ~MessageCache();
    MessageCache(const MessageCache&) = delete;
    MessageCache& operator=(const MessageCache&) = delete;

    bool bodyMatches(const MailContent& content) const;
    void storeBody(const MailContent& content, QByteArray bytes);
    const QByteArray& body() const { return body_; }

    struct Headers; // the message object that carries them
    Headers* headersFor(const MailContent& content) const;
    void storeHeaders(const MailContent& content, std::unique_ptr<Headers> headers);

private:
    bool bodyValid_ = false;
    QString textBody_;
    QString htmlBody_;
    QString charset_;
    std::vector<Attachment> attachments_;
    QByteArray body_;

    QString fromName_;
    QString fromAddress_;
    QStringList cc_;
    QString replyTo_;
    QString subject_;
    std::unique_ptr<Headers> headers_;
};

BuiltMessage buildMessage(const MailContent& content, const SecurityOptions& security = {},
                          MessageCache* cache = nullptr);

} // namespace sollerin::mail
