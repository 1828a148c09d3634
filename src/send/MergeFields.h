#pragma once
// The merge fields of a message and the contact they are filled from: which
// names a message may use, why a message cannot go as written, and the
// message as one contact receives it. The window's preview, the run, the
// test send and the command line all fill the fields here.

#include "rules/MergeTemplate.h"
#include "send/MessageInput.h"
#include "store/ContactValues.h"
#include "store/Db.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace sollerin::send {

// The value of a field for the contact; empty for a field it does not have.
QString contactField(const store::ContactValues& contact, const QString& field);

// The texts of a message read for fields, each read again only when it changes.
class MergeTexts {
public:
    const rules::MergeTemplate& subject(const QString& text)
    {
        return slot(subject_, text, rules::MergeContext::Header);
    }
    const rules::MergeTemplate& html(const QString& text) { return slot(html_, text, rules::MergeContext::Html); }
    const rules::MergeTemplate& text(const QString& text) { return slot(text_, text, rules::MergeContext::Text); }
    const rules::MergeTemplate& fileName(const QString& name);

private:
    static const rules::MergeTemplate& slot(rules::MergeTemplate& held, const QString& text,
                                            rules::MergeContext context);
    rules::MergeTemplate subject_, html_, text_;
    QHash<QString, rules::MergeTemplate> names_;
};

// Whether the subject, the body or an attachment's name holds a field.
bool hasMergeFields(const MessageInput& in);
// Why the message cannot go: the fields it names that the contacts do not
// have (customNames: the custom fields they have) and the malformed ones,
// named; empty when it can.
QString mergeRefusal(const MessageInput& in, const QStringList& customNames);
// The same with the custom fields the database holds; an error when it cannot be read.
Result<QString> mergeRefusal(store::Db& db, const MessageInput& in);

// The contact an address has in the database (of `user`; empty: anyone's),
// or one of that address alone when it has none.
Result<store::ContactValues> contactOf(store::Db& db, const QString& address, const QString& user);

// The message as one contact receives it, before it is made into MIME.
struct MessagePreview {
    QString to;
    QString subject;
    QString html; // the body as the editor holds it, with the contact's values
    QString text;
    QStringList attachments; // the names the recipient sees
    QStringList leftEmpty; // fields without a value for the contact and without a default
};
MessagePreview previewFor(const MessageInput& in, const store::ContactValues& contact, MergeTexts& texts);
// What a preview says: the header fields, the plain part and the HTML; with
// a limit, the plain part cut there and no HTML (beside the run's question).
QString previewText(const MessagePreview& preview, qsizetype textLimit = -1);
// "Empty for this contact: ..." when fields were left empty; otherwise empty.
QString leftEmptyText(const QStringList& fields);

} // namespace sollerin::send
