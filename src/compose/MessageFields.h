#pragma once
// Everything a message is built from, read from the compose and SMTP panels
// at the moment of sending. Texts are as the fields hold them, untrimmed.

#include "widgets/HtmlEditor.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace sollerin::compose {

struct MessageFields {
    // Header fields.
    QString fromName; // txtFromName
    QString fromEmail; // txtFromEmail: an address, or a name with the address in angle brackets
    QString to; // txtTo
    QString cc; // txtCC
    QString replyTo; // mReply
    QString subject; // txtSubject

    // Body: the editor's inner HTML with inserted pictures as "cid:" references,
    // its plain text, and the pictures to carry as related parts.
    QString htmlBody;
    QString plainText;
    std::vector<widgets::InlinePicture> pictures;

    // Files to attach, full paths in the order added.
    QStringList attachments;

    // The code of the selected "Encoding" entry; empty (row -1) when none is selected.
    QString charset;
    int charsetRow = -1;

    // Server settings.
    QString server; // txtServer
    QString port; // txtPort, as typed
    QString username; // txtUsername
    QString password; // txtPassword
    bool auth = false; // chkAuth
    bool ssl = false; // chkSSL
    QString security; // cmbSecurity: "none", "starttls" or "ssl"
    QString certServer; // the profile's trusted certificate: "host:port" ...
    QString certSha256; // ... and its SHA-256 in hex
    bool sign = false; // chkSign
    bool encrypt = false; // chkEncrypt
};

enum class Body {
    Read,
    Skip
};

// The body as the editor holds it: its inner HTML (pictures as local file
// references), its plain text, whether the document is empty, and the files
// of the pictures inserted through the editor.
struct BodyTexts {
    QString html;
    QString text;
    bool empty = true;
    QStringList pictures;
};

} // namespace sollerin::compose
