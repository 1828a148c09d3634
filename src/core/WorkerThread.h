#pragma once
// The one way work leaves its owner's thread: a QThread with a name the
// system shows (`ps -L`, `top -H`, /proc/PID/task/*/comm), an object living
// on it that work is handed to through queued calls, and answers that come
// back as queued calls on the owner's thread. Work handed over runs in the
// order it was handed over, one piece at a time.
//
// Work done once closes the thread behind it (close()): the thread ends by
// itself when that work has run. Going away, the owner asks the work to stop
// (stopAsked() turns true), lets the work handed over before run (long work
// cuts itself short by looking at stopAsked()), ends the thread's event loop
// and waits for it. Objects made on the thread with context() as their
// parent are deleted there.

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace sollerin::core {

class WorkerThread {
public:
    // Starts the thread, named `name`.
    explicit WorkerThread(const QString& name);
    // finish()
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Lives on the thread: the context of the work handed there, and the
    // parent of objects that live there.
    QObject* context() const { return context_; }
    QThread& thread() { return thread_; }

    // Runs `job` on the thread, after the work handed over before it.
    // Nothing runs once the thread is closed.
    template <typename Job> void post(Job job)
    {
        if (!closed_)
            QMetaObject::invokeMethod(context_, std::move(job), Qt::QueuedConnection);
    }
    // Runs `job` on the thread, then `done` with what it returned on the
    // thread of `receiver` (which outlives this object, or owns it).
    template <typename Job, typename Done> void post(Job job, QObject* receiver, Done done)
    {
        post([job = std::move(job), receiver, done = std::move(done)]() mutable {
            if constexpr (std::is_void_v<std::invoke_result_t<Job&>>) {
                job();
                QMetaObject::invokeMethod(receiver, std::move(done), Qt::QueuedConnection);
            } else {
                QMetaObject::invokeMethod(
                    receiver, [done = std::move(done), answer = job()]() mutable { done(std::move(answer)); },
                    Qt::QueuedConnection);
            }
        });
    }
    // Runs `job` on the thread and waits for it: only for short work, such
    // as making or destroying what lives there.
    template <typename Job> void call(Job job)
    {
        QMetaObject::invokeMethod(context_, std::move(job), Qt::BlockingQueuedConnection);
    }

    // Asks the work in hand and the work still to come to end early. Any thread.
    void requestStop() { stop_ = true; }
    bool stopAsked() const { return stop_; }

    // No more work: the thread ends by itself once the work handed over so
    // far has run. Not waited for.
    void close();
    // Asks the work to stop, closes the thread, and waits for it to end.
    void finish();
    // The thread has ended.
    bool ended() const { return thread_.isFinished(); }

private:
    std::atomic<bool> stop_{false};
    bool closed_ = false; // the owner's thread only
    QThread thread_;
    QObject* context_;
};

// A burst of reports from a worker, merged where they arrive: the receiver
// is woken once for the burst and sees the value that stands when it gets to
// it. Held by the receiver; what the worker posts after it keeps its order.
template <typename T> class LatestValue {
public:
    // From any thread: `show(value)` runs on the thread of `receiver` (which
    // holds this object), unless a later value takes its place first.
    template <typename Show> void post(QObject* receiver, T value, Show show)
    {
        {
            const std::lock_guard lock(mutex_);
            const bool woken = value_.has_value();
            value_ = std::move(value);
            if (woken)
                return;
        }
        QMetaObject::invokeMethod(
            receiver,
            [this, show = std::move(show)]() mutable {
                std::optional<T> latest;
                {
                    const std::lock_guard lock(mutex_);
                    latest.swap(value_);
                }
                if (latest)
                    show(std::move(*latest));
            },
            Qt::QueuedConnection);
    }

private:
    std::mutex mutex_;
    std::optional<T> value_; // posted, not yet shown
};

} // namespace sollerin::core
