/*
 * Starts real threads through core::WorkerThread and checks where work, answers and deletions
 * happen, in what order, and what becomes of pending work when the worker is closed or destroyed.
 * Work goes out through post or the waiting call. Answers come back as events for an object on the
 * test's thread, so they arrive only while that thread processes events.
 */
#include "core/WorkerThread.h"

#include "support/Waits.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <utility>
#include <vector>

namespace sollerin {
namespace {

// Notes the thread it goes on.
class Resident : public QObject {
public:
    Resident(QObject* parent, std::atomic<Qt::HANDLE>* goneOn) : QObject(parent), goneOn_(goneOn) { }
    // Runs on whichever thread deletes the object. A null left in the atomic means the object was
    // never deleted.
    ~Resident() override { *goneOn_ = QThread::currentThreadId(); }

private:
    std::atomic<Qt::HANDLE>* goneOn_;
};

TEST(WorkerThread, RunsWorkInOrderUnderItsNameAndAnswersOnTheOwnersThread)
{
    const QString name = QStringLiteral("test-worker");
    auto worker = std::make_unique<core::WorkerThread>(name);
    EXPECT_TRUE(test::eventually([&name] { return test::threadsNamed(name) == 1; }));

    QObject owner;
    std::vector<int> done;
    std::vector<Qt::HANDLE> ranOn;
    for (int i = 0; i < 50; ++i)
        worker->post(
            [i] {
                return std::pair{i, QThread::currentThreadId()};
            },
            &owner,
            [&done, &ranOn](std::pair<int, Qt::HANDLE> answer) {
                // The lambda fills done and ranOn without a lock, which holds only because it runs
                // on the thread that also polls done.size() below.
                EXPECT_EQ(QThread::currentThread(), qApp->thread()) << "an answer came on the worker's thread";
                done.push_back(answer.first);
                ranOn.push_back(answer.second);
            });
    ASSERT_TRUE(test::eventually([&done] { return done.size() == 50; }));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(done[std::size_t(i)], i);
    EXPECT_NE(ranOn.front(), QThread::currentThreadId());

    // Closed, it ends by itself after the work handed over before.
    std::atomic<int> ran{0};
    // The increments differ so that the total tells the cases apart: 1 is right, 0 means the
    // earlier work was lost, 100 that only the late work ran, 101 that both did.
    worker->post([&ran] { ++ran; });
    worker->close();
    worker->post([&ran] { ran += 100; });
    EXPECT_TRUE(test::threadsEnded(name));
    EXPECT_TRUE(worker->ended());
    EXPECT_EQ(ran, 1) << "work handed over after close ran, or work before it did not";
}

TEST(WorkerThread, GoingAwayWhileBusyStopsTheWorkAndDeletesWhatLivesThere)
{
    const QString name = QStringLiteral("test-busy");
    std::atomic<bool> started{false};
    std::atomic<bool> sawStop{false};
    std::atomic<int> afterwards{0};
    std::atomic<Qt::HANDLE> residentGoneOn{nullptr};
    Qt::HANDLE workerThread = nullptr;
    {
        core::WorkerThread worker(name);
        worker.call([&] {
            workerThread = QThread::currentThreadId();
            // Not deleted by hand: as a child of the worker's context object it goes when that
            // object does. It is made inside call because Qt wants a child created on its parent's
            // thread.
            new Resident(worker.context(), &residentGoneOn);
        });
        // Long work that looks at the stop between steps.
        worker.post([&] {
            started = true;
            while (!worker.stopAsked())
                QThread::msleep(1);
            sawStop = true;
        });
        worker.post([&] { ++afterwards; });
        // Leaving the block before the loop has begun would not test a busy worker. The second
        // post is queued behind the loop and must still run after the stop.
        ASSERT_TRUE(test::eventually([&started] { return started.load(); }));
    } // waits for the work in hand, which stops
    EXPECT_TRUE(sawStop);
    EXPECT_EQ(afterwards, 1) << "work handed over before the end was dropped";
    // The system may list a joined thread for a moment after it ended.
    EXPECT_TRUE(test::eventually([&name] { return test::threadsNamed(name) == 0; })) << "the thread outlived its owner";
    EXPECT_EQ(residentGoneOn, workerThread) << "an object of the thread was deleted elsewhere, or not at all";
}

TEST(WorkerThread, ABurstOfReportsReachesTheReceiverAsItsLastValueBeforeWhatFollows)
{
    core::LatestValue<int> latest;
    QObject owner;
    std::vector<int> shown;
    bool endAfterLast = false;
    core::WorkerThread worker(QStringLiteral("test-burst"));
    // The whole burst is raised while the owner's thread is busy (here: waiting for it).
    worker.call([&] {
        // Ten thousand posts must shrink to one delivery of the newest value. The plain queued
        // call after them checks the order: when it runs, shown must already be {10000}.
        for (int i = 1; i <= 10000; ++i)
            latest.post(&owner, i, [&shown](int value) { shown.push_back(value); });
        QMetaObject::invokeMethod(
            &owner, [&] { endAfterLast = shown == std::vector<int>{10000}; }, Qt::QueuedConnection);
    });
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, std::vector<int>{10000});
    EXPECT_TRUE(endAfterLast) << "the report after the burst overtook its last value";

    // A value raised once the last was shown is shown too.
    worker.call([&] { latest.post(&owner, 7, [&shown](int value) { shown.push_back(value); }); });
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, (std::vector<int>{10000, 7}));
}

} // namespace
} // namespace sollerin
