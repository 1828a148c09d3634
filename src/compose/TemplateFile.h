#pragma once
// A template's body kept in an HTML file of its own: read in as the editor
// holds a body (the part inside <body>, pictures named by the absolute
// file: URLs of their files, as inserted pictures are kept), and written out
// as a document that reads back the same.

#include "core/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace sollerin::compose {

struct TemplateBodyFile {
    QString html; // the body's HTML
    QString text; // its plain text
    QStringList pictures; // the local picture files it shows, absolute, each once
};

// Reads an HTML file: its character set from a byte order mark or its
// <meta> tag, else UTF-8; the part between <body ...> and </body>, or the
// whole text when it has none. Every <img src> that names a local file (a
// path relative to the file's folder, an absolute path or a file: URL) is
// rewritten to that file's absolute file: URL; links to elsewhere (http:,
// cid:, data:) stay. An error names a picture that is missing or is no
// picture, or says why the file could not be read.
[[nodiscard]] Result<TemplateBodyFile> readTemplateHtml(const QString& path);

// The text of an HTML body: tags left out, a line break for <br> and at the
// end of each paragraph, heading, list item and table row, blanks run
// together as a browser shows them, entities decoded.
QString textOfHtml(const QString& html);

// A whole UTF-8 document around a body, titled by the subject.
QByteArray templateDocument(const QString& bodyHtml, const QString& subject);

} // namespace sollerin::compose
