#pragma once
// What a message arriving in the bounce mailbox says about mail we sent: a
// delivery status notification (multipart/report, report-type=delivery-status,
// and the common plain-text forms that quote the original's headers), a
// feedback report (message/feedback-report), an unsubscribe request, or
// nothing we understand.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace sollerin::mail {

enum class ReportKind {
    Delivery, // a delivery status notification: see recipients
    Feedback, // a complaint: see feedbackType and address
    Unsubscribe, // a request to be left alone: see address
    Unknown,
};

struct RecipientStatus {
    QString finalRecipient; // bare address
    QString originalRecipient; // bare address, empty when not given
    QString action; // failed, delayed, delivered, relayed, expanded (lower case)
    QString status; // "5.1.1"; "5.0.0" or "4.0.0" when only the wording told
    QString diagnostic; // the remote server's words, unfolded

    bool permanent() const { return status.startsWith(QLatin1Char('5')); }
    bool temporary() const { return status.startsWith(QLatin1Char('4')); }
    // The server gave the message up: "failed", whatever the class of the
    // status (an expired queue entry reports 4.4.1); without an action, a 5.x.x.
    bool givenUp() const { return action == QLatin1String("failed") || (action.isEmpty() && permanent()); }
    // Still being tried: "delayed", or without an action a 4.x.x.
    bool delayed() const { return action == QLatin1String("delayed") || (action.isEmpty() && temporary()); }
};

struct BounceReport {
    ReportKind kind = ReportKind::Unknown;
    // The Message-ID of the message we sent, without angle brackets: from the
    // returned message or headers; empty when none was quoted.
    QString originalMessageId;
    std::vector<RecipientStatus> recipients; // Delivery
    QString feedbackType; // Feedback: abuse, fraud, ... (lower case)
    // Feedback: the Original-Rcpt-To when given. Unsubscribe: the sender of
    // the request.
    QString address;
    // Unsubscribe: the token after "unsubscribe" in the subject or first line
    // (the one the List-Unsubscribe mailto: carries); empty when none.
    QByteArray token;
    QString subject; // of the report itself, for the log
};

// Reads one message. `unsubscribeAddresses`: where unsubscribe requests are
// sent (the mailto: of the List-Unsubscribe header); a message to one of them
// is a request whatever it says. Otherwise a subject or first body line of
// "unsubscribe" makes one.
BounceReport readBounceReport(const QByteArray& message, const QStringList& unsubscribeAddresses = {});

// The worst recipient status of a delivery report: a message given up over
// one still being tried; nullptr when none failed or was delayed.
const RecipientStatus* worstFailure(const BounceReport& report);

} // namespace sollerin::mail
