#include "send/Submitter.h"

#include "mail/SmtpReply.h"

#include <algorithm>

namespace sollerin::send {

namespace {

const QString kDelivered = QStringLiteral("Message was delivered successfully");
const QString kWindowClosed = QStringLiteral("The window was closed.");

bool among(const QString& address, const QStringList& list)
{
    // Compares whole addresses without regard to case; an empty list gives false.
    return std::any_of(list.begin(), list.end(),
                       [&](const QString& item) { return item.compare(address, Qt::CaseInsensitive) == 0; });
}

// `to`: the bare To addresses of the message.
SubmitResult outcomeOf(const mail::SmtpResult& r, const QStringList& to)
{
    const bool toDeferred = !to.isEmpty() && std::all_of(to.begin(), to.end(), [&](const QString& address) {
        return among(address, r.deferredRecipients);
    });
    if (toDeferred) {
        // Turned away for now; the CC addresses may have had it all the same.
        SubmitResult deferred{SendOutcome::NotSent, r.description};
        if (r.delivered()) {
            QStringList replies;
            for (const QString& line : r.refusedRecipients)
                if (among(line.section(QStringLiteral(": "), 0, 0), to))
                    replies << line;
            deferred.reason =
                QStringLiteral("Recipient not accepted by %1: %2").arg(r.server, replies.join(QStringLiteral("; ")));
        }
        deferred.deferred = true;
        return deferred;
    }
    switch (r.outcome) {
    case mail::SmtpOutcome::Delivered:
        return {SendOutcome::Delivered, {}};
    case mail::SmtpOutcome::RecipientRefused: {
        SubmitResult refused{SendOutcome::Refused, r.description};
        refused.contentRefused = r.stage == mail::SmtpStage::EndOfData;
        refused.reply = QString::number(r.replyCode) + QLatin1Char(' ') + r.replyText;
        return refused;
    }
    case mail::SmtpOutcome::NotDelivered:
        break;
    }
    SubmitResult notSent{SendOutcome::NotSent, r.description, false, r.uncertain};
    notSent.slowDown = !r.uncertain && mail::asksToSlowDown(r.replyCode, r.stage);
    notSent.connectionFailed = !r.uncertain && (r.stage == mail::SmtpStage::Connect || r.replyCode == 421);
    notSent.serverCertificate = r.serverCertificate;
    return notSent;
}

// Adds the server's reply and the message id to whichever outcome was chosen, so callers find them
// also on a delivery or a deferral.
SubmitResult resultOf(const mail::SmtpResult& r, const QStringList& to)
{
    SubmitResult result = outcomeOf(r, to);
    result.replyCode = r.replyCode;
    result.replyText = r.replyText;
    result.messageId = r.messageId;
    return result;
}

} // namespace

Submitter::Submitter(mail::SmtpClient& smtp, MessagePreparer& preparer, QObject* parent)
    : QObject(parent), smtp_(smtp), preparer_(preparer)
{
    connect(&smtp_, &mail::SmtpClient::connected, this, [this] {
        if (busy_)
            Q_EMIT statusChanged(QStringLiteral("Connected"));
    });
    connect(&smtp_, &mail::SmtpClient::sending, this, [this](qint64 sent, qint64 total) {
        if (!busy_)
            return;
        // Steps may come together: the latest counts.
        Q_EMIT statusChanged(sent < total ? QStringLiteral("Sending....") : QStringLiteral("Disconnecting..."));
        Q_EMIT progressChanged(sent, total);
    });
    connect(&smtp_, &mail::SmtpClient::finished, this, &Submitter::onSmtpFinished);
}

void Submitter::endLater(const SubmitResult& result)
{
    // Set before the outcome is queued, because end() drops a result that arrives while busy_ is
    // false.
    busy_ = true;
    // After the outcomes of the messages handed over before it, and after the caller's step.
    if (!handedOver_.empty()) {
        refusedAfter_.push_back(result);
        return;
    }
    // The queued call runs from the event loop, after the caller has returned, and is dropped if
    // this object is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, result] { end(result); }, Qt::QueuedConnection);
}

void Submitter::start(const MessageInput& in, mail::EndHold beforeEnd)
{
    busy_ = true;
    // Every outcome, also a refusal before anything is sent, arrives after start() returns.
    if (aborted_)
        return endLater({SendOutcome::NotSent, kWindowClosed});
    stopAsked_ = false;
    Refusal refusal;
    std::optional<PreparedMessage> prepared = preparer_.prepare(in, refusal);
    if (!prepared) {
        if (refusal.boxed)
            Q_EMIT notice(refusal.text, refusal.failure);
        else
            Q_EMIT statusChanged(refusal.text);
        return endLater({SendOutcome::NotSent, refusal.text, refusal.boxed});
    }
    if (!prepared->leftOut.isEmpty())
        Q_EMIT picturesLeftOut(prepared->leftOut);
    if (prepared->eachRecipient.isEmpty()) {
        Q_EMIT statusChanged(QStringLiteral("Connecting ") + prepared->server + QStringLiteral(" ..."));
        handOver(*prepared, std::move(beforeEnd));
        return;
    }
    message_ = std::move(prepared);
    nextRecipient_ = 0;
    anyDelivered_ = anyRefused_ = false;
    notSent_ = {SendOutcome::Delivered, {}};
    refused_ = {};
    submitNext();
}

bool Submitter::startAhead(const MessageInput& in, mail::EndHold beforeEnd)
{
    if (aborted_ || message_)
        return false;
    Refusal refusal;
    std::optional<PreparedMessage> prepared = preparer_.prepare(in, refusal);
    // The refusal is dropped without a signal and busy_ is still untouched, so the caller can take
    // the false and try the message again with start().
    if (!prepared || !prepared->eachRecipient.isEmpty())
        return false;
    busy_ = true;
    if (!prepared->leftOut.isEmpty())
        Q_EMIT picturesLeftOut(prepared->leftOut);
    // After a failure the run stops or waits: the server is not troubled again meanwhile.
    prepared->request.onlyAfterAnswer = true;
    handOver(*prepared, std::move(beforeEnd));
    return true;
}

void Submitter::handOver(PreparedMessage& prepared, mail::EndHold beforeEnd)
{
    // Host, port and bare addresses are copied out before the request is moved to the client,
    // since the result is later judged against them.
    HandedOver item{prepared.request.server.host, prepared.request.server.port, {}};
    for (const QString& to : prepared.request.content.to)
        item.to << mail::bareAddress(to);
    // Queued before submit(), so that the entry is there whenever the client reports the end.
    handedOver_.push_back(std::move(item));
    prepared.request.beforeEnd = std::move(beforeEnd);
    smtp_.submit(std::move(prepared.request));
}

void Submitter::cancelHandedOver()
{
    smtp_.cancel();
    // Their ends say nothing the status bar should show over what the run says next.
    for (HandedOver& item : handedOver_)
        item.cancelled = true;
}

void Submitter::submitNext()
{
    // Works on a copy of the prepared request with the To field replaced, so the original serves
    // the next recipient. nextRecipient_ must be below the list's size.
    const QString& item = message_->eachRecipient[nextRecipient_];
    mail::MailRequest request = message_->request;
    request.content.to = {item};
    Q_EMIT statusChanged(QStringLiteral("Connecting server for ") + item + QStringLiteral("..."));
    smtp_.submit(std::move(request));
}

void Submitter::onSmtpFinished(const mail::SmtpResult& r)
{
    if (!busy_ || aborted_)
        return;
    if (!handedOver_.empty()) {
        const HandedOver done = std::move(handedOver_.front());
        handedOver_.pop_front();
        SubmitResult one = resultOf(r, done.to);
        if (!one.serverCertificate.isEmpty())
            one.certServer = serverKey(done.host, done.port);
        if (!done.cancelled)
            Q_EMIT statusChanged(one.outcome == SendOutcome::Delivered ? kDelivered : one.reason);
        end(one);
        if (handedOver_.empty()) {
            for (const SubmitResult& refused : std::exchange(refusedAfter_, {}))
                endLater(refused);
        }
        return;
    }
    if (!message_)
        return;
    const QString& item = message_->eachRecipient[nextRecipient_];
    const SubmitResult one = resultOf(r, {mail::bareAddress(item)});
    const QString status =
        r.delivered() ? QString(QStringLiteral("Message was delivered to ") + item + QStringLiteral(" successfully"))
                      : QString(QStringLiteral("Failed to delivery to ") + item + QLatin1Char(':') + r.description);
    Q_EMIT statusChanged(status);
    Q_EMIT notice(status, !r.delivered());
    if (aborted_)
        return;
    if (one.outcome == SendOutcome::Delivered)
        anyDelivered_ = true;
    else if (one.outcome == SendOutcome::Refused)
        anyRefused_ = true, refused_ = one;
    else if (notSent_.outcome == SendOutcome::Delivered)
        notSent_ = one, notSent_.shown = true; // its box has just said why
    if (++nextRecipient_ < message_->eachRecipient.size()) {
        if (!stopAsked_) {
            submitNext();
            return;
        }
        // Stopped: the items not tried keep the send pending.
        if (notSent_.outcome == SendOutcome::Delivered)
            notSent_ = {SendOutcome::NotSent, QStringLiteral("Sending was stopped before every recipient had it.")};
    }
    Q_EMIT statusChanged(QString());
    message_.reset();
    // One recipient that could not be reached keeps the send pending; only
    // refusals of every recipient not delivered count as a refusal.
    if (notSent_.outcome == SendOutcome::NotSent)
        end(notSent_);
    else if (anyRefused_ && !anyDelivered_)
        end(refused_);
    else if (anyDelivered_ || anyRefused_)
        end({SendOutcome::Delivered, {}});
    else
        end({SendOutcome::NotSent, QStringLiteral("No recipient address was given.")});
}

// busy_ is brought up to date before finished() is raised, so a slot sees whether other messages
// or waiting outcomes remain.
void Submitter::end(const SubmitResult& result)
{
    if (!busy_ || aborted_)
        return;
    busy_ = !handedOver_.empty() || !refusedAfter_.empty() || message_.has_value();
    Q_EMIT finished(result);
}

void Submitter::stop()
{
    if (!busy_)
        return;
    // Cancelling ends the message in flight; the flag keeps onSmtpFinished() from submitting the
    // next recipient when that end arrives.
    stopAsked_ = true;
    smtp_.cancel();
}

void Submitter::abort()
{
    // Nothing sets this back. Both flags change before the client is cancelled, so an end reported
    // during cancel() or afterwards is ignored.
    aborted_ = true;
    busy_ = false;
    smtp_.cancel();
    smtp_.closeConnection();
}

} // namespace sollerin::send
