#pragma once
// The list fields of a bulk message: List-Unsubscribe with a mailto: address
// whose subject carries a token of the recipient and, when a URL template is
// set, an https: link carrying the same token (RFC 2369, RFC 8058
// one-click), and List-Id (RFC 2919). Each setting is off when empty. The values come from the Admin's settings and
// are checked again here, so no setting can add a header line of its own.

#include <QByteArray>
#include <QString>

namespace sollerin::mail {

struct ListSettings {
    QString unsubscribeAddress; // mailto: target
    QString unsubscribeUrl; // https: template; "{token}" and "{email}" are filled per recipient
    QString listId; // "name.domain"
};

// Why a setting cannot be used; empty when it can (or is empty).
QString unsubscribeAddressFault(const QString& address);
QString unsubscribeUrlFault(const QString& urlTemplate);
QString listIdFault(const QString& listId);

// The recipient's token: base64url of HMAC-SHA256 over the address in lower
// case, keyed with the installation's secret, cut to 128 bits (22 characters).
QByteArray unsubscribeToken(const QByteArray& secret, const QString& address);
// Whether a token came from unsubscribeToken for this address (in constant time).
bool unsubscribeTokenMatches(const QByteArray& secret, const QString& address, const QByteArray& token);

// The template with its placeholders filled for the recipient.
QString unsubscribeUrlFor(const QString& urlTemplate, const QByteArray& secret, const QString& address);

// The fields for one recipient, each line ending in CRLF; empty when every
// setting is off. A setting with a fault is left out. The mailto: asks for
// the subject "unsubscribe TOKEN" (plain "unsubscribe" without a secret).
QByteArray listHeaderLines(const ListSettings& settings, const QByteArray& secret, const QString& address);

} // namespace sollerin::mail
