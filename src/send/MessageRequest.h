#pragma once
// Turns the operator's values into what the SMTP client submits, or into the
// refusal that stops it: a missing sender or recipient, an unknown port, no
// character set, a certificate or attachment that cannot be had. Attachments
// are read once and again only when the file changes; the pictures inserted
// through the editor are embedded from their local files, and no other file.
// A message for a contact has the contact's values in its merge fields.

#include "mail/SmtpClient.h"
#include "send/MergeFields.h"
#include "send/MessageInput.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>

namespace sollerin::send {

// Splits a sender into display name, address and reply-to. A sender written
// as a name followed by the address in angle brackets gives both, and its
// address is also the reply-to; a plain address takes the name and reply-to
// given. Blanks, commas, semicolons, angle brackets and quotes are trimmed.
struct SenderParts {
    QString name, address, replyTo;
};
SenderParts splitSender(const QString& source, const QString& fromName, const QString& reply);

// "host:port" of a server (host in small letters), as a trusted certificate is kept for it.
QString serverKey(const QString& host, int port);

// Why no message was made.
struct Refusal {
    QString text;
    bool boxed = true; // shown in a message box; otherwise it goes to the status bar
    bool failure = false; // something failed (a file, a certificate), not a field the operator fills in wrongly
};

// What to submit: one request for all recipients, or (several recipients and
// no server) the same request once per recipient.
struct PreparedMessage {
    mail::MailRequest request;
    QString server; // the server as typed, trimmed
    QStringList eachRecipient; // not empty: one submission per item
    // Local files the body names that do not travel with it: not inserted
    // through the editor, or not a picture.
    QStringList leftOut;
};

// What the operator is told about files left out of the body.
QString leftOutText(const QStringList& files);
// The sender's format, shown for a missing From Email, or for a From or Reply
// Email holding a control character.
QString fromFormatText();
// The recipients' format, shown for no To or Cc, or one holding a control character.
QString recipientFormatText();
// Why a Reply Email with other than ASCII letters before the "@" is refused.
QString replyNotAsciiText(const QString& replyTo);
// The same for the sender address of From Email.
QString fromNotAsciiText(const QString& from);

class MessagePreparer {
public:
    // dataFolder holds the certificate stores; caFile is trusted besides the
    // system's authorities; baseFolder resolves relative picture paths.
    MessagePreparer(QString dataFolder, QString caFile, QString baseFolder);

    std::optional<PreparedMessage> prepare(const MessageInput& in, Refusal& refusal);

private:
    bool attach(const QString& path, mail::MailContent& content, QString& error);
    // The contact's values in the subject, the HTML (as it goes, pictures
    // embedded), the plain part and the attachments' names.
    void fillFields(mail::MailContent& content, const store::ContactValues& contact);

    struct ReadFile {
        qint64 size = -1;
        QDateTime modified;
        mail::Attachment attachment;
    };
    QHash<QString, ReadFile> files_;
    mail::HtmlPictureEmbedder pictures_;
    MergeTexts merge_;
    QString dataFolder_, caFile_, baseFolder_;
};

} // namespace sollerin::send
