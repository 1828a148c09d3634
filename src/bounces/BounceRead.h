#pragma once
// Reading a sending profile's bounce mailbox and acting on what it says: a
// permanent delivery failure marks the address "F" on every row, a temporary
// one is only logged, a complaint or an unsubscribe request sets the address
// aside for every user. Each report gets a row in the send log. Messages
// acted on are put away (moved, or flagged) so they are never read again.

#include "core/Clock.h"
#include "core/WorkerThread.h"
#include "mail/BounceReport.h"
#include "mail/ImapMailbox.h"
#include "store/BounceMailbox.h"
#include "store/Db.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace sollerin::bounces {

enum class Applied {
    Bounced,
    Delayed,
    Unsubscribed,
    Complaint,
    NotUnderstood, // no report, about no message we sent or address we hold, or an unproven request
};

struct BounceSummary {
    int read = 0;
    int bounced = 0;
    int delayed = 0;
    int unsubscribed = 0; // unsubscribe requests and complaints
    int notUnderstood = 0;
    int tooLarge = 0; // over the size a message may have: put away unread
    QStringList tooLargeNotes; // the first few of them: "UID 17 (1073741824 bytes)"
    QString error; // why the reading stopped early; empty when it went through

    static constexpr int kNotesKept = 10;
    void add(Applied applied);
    void skip(quint32 uid, qint64 size);
    void add(const BounceSummary& other);
    // For the operator: "Read 7 messages: 2 bounced, ..." and the error, if any.
    QString text() const;
};

// Acts on one report; runs inside the caller's transaction when there is one.
// `user`: the profile whose mailbox it came from. A delivery report or a
// complaint counts only when it names a message of the send log; an
// unsubscribe request only with the token of its sender (made with
// `tokenSecret`) or from an address that was mailed.
[[nodiscard]] Result<Applied> applyReport(store::Db& db, const mail::BounceReport& report, const QString& user,
                                          const QDateTime& now, const QByteArray& tokenSecret);

struct BounceReadPlan {
    store::BounceMailboxRow mailbox;
    QString caFile; // trusted besides the system's authorities
    // The connection's set-up, and the longest wait in which fewer than
    // `lowSpeedBytes` a second arrive; and the whole reading of the mailbox.
    int timeoutSeconds = 60;
    int lowSpeedBytes = 1024;
    int deadlineSeconds = 30 * 60;
    qint64 maxMessageBytes = mail::kMaxMessageBytes;
};

// Reads every message of the mailbox not read before. `progress` is told
// after each message (the counts so far) and stops the reading by answering
// false; `stop`, set by another thread, ends it even inside a wait for the
// server. Messages over the size cap are counted, noted and put away unread.
BounceSummary readBounces(store::Db& db, const core::Clock& clock, const BounceReadPlan& plan,
                          const std::function<bool(const BounceSummary&)>& progress = {},
                          const std::atomic<bool>* stop = nullptr);

// The reading on a thread of its own with a database connection of its own;
// the owner only hears what happened, on its own thread.
class BounceReader : public QObject {
    Q_OBJECT
public:
    // db: the owner's connection; only its openAnother() is used.
    BounceReader(const store::Db& db, const core::Clock& clock, QObject* parent = nullptr);
    ~BounceReader() override;

    // Reads the mailboxes one after the other; finished() follows. False
    // while a reading is still going on.
    bool start(std::vector<BounceReadPlan> plans);
    bool busy() const { return worker_ != nullptr; }
    // Ends the reading at once, even inside a wait for the server.
    void stop() { stop_ = true; }
    // Ends the reading and waits for its thread; finished() does not follow.
    void stopAndWait();

Q_SIGNALS:
    void progressed(const QString& user, const sollerin::bounces::BounceSummary& soFar);
    void finished(const sollerin::bounces::BounceSummary& total);

private:
    const store::Db& db_;
    const core::Clock& clock_;
    std::atomic<bool> stop_{false};
    core::LatestValue<std::pair<QString, BounceSummary>> progress_; // the reading's last report, not yet told
    std::unique_ptr<core::WorkerThread> worker_; // last: its work uses the members above
    quint64 generation_ = 0; // of the reading in hand: a stopped one's end is not told
};

} // namespace sollerin::bounces

Q_DECLARE_METATYPE(sollerin::bounces::BounceSummary)
