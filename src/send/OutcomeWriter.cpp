#include "send/OutcomeWriter.h"

#include <chrono>

#include <pthread.h>

namespace sollerin::send {

namespace {

// Outcomes gather this long, or to this many, before they are written: the
// pages of the address table they share are then written once for all. Much
// longer gains little and makes the end of a run wait for the last batch.
constexpr auto kGather = std::chrono::milliseconds(200);
constexpr std::size_t kBatch = 4096;

} // namespace

OutcomeWriter::OutcomeWriter(std::unique_ptr<store::Db> db) : db_(std::move(db))
{
    // The log keeps the outcomes safe: the table's commits need not wait for the disk.
    (void)db_->deferDurability(true); // else each commit waits, which is slower, not less safe
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "outcome-writer");
        loop();
    });
}

OutcomeWriter::~OutcomeWriter()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void OutcomeWriter::push(store::LoggedOutcome outcome)
{
    bool wake = false;
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(outcome));
        wake = queue_.size() == 1 || queue_.size() >= kBatch;
    }
    if (wake)
        wake_.notify_one();
}

Status OutcomeWriter::flush()
{
    std::unique_lock lock(mutex_);
    flushAsked_ = true;
    wake_.notify_one();
    idle_.wait(lock, [this] { return (queue_.empty() && !busy_) || error_.has_value(); });
    flushAsked_ = false;
    if (error_)
        return *error_;
    // The writer's thread waits for the lock held here: the connection is this thread's meanwhile.
    if (Status durable = db_->deferDurability(false); !durable)
        return durable;
    (void)db_->deferDurability(true);
    return {};
}

void OutcomeWriter::loop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return !queue_.empty() || stopping_; });
        if (queue_.empty() && stopping_)
            return;
        // A moment more lets the next outcomes share the transaction.
        wake_.wait_for(lock, kGather, [this] { return queue_.size() >= kBatch || flushAsked_ || stopping_; });
        if (error_) {
            // Once a write failed, later outcomes wait in the log for the next start.
            queue_.clear();
            idle_.notify_all();
            continue;
        }
        std::vector<store::LoggedOutcome> batch;
        batch.swap(queue_);
        busy_ = true;
        lock.unlock();
        const Status written = store::takeInOutcomes(*db_, batch);
        lock.lock();
        busy_ = false;
        if (written) {
            written_.store(batch.back().seq);
        } else {
            error_ = written.error();
            failed_.store(true);
            queue_.clear();
        }
        if (queue_.empty())
            idle_.notify_all();
    }
}

} // namespace sollerin::send
