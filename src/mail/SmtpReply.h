#pragma once
// What a server's replies in one submission come to: whose fault a failed
// submission is, from the command it failed at, the reply's code (RFC 5321
// 4.2), its enhanced status code (RFC 3463) and, where servers say no more,
// its text. Plain values in, a verdict out: no connection, no library.
#include "mail/SmtpTransport.h"

#include <QString>

namespace sollerin::mail {

enum class SmtpFault {
    Server, // the greeting, EHLO, STARTTLS or AUTH, or nothing replied at all
    Sender, // the sender or this machine: at MAIL, or a refusal at RCPT about them
    Recipient, // the recipient, at RCPT
    Message, // the message, at DATA or at the end of its data
    Uncertain, // the whole message went, its end included, and its reply was lost
    HeldBack, // the end was held back here: the server never took the message
};

// What was seen of one submission's dialogue when it failed. Pipelined
// commands (RFC 2920) have their replies read in the order the commands
// went, so `stage` is the command the last reply read answered, or the one
// whose reply was awaited.
struct SmtpExchange {
    SmtpStage stage = SmtpStage::Connect; // the command last sent; Connect: the greeting and EHLO
    bool replied = false; // that command got its final reply
    int code = 0; // the last final reply's code, 0 when none came
    QString text; // its text without the code, an enhanced status code first when the server gives one
    QString recipient; // at RCPT: the address the last reply answered
    bool recipientsDeferred = false; // a recipient was turned away for now (4xx) at RCPT
    bool endHandedOver = false; // the message's last bytes went out, its end after them
    bool endHeldBack = false; // the end was held back here and never sent
};

struct SmtpVerdict {
    SmtpFault fault = SmtpFault::Server;
    // The reply alone settles the submission: what the connection's error
    // says adds nothing.
    bool settled = false;
    // Refused for good (RecipientRefused): the recipients, or the message
    // at its end, with no recipient turned away for now beside them.
    bool forGood = false;
    bool slowDown = false; // see asksToSlowDown
};

SmtpVerdict classifyReply(const SmtpExchange& exchange);

// The server asks to slow down: 421 (service closing the channel) to any
// command, or 451 (local error, try later) to MAIL, DATA or the end of data
// (RFC 5321 4.2.3). The same address may go again after a pause.
bool asksToSlowDown(int code, SmtpStage stage);

// Whether a refusal of the recipient is about the greeting, the sender or
// the client instead (a server may hold those refusals back until RCPT):
// then it is no fault of the recipient.
bool refusalIsNotTheRecipients(const QString& replyText, const QString& recipient);

} // namespace sollerin::mail
