#pragma once
// Sender profiles (table `user`) and message templates (table `template`):
// reading one by name, and replacing one without ever losing the stored row.

#include "store/Db.h"

#include <QStringList>

namespace sollerin::store {

// The settings a user sends with. A missing row or a null column is empty text.
struct SenderProfile {
    QString sendLimit; // mtxtsendlimit
    QString server; // mailserver
    QString username; // useremail: the login name at the mail server
    QString password; // password: the mail server's password
    QString port;
    QString fromEmail; // fromemail
    // The pace of a bulk run: at most so many messages a minute (pacepermin)
    // and an hour (paceperhour); empty for no bound.
    QString perMinute;
    QString perHour;
    QString security; // "none", "starttls" or "ssl": how the server is reached
    QString certServer; // certserver: "host:port" of the server whose certificate is trusted
    QString certSha256; // certsha256: that certificate's SHA-256 in hex; empty when none is
};

struct MessageTemplate {
    QString attachment; // the one path older versions keep: the last file chosen
    QStringList attachments; // every attachment; a template saved before holds `attachment` alone
    QString html; // MessageHtml: the formatted body; empty for a template saved before
    QString subject; // fMySubject
    QString cc; // fmCC
    QString replyTo; // fmReply
};

// What the administration stores for a user. `pw` is the login password as
// stored (a hash, or empty for none).
struct UserRow {
    QString username;
    QString pw;
    SenderProfile profile;
};

struct TemplateRow {
    QString name; // mtemplate
    QString fromCompany; // fromcompany
    QString message; // Message: the body as plain text
    MessageTemplate header; // attachments, formatted body, subject, CC, reply-to
};

// Names are matched without regard to letter case, with "Admin" and "admin"
// two accounts: a lookup takes the row spelled exactly so first, a change
// (trust, replaceUser) reaches only the rows a save under that name replaces
// (sameAccountCondition).
// A profile stored before the security was chosen gets the one its port
// suggests ("ssl" on 465, else "starttls"), stored then, once.
Result<SenderProfile> loadProfile(Db& db, const QString& user);
// Trusts the certificate with the given SHA-256 (hex) for the server, in the user's profile.
Status trustCertificate(Db& db, const QString& user, const QString& server, const QString& sha256);
// Template names are one name in every letter case, under full case folding
// as addresses compare ("WËLCOME" is "Wëlcome", "STRASSE" is "Straße").
Result<MessageTemplate> loadTemplate(Db& db, const QString& name);
// The whole template row; the name is empty when there is no such template.
// Of several stored spellings of the name, the one typed, else the first.
Result<TemplateRow> loadTemplateRow(Db& db, const QString& name);
// The stored spellings of a template name.
Result<QStringList> storedTemplateNames(Db& db, const QString& name);
// The names of at most two stored templates: enough to tell whether one alone is stored.
Result<QStringList> firstTwoTemplateNames(Db& db);
// The stored login password of the account a save under this name replaces;
// empty text when none or no such user.
Result<QString> storedLoginPassword(Db& db, const QString& user);

// Deletes every row of that name and inserts the new one in one transaction:
// when the insert fails the old rows stay.
Status replaceUser(Db& db, const UserRow& row);
// A template replaces every spelling of its name and is stored as typed.
Status replaceTemplate(Db& db, const TemplateRow& row);

} // namespace sollerin::store
