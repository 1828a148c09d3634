#pragma once
// Hands one message to the SMTP client and reports how it ended, without
// waiting: the outcome arrives as a signal once the server has answered.
// A message to several recipients with no server goes once per recipient,
// each outcome shown in a box of its own.

#include "send/MessageRequest.h"
#include "send/Outcome.h"

#include <QObject>

#include <deque>
#include <vector>

namespace sollerin::send {

class Submitter : public QObject {
    Q_OBJECT
public:
    Submitter(mail::SmtpClient& smtp, MessagePreparer& preparer, QObject* parent = nullptr);

    // Starts one message; finished() follows, also when it is refused at once.
    // beforeEnd, when given, holds the message's end on the SMTP worker until
    // it lets the end go (see mail::EndHold; a "no": the server never takes it).
    void start(const MessageInput& in, mail::EndHold beforeEnd = {});
    // Hands the next message of a run over while the one before is still on
    // its way, so that the client takes it up the moment that one is
    // answered; its end waits for beforeEnd as with start(). Only a message
    // that goes once, to one server: false (and nothing handed over) for any
    // other, or one that cannot be made. finished() follows for it, after
    // the one before it.
    bool startAhead(const MessageInput& in, mail::EndHold beforeEnd);
    // Every message handed over so far ends at its next chance (see
    // SmtpClient::cancel); each still has its finished().
    void cancelHandedOver();
    // Reports this outcome for a message that never goes to the client,
    // after the outcomes of the messages handed over before it.
    void endLater(const SubmitResult& result);
    bool busy() const { return busy_; }
    // Ends the message in flight where it is: its end, unless sent already,
    // never is, and a message sent once per recipient goes to no more of
    // them. finished() follows as for any message.
    void stop();
    // The window is closing: the submission in flight stops where it is and
    // is forgotten, and every later one ends before it starts.
    void abort();
    bool aborted() const { return aborted_; }

Q_SIGNALS:
    // The status bar's text.
    void statusChanged(const QString& text);
    // Bytes of the message handed to the server so far.
    void progressChanged(qint64 sent, qint64 total);
    // A message box of this step (OK only); `failure` when it reports one.
    void notice(const QString& text, bool failure);
    // The body names local files that do not travel with it (see leftOutText);
    // raised for every message that does, before it goes.
    void picturesLeftOut(const QStringList& files);
    void finished(const sollerin::send::SubmitResult& result);

private:
    void handOver(PreparedMessage& prepared, mail::EndHold beforeEnd);
    void submitNext();
    void onSmtpFinished(const mail::SmtpResult& result);
    void end(const SubmitResult& result);

    mail::SmtpClient& smtp_;
    MessagePreparer& preparer_;
    bool busy_ = false;
    bool aborted_ = false;
    bool stopAsked_ = false;
    // Messages that go once to one server, handed to the client and not
    // answered yet, in its order: each one's server and bare To addresses.
    struct HandedOver {
        QString host;
        int port = 0;
        QStringList to;
        bool cancelled = false; // by cancelHandedOver()
    };
    std::deque<HandedOver> handedOver_;
    std::vector<SubmitResult> refusedAfter_; // outcomes that wait for those of handedOver_
    // A message sent once per recipient (never beside another).
    std::optional<PreparedMessage> message_;
    qsizetype nextRecipient_ = 0;
    // Outcomes of a message sent once per recipient.
    bool anyDelivered_ = false, anyRefused_ = false;
    SubmitResult refused_, notSent_;
};

} // namespace sollerin::send
