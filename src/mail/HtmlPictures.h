#pragma once
// The pictures of an HTML body, carried inside the message as related parts
// (RFC 2387) that the document refers to by Content-ID (RFC 2392, "cid:").
#include <QString>
#include <QStringList>

#include <vector>

#include "mail/MimeBuilder.h"

namespace sollerin::mail {

// An HTML document whose pictures travel inside the message, referred to by
// "cid:". Only the pictures the operator inserted (`inserted`: their files'
// absolute paths) are carried, and only while their bytes are a picture.
// Any other local file the document names (absolute, file: URL, or relative
// to the base folder) is dropped from it (an empty reference) and listed in
// leftOut: a pasted <img src="/etc/passwd"> never mails the file. Links to
// elsewhere (http:, cid:, data:, ...) stay as they are. A run hands the same
// document for every message: the document is scanned once, while the files
// are looked at anew each time (files come and go).
class HtmlPictureEmbedder {
public:
    struct Embedded {
        QString html;
        std::vector<EmbeddedPicture> pictures;
        QStringList leftOut; // local files named and not carried, each once
    };
    Embedded embed(const QString& html, const QString& baseFolder, const QStringList& inserted);

private:
    struct Reference {
        qsizetype start = 0, end = 0;
        QString attribute, value;
    };
    QString scanned_;
    std::vector<Reference> references_;
};

} // namespace sollerin::mail
