#pragma once
// What the database says about how a message is made to arrive: the DKIM key
// of the sender's domain, and the list fields of a bulk run.

#include "mail/DkimSigner.h"
#include "mail/ListHeaders.h"
#include "store/Db.h"

#include <memory>

namespace sollerin::send {

// The signing for a sender address, or null when no key is kept for its
// domain. A key that is kept but cannot be used is an error: the mail would
// otherwise leave unsigned.
[[nodiscard]] Result<std::shared_ptr<const mail::DkimSigning>> signingFor(store::Db& db, const QString& fromAddress);

// The list settings and the installation's secret.
struct ListFields {
    mail::ListSettings settings;
    QByteArray secret; // read only when an unsubscribe address or URL is set
    QByteArray linesFor(const QString& address) const { return mail::listHeaderLines(settings, secret, address); }
};
[[nodiscard]] Result<ListFields> loadListFields(store::Db& db);

} // namespace sollerin::send
