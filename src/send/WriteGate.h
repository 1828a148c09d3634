#pragma once
// Holds a message's end until the outcome of the message before it is
// written: the SMTP worker waits on it, the run opens it once the write is
// done (true) or failed (false). So at any moment at most one address, the
// one in flight, has been taken by the server without its outcome on disk.

#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace sollerin::send {

class WriteGate {
public:
    void open(bool written)
    {
        {
            const std::lock_guard lock(mutex_);
            if (written_)
                return;
            written_ = written;
        }
        changed_.notify_all();
    }
    // True once the write is done; false when it failed or did not come in time.
    bool wait(std::chrono::milliseconds limit = std::chrono::minutes(2))
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [this] { return written_.has_value(); });
        released_ = written_.value_or(false);
        return released_;
    }
    // True, and the worker let through, when the write is done already; false
    // (nothing decided) otherwise.
    bool passIfWritten()
    {
        const std::lock_guard lock(mutex_);
        if (written_ != true)
            return false;
        released_ = true;
        return true;
    }
    // The worker was let through: the message's end may have gone to the server.
    bool released()
    {
        const std::lock_guard lock(mutex_);
        return released_;
    }
    // Opened already, either way.
    bool decided()
    {
        const std::lock_guard lock(mutex_);
        return written_.has_value();
    }
    // That the end goes was noted with the write that opens the gate.
    void markNoted()
    {
        const std::lock_guard lock(mutex_);
        noted_ = true;
    }
    bool noted()
    {
        const std::lock_guard lock(mutex_);
        return noted_;
    }
    // The worker was let through, but the end's going could not be noted:
    // it was held back after all.
    void holdBackFor(QString fault)
    {
        const std::lock_guard lock(mutex_);
        released_ = false;
        fault_ = std::move(fault);
    }
    QString fault()
    {
        const std::lock_guard lock(mutex_);
        return fault_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<bool> written_;
    bool released_ = false;
    bool noted_ = false;
    QString fault_;
};

} // namespace sollerin::send
