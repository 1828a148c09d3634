#include "mail/SmtpReply.h"

#include <QRegularExpression>

namespace sollerin::mail {

namespace {

// The enhanced status code a reply's text starts with (RFC 3463
// class.subject.detail), as written; empty parts when it has none.
struct EnhancedStatus {
    QString klass, subject, detail;
};

EnhancedStatus enhancedStatusOf(const QString& text)
{
    static const QRegularExpression code(QStringLiteral("^(\\d)\\.(\\d{1,3})\\.(\\d{1,3})\\b"));
    const QRegularExpressionMatch m = code.match(text);
    if (!m.hasMatch())
        return {};
    return {m.captured(1), m.captured(2), m.captured(3)};
}

} // namespace

bool asksToSlowDown(int code, SmtpStage stage)
{
    const bool mailOrData = stage == SmtpStage::MailFrom || stage == SmtpStage::Data || stage == SmtpStage::EndOfData;
    return code == 421 || (code == 451 && mailOrData);
}

bool refusalIsNotTheRecipients(const QString& replyText, const QString& recipient)
{
    // The sender's address refused for good: X.1.7 (bad syntax) and X.1.8
    // (bad domain) of RFC 3463.
    const EnhancedStatus status = enhancedStatusOf(replyText);
    if (status.klass == QLatin1String("5") && status.subject == QLatin1String("1") &&
        (status.detail == QLatin1String("7") || status.detail == QLatin1String("8")))
        return true;
    // A server that names what it refuses, "<name>: ... rejected", names
    // the recipient when the refusal is the recipient's.
    static const QRegularExpression named(QStringLiteral("^(?:\\d\\.\\d{1,3}\\.\\d{1,3}\\s+)?<([^>]*)>:"));
    const QRegularExpressionMatch m = named.match(replyText);
    if (m.hasMatch())
        return m.captured(1).compare(recipient, Qt::CaseInsensitive) != 0;
    return replyText.contains(QLatin1String("Helo command rejected"), Qt::CaseInsensitive) ||
           replyText.contains(QLatin1String("Sender address rejected"), Qt::CaseInsensitive) ||
           replyText.contains(QLatin1String("Client host rejected"), Qt::CaseInsensitive);
}

SmtpVerdict classifyReply(const SmtpExchange& e)
{
    SmtpVerdict verdict;
    // The end of data went and its reply is lost: the server may have the message.
    if (e.endHandedOver && e.stage == SmtpStage::EndOfData && !e.replied) {
        verdict.fault = SmtpFault::Uncertain;
        verdict.settled = true;
        return verdict;
    }
    verdict.slowDown = asksToSlowDown(e.code, e.stage);
    if (e.endHeldBack) {
        verdict.fault = SmtpFault::HeldBack;
        verdict.settled = true;
        return verdict;
    }
    switch (e.stage) {
    case SmtpStage::MailFrom:
        verdict.fault = SmtpFault::Sender;
        break;
    case SmtpStage::RcptTo:
        verdict.fault = SmtpFault::Recipient;
        break;
    case SmtpStage::Data:
    case SmtpStage::EndOfData:
        verdict.fault = SmtpFault::Message;
        break;
    case SmtpStage::Connect:
    case SmtpStage::Tls:
    case SmtpStage::Login:
    case SmtpStage::Done:
        verdict.fault = SmtpFault::Server;
        break;
    }
    const bool permanent = e.replied && e.code >= 500;
    if (!permanent)
        return verdict;
    if (e.stage == SmtpStage::RcptTo) {
        verdict.settled = true;
        if (refusalIsNotTheRecipients(e.text, e.recipient))
            verdict.fault = SmtpFault::Sender;
        else if (!e.recipientsDeferred)
            verdict.forGood = true;
        else
            verdict.settled = false; // the deferred ones may go later: nothing is settled for good
    } else if (e.stage == SmtpStage::EndOfData) {
        verdict.settled = verdict.forGood = true;
    }
    return verdict;
}

} // namespace sollerin::mail
