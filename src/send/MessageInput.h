#pragma once
// The values one message is built from, as the operator left them: header
// fields, body, attachments, character set, server and security settings.
// Texts are untrimmed; the window, the command line and the tests fill it.

#include "mail/DkimSigner.h"
#include "store/ContactValues.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace sollerin::send {

struct MessageInput {
    QString fromName;
    QString fromEmail; // an address, or a name with the address in angle brackets
    QString to; // one address, or a list separated by commas
    QString cc;
    QString replyTo;
    QString subject;

    QString bodyHtml; // the body's HTML, inserted pictures as local file references
    QString bodyText; // the body's plain text
    bool bodyEmpty = true;
    // The files of the pictures inserted through the editor, absolute: the
    // only local files the body may carry.
    QStringList pictures;

    QStringList attachments; // full paths, in the order added
    QString charset; // empty when no character set is chosen

    QString server; // empty: straight to each recipient domain's mail exchangers
    QString port; // as typed
    QString username;
    QString password;
    bool auth = false;
    bool ssl = false;
    QString security; // "none", "starttls", "ssl"; empty: by the port
    QString certServer; // "host:port" whose certificate is trusted ...
    QString certSha256; // ... by this SHA-256 (hex)
    bool sign = false;
    bool encrypt = false;
    QString ehloName; // of the profile; empty: the host's full domain name or the local address

    // Filled from the database, not by the operator: the DKIM signing of the
    // sender's domain (null: unsigned) and the list fields of a bulk message.
    std::shared_ptr<const mail::DkimSigning> dkim;
    QByteArray listHeaders;
    QString deliveryFault; // not empty: the signing key could not be read, and nothing is sent
    // The recipient whose values fill the merge fields of the subject, the
    // body and the attachments' names; none: the texts go as written.
    std::optional<store::ContactValues> contact;
};

} // namespace sollerin::send
