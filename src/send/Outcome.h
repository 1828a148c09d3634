#pragma once
// How one submission ended, and writing it on every row of the address.

#include "store/Db.h"
#include "store/Outcomes.h"
#include "store/SendLog.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <vector>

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
    bool uncertain = false; // NotSent, yet the server may have taken the message
    // Refused here, before any server saw it: the stored text is no address
    // mail can go to. It says nothing about the server.
    bool addressFault = false;
    // NotSent: the server turned the To address away for now (a 4xx reply to
    // RCPT); it stays pending for a later try. Says nothing about the others.
    bool deferred = false;
    // Refused at the end of the message's text, not at its recipient: the
    // refusal may be about the message itself.
    bool contentRefused = false;
    QString reply; // the server's last reply, code and text
    // NotSent: the server asked to slow down (421, or 451 to MAIL or DATA):
    // the same address may be tried again after a pause.
    bool slowDown = false;
    // NotSent: no connection was made, or the server closed it (421): this
    // connection is lost, whichever address it carried.
    bool connectionFailed = false;
    // For the send log: the server's last reply and the message's Message-ID.
    int replyCode = 0;
    QString replyText;
    QString messageId;
    // NotSent: the certificate (DER) the server showed and that was not
    // trusted, and the server ("host:port") it came from.
    QByteArray serverCertificate;
    QString certServer;
};

// Delivered: status "SEND", client = the From name, sdate = today.
Status recordDelivered(store::Db& db, const QString& address, const QString& fromName, const QDate& today);
// Refused: RemoveItem "F", status "SEND", sdate = today; client unchanged.
Status recordRefused(store::Db& db, const QString& address, const QDate& today);

// The row of the send log for one attempt; `runId` empty for a single send.
store::SendLogEntry logEntryOf(const SubmitResult& result, const QString& address, const QString& user,
                               const QDateTime& at, const QString& runId);
// The outcome on every row of the address (recordDelivered or recordRefused)
// and its row in the send log, in one transaction: one commit per message.
Status recordLogged(store::Db& db, const QString& address, bool delivered, const QString& fromName, const QDate& today,
                    const store::SendLogEntry& log);

// The message to the address went out whole and got no answer: it stays
// pending, marked so that it is not sent again without the operator's word.
Status recordUncertain(store::Db& db, const QString& address, const QDate& today, const QString& reason);
// The same with its row in the send log, in one transaction.
Status recordUncertainLogged(store::Db& db, const QString& address, const QDate& today, const QString& reason,
                             const store::SendLogEntry& log);
// The list states and the marks of uncertain sends are the store's.

} // namespace sollerin::send
