#pragma once
// How one submission ended, and writing it on every row of the address.

#include "store/Db.h"

#include <QDate>
#include <QString>

namespace sollerin::send {

enum class SendOutcome {
    Delivered, // the server took the message
    Refused, // the server refused this recipient or this message for good
    NotSent, // anything else: nothing is recorded and the address stays pending
};

struct SubmitResult {
    SendOutcome outcome = SendOutcome::NotSent;
    QString reason; // why it was not delivered, for the operator
    bool shown = false; // the reason was already shown in a message box
};

// Delivered: status "SEND", client = the From name, sdate = today.
Status recordDelivered(store::Db& db, const QString& address, const QString& fromName, const QDate& today);
// Refused: RemoveItem "F", status "SEND", sdate = today; client unchanged.
Status recordRefused(store::Db& db, const QString& address, const QDate& today);

} // namespace sollerin::send
