#pragma once
// Writes the outcomes of a run into the address table on a thread of its
// own ("outcome-writer"), several to a transaction. Each outcome is durable
// in the outcome log before it gets here, so the run need not wait for
// this write: only where it reads what the outcomes change.
//
// A plain thread with condition variables, not a core::WorkerThread: it
// gathers outcomes for a while, and flush() waits for them to be on the disk
// on the caller's thread; an event loop would add a queue, not take a wait away.

#include "store/Db.h"
#include "store/OutcomeLog.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace sollerin::send {

class OutcomeWriter {
public:
    // `db`: a connection of its own, used by the writer's thread (and by
    // flush() while that thread is idle). Its commits reach the disk at the
    // next flush: until then the log holds every outcome.
    explicit OutcomeWriter(std::unique_ptr<store::Db> db);
    // Writes what is left, then ends the thread.
    ~OutcomeWriter();
    OutcomeWriter(const OutcomeWriter&) = delete;
    OutcomeWriter& operator=(const OutcomeWriter&) = delete;

    void push(store::LoggedOutcome outcome);
    // Waits until every outcome pushed is written and on the disk; fails
    // when one could not be.
    [[nodiscard]] Status flush();
    // A write failed: the outcomes stay in the log for the next start.
    bool failed() const { return failed_.load(); }
    // The number of the last outcome written (on the disk after a flush).
    quint64 written() const { return written_.load(); }

private:
    void loop();

    std::unique_ptr<store::Db> db_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::vector<store::LoggedOutcome> queue_;
    bool busy_ = false;
    bool flushAsked_ = false;
    bool stopping_ = false;
    std::optional<Error> error_;
    std::atomic<bool> failed_{false};
    std::atomic<quint64> written_{0};
    std::thread thread_;
};

} // namespace sollerin::send
