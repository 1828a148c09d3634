/*
 * Each builder fills a raw text template with the message id and the recipient and returns the
 * finished mail as UTF-8 bytes. The templates use bare line feeds, and crlf() converts the whole
 * text as the last step, after every placeholder is filled. The builders that return a sent mail
 * quote its headers from originalHeaders(), so the Message-ID a reader can match to a sent message
 * comes from there and not from the notice's own headers. personalMail() quotes no mail and
 * carries only an id of its own. The functions share no state and can be called in any order.
 */
#pragma once
// Messages as they arrive in a bounce mailbox, in the forms the reader knows
// and a few it must leave alone. Line ends are CRLF, as an IMAP server serves them.
#include <QByteArray>
#include <QString>

namespace sollerin::testing {

// Taken by value because replace() changes the text in place. The text must hold bare line feeds
// only: "a\r\nb" would become "a\r\r\nb".
inline QByteArray crlf(QString text)
{
    return text.replace(QStringLiteral("\n"), QStringLiteral("\r\n")).toUtf8();
}

// Without a Message-ID when `messageId` is empty.
inline QString originalHeaders(const QString& messageId, const QString& to)
{
    // The Message-ID line brings its own line feed, so an empty id removes the line without
    // leaving a blank one. A blank line there would end the headers, and From and To would be read
    // as body text. The text ends in a line feed too, so one more line break after it in a
    // template makes the blank line before the body.
    return QStringLiteral("Return-Path: <sender@ours.test>\n%1From: Offers <sender@ours.test>\n"
                          "To: %2\nSubject: Winter offer\nDate: Wed, 16 Dec 2026 10:00:00 +0000\n")
        .arg(messageId.isEmpty() ? QString() : QStringLiteral("Message-ID: <%1>\n").arg(messageId), to);
}

// RFC 3464, as Postfix writes it: the explanation, the per-recipient fields,
// the returned message (whole, or its headers only).
inline QByteArray deliveryReport(const QString& messageId, const QString& recipient, const QString& action,
                                 const QString& status, const QString& diagnostic, bool headersOnly = false)
{
    // The diagnostic is folded: its second line begins with spaces and belongs to the
    // Diagnostic-Code field, so a reader has to join the two. headersOnly changes only the type of
    // the last part; "Offer text." follows the headers either way. The boundary holds a slash,
    // which is why it must stand in quotes.
    return crlf(QStringLiteral(R"(From: MAILER-DAEMON@mx.example.test (Mail Delivery System)
To: sender@ours.test
Subject: Undelivered Mail Returned to Sender
Message-Id: <20261216-report@mx.example.test>
MIME-Version: 1.0
Content-Type: multipart/report; report-type=delivery-status;
	boundary="B1/mx.example.test"

This is a MIME-encapsulated message.

--B1/mx.example.test
Content-Description: Notification
Content-Type: text/plain; charset=us-ascii

This is the mail system at host mx.example.test.

I'm sorry to have to inform you that your message could not
be delivered to one or more recipients.

--B1/mx.example.test
Content-Description: Delivery report
Content-Type: message/delivery-status

Reporting-MTA: dns; mx.example.test
X-Postfix-Queue-ID: 4F1A2B3C
Arrival-Date: Wed, 16 Dec 2026 10:00:01 +0000

Final-Recipient: rfc822; %1
Original-Recipient: rfc822;%1
Action: %2
Status: %3
Remote-MTA: dns; mail.example.test
Diagnostic-Code: smtp; %4
    (in reply to RCPT TO command)

--B1/mx.example.test
Content-Type: %5

%6
Offer text.

--B1/mx.example.test--
)")
                    .arg(recipient, action, status, diagnostic,
                         headersOnly ? QStringLiteral("text/rfc822-headers") : QStringLiteral("message/rfc822"),
                         originalHeaders(messageId, recipient)));
}

// The two notices Postfix writes about a message it cannot hand on: the
// warning after delay_warning_time, and the return once the queue lifetime
// is over. The last attempt failed for now (4.4.1, nobody answered), yet the
// message is given up: "Action: failed".
inline QByteArray postfixNotice(const QString& messageId, const QString& recipient, bool expired)
{
    // Used twice, in the explanation and in Diagnostic-Code. It holds no SMTP reply code, so the
    // code logged for such a notice is 0.
    const QString diagnostic = QStringLiteral("connect to mail.example.test[192.0.2.7]:25: Connection refused");
    // The explanation is filled in before it goes into the template. %7 stands alone on its line:
    // for a delay it becomes the Will-Retry-Until field followed by a blank line, for a return
    // only the blank line, so the fields of the recipient end properly before the next boundary in
    // both cases.
    return crlf(
        QStringLiteral(R"(Return-Path: <>
X-Original-To: sender@ours.test
Delivered-To: sender@ours.test
Date: Sat, 19 Dec 2026 10:00:05 +0000 (UTC)
From: MAILER-DAEMON@mx.ours.test (Mail Delivery System)
Subject: %1
To: sender@ours.test
Auto-Submitted: auto-replied
MIME-Version: 1.0
Content-Type: multipart/report; report-type=delivery-status;
	boundary="8C2A81E0F7.1797501605/mx.ours.test"
Content-Transfer-Encoding: 8bit
Message-Id: <%2@mx.ours.test>

This is a MIME-encapsulated message.

--8C2A81E0F7.1797501605/mx.ours.test
Content-Description: Notification
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: 8bit

This is the mail system at host mx.ours.test.

%3

--8C2A81E0F7.1797501605/mx.ours.test
Content-Description: Delivery report
Content-Type: message/delivery-status

Reporting-MTA: dns; mx.ours.test
X-Postfix-Queue-ID: 8C2A81E0F7
X-Postfix-Sender: rfc822; sender@ours.test
Arrival-Date: Wed, 16 Dec 2026 10:00:01 +0000 (UTC)

Final-Recipient: rfc822; %4
Original-Recipient: rfc822;%4
Action: %5
Status: 4.4.1
Diagnostic-Code: X-Postfix; %6
%7
--8C2A81E0F7.1797501605/mx.ours.test
Content-Description: Undelivered Message Headers
Content-Type: text/rfc822-headers
Content-Transfer-Encoding: 8bit

%8
--8C2A81E0F7.1797501605/mx.ours.test--
)")
            .arg(expired ? QStringLiteral("Undelivered Mail Returned to Sender")
                         : QStringLiteral("Delayed Mail (still being retried)"),
                 expired ? QStringLiteral("20261219100005.9D1F31E0F8") : QStringLiteral("20261216140001.4A11B1E0F8"),
                 expired ? QStringLiteral("I'm sorry to have to inform you that your message could not\n"
                                          "be delivered to one or more recipients. It's attached below.\n\n"
                                          "<%1>: %2")
                               .arg(recipient, diagnostic)
                         : QStringLiteral("####################################################################\n"
                                          "# THIS IS A WARNING ONLY.  YOU DO NOT NEED TO RESEND YOUR MESSAGE. #\n"
                                          "####################################################################\n\n"
                                          "Your message could not be delivered for more than 4 hour(s).\n"
                                          "It will be retried until it is 3 day(s) old.\n\n"
                                          "<%1>: %2")
                               .arg(recipient, diagnostic),
                 recipient, expired ? QStringLiteral("failed") : QStringLiteral("delayed"), diagnostic,
                 expired ? QString() : QStringLiteral("Will-Retry-Until: Sat, 19 Dec 2026 10:00:01 +0000 (UTC)\n"),
                 originalHeaders(messageId, recipient)));
}

// Plain text without MIME parts, so the reply code and the status can be found only in the
// wording, here "550 5.1.1" in the lines indented under the address.
inline QByteArray eximFailure(const QString& messageId, const QString& recipient)
{
    // Two message ids occur in the text: the notice's own at the top and the returned mail's after
    // the dashed line. Only the second leads to a sent message.
    return crlf(QStringLiteral(R"(From: Mail Delivery System <Mailer-Daemon@relay.example.test>
To: sender@ours.test
Subject: Mail delivery failed: returning message to sender
Message-Id: <E1kExim-0001@relay.example.test>

This message was created automatically by mail delivery software.

A message that you sent could not be delivered to one or more of its
recipients. This is a permanent error. The following address(es) failed:

  %1
    host mail.example.test [192.0.2.7]
    SMTP error from remote mail server after RCPT TO:<%1>:
    550 5.1.1 <%1>: Recipient address rejected: User unknown

------ This is a copy of the message, including all the headers. ------

%2
Offer text.
)")
                    .arg(recipient, originalHeaders(messageId, recipient)));
}

// The counterpart of eximFailure() for a message still in the queue: a 451 4.2.0 reply in place of
// the 550.
inline QByteArray eximDelay(const QString& messageId, const QString& recipient)
{
    // The template ends right after the quoted headers, with no blank line or body, so a reader
    // must cope with headers that run to the end of the mail.
    return crlf(QStringLiteral(R"(From: Mail Delivery System <Mailer-Daemon@relay.example.test>
To: sender@ours.test
Subject: Warning: message 1kExim-0002 delayed 24 hours
Message-Id: <E1kExim-0003@relay.example.test>

This message was created automatically by mail delivery software.
A message that you sent has not yet been delivered to one or more of its
recipients after more than 24 hours on the queue on relay.example.test.

The address to which the message has not yet been delivered is:

  %1
    host mail.example.test [192.0.2.7]
    Delay reason: SMTP error from remote mail server after RCPT TO:<%1>:
    451 4.2.0 Mailbox busy, try again later

No action is required on your part. Delivery attempts will continue for
some time, and this warning may be repeated at intervals if the message
remains undelivered.

------ This is a copy of the message's headers. ------

%2)")
                    .arg(recipient, originalHeaders(messageId, recipient)));
}

// The reply has a code but no enhanced status: "550 No such mailbox here". A reader has to derive
// the status from the code, and the parser test expects 5.0.0.
inline QByteArray qmailFailure(const QString& messageId, const QString& recipient)
{
    // The notice has no Message-Id of its own, so the one it quotes is the only one in the text.
    return crlf(QStringLiteral(R"(From: MAILER-DAEMON@old.example.test
To: sender@ours.test
Subject: failure notice

Hi. This is the qmail-send program at old.example.test.
I'm afraid I wasn't able to deliver your message to the following addresses.
This is a permanent error; I've given up. Sorry it didn't work out.

<%1>:
203.0.113.8 does not like recipient.
Remote host said: 550 No such mailbox here
Giving up on 203.0.113.8.

--- Below this line is a copy of the message.

%2
Offer text.
)")
                    .arg(recipient, originalHeaders(messageId, recipient)));
}

// RFC 5965: a complaint from a mailbox provider.
inline QByteArray feedbackReport(const QString& messageId, const QString& recipient)
{
    // The recipient appears twice, in Original-Rcpt-To and in the quoted To header, with its
    // letter case as given. An empty messageId leaves a complaint that names a recipient but no
    // message, which the database tests must see refused.
    return crlf(QStringLiteral(R"(From: feedback@isp.example.test
To: abuse@ours.test
Subject: Abuse report
MIME-Version: 1.0
Content-Type: multipart/report; report-type=feedback-report; boundary="arf"

--arf
Content-Type: text/plain; charset=us-ascii

This is an email abuse report for an email message received from IP 198.51.100.3.
--arf
Content-Type: message/feedback-report

Feedback-Type: abuse
User-Agent: ReportMaker/2.1
Version: 1
Original-Rcpt-To: <%1>

--arf
Content-Type: message/rfc822

%2
Offer text.
--arf--
)")
                    .arg(recipient, originalHeaders(messageId, recipient)));
}

// An ordinary mail from a person. The sender and subject go into the headers as they are, so they
// must not contain line breaks; the body may, and may also begin with one.
inline QByteArray personalMail(const QString& from, const QString& to, const QString& subject, const QString& body)
{
    // The id is a hash of sender and subject, so mails that differ in these get different ids in
    // practice. Its domain is people.test, which keeps it apart from the ours.test ids of the sent
    // mail.
    return crlf(QStringLiteral("From: %1\nTo: %2\nSubject: %3\nMessage-ID: <%4@people.test>\n"
                               "Content-Type: text/plain; charset=utf-8\n\n%5\n")
                    .arg(from, to, subject, QString::number(qHash(from + subject)), body));
}

} // namespace sollerin::testing
