#include "send/Submitter.h"

namespace sollerin::send {

namespace {

const QString kDelivered = QStringLiteral("Message was delivered successfully");
const QString kWindowClosed = QStringLiteral("The window was closed.");

SubmitResult resultOf(const mail::SmtpResult& r)
{
    switch (r.outcome) {
    case mail::SmtpOutcome::Delivered:
        return {SendOutcome::Delivered, {}};
    case mail::SmtpOutcome::RecipientRefused:
        return {SendOutcome::Refused, r.description};
    case mail::SmtpOutcome::NotDelivered:
        break;
    }
    return {SendOutcome::NotSent, r.description, false, r.uncertain};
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

void Submitter::start(const MessageInput& in, std::function<bool()> beforeEnd)
{
    busy_ = true;
    // Every outcome, also a refusal before anything is sent, arrives after start() returns.
    const auto later = [this](SubmitResult result) {
        QMetaObject::invokeMethod(
            this, [this, result] { end(result); }, Qt::QueuedConnection);
    };
    if (aborted_)
        return later({SendOutcome::NotSent, kWindowClosed});
    Refusal refusal;
    message_ = preparer_.prepare(in, refusal);
    if (!message_) {
        if (refusal.boxed)
            Q_EMIT notice(refusal.text);
        else
            Q_EMIT statusChanged(refusal.text);
        return later({SendOutcome::NotSent, refusal.text, refusal.boxed});
    }
    if (!message_->leftOut.isEmpty())
        Q_EMIT picturesLeftOut(message_->leftOut);
    if (message_->eachRecipient.isEmpty()) {
        Q_EMIT statusChanged(QStringLiteral("Connecting ") + message_->server + QStringLiteral(" ..."));
        mail::MailRequest request = message_->request;
        request.beforeEnd = std::move(beforeEnd);
        smtp_.submit(std::move(request));
        return;
    }
    nextRecipient_ = 0;
    anyDelivered_ = anyRefused_ = false;
    notSent_ = {SendOutcome::Delivered, {}};
    refused_ = {};
    submitNext();
}

void Submitter::submitNext()
{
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
    const SubmitResult one = resultOf(r);
    if (message_->eachRecipient.isEmpty()) {
        Q_EMIT statusChanged(r.delivered() ? kDelivered : r.description);
        end(one);
        return;
    }
    const QString& item = message_->eachRecipient[nextRecipient_];
    const QString status =
        r.delivered() ? QString(QStringLiteral("Message was delivered to ") + item + QStringLiteral(" successfully"))
                      : QString(QStringLiteral("Failed to delivery to ") + item + QLatin1Char(':') + r.description);
    Q_EMIT statusChanged(status);
    Q_EMIT notice(status);
    if (aborted_)
        return;
    if (one.outcome == SendOutcome::Delivered)
        anyDelivered_ = true;
    else if (one.outcome == SendOutcome::Refused)
        anyRefused_ = true, refused_ = one;
    else if (notSent_.outcome == SendOutcome::Delivered)
        notSent_ = one;
    if (++nextRecipient_ < message_->eachRecipient.size()) {
        submitNext();
        return;
    }
    Q_EMIT statusChanged(QString());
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

void Submitter::end(const SubmitResult& result)
{
    if (!busy_ || aborted_)
        return;
    busy_ = false;
    message_.reset();
    Q_EMIT finished(result);
}

void Submitter::abort()
{
    aborted_ = true;
    busy_ = false;
    smtp_.closeConnection();
}

} // namespace sollerin::send
