/*
 * Drives a read or a save on a thread of its own while the owner's thread stays responsive. Each
 * run that needs a thread gets a new Shared block: the thread fills it under the mutex and calls
 * wake(), which queues pass() on the owner's thread, and pass() picks the slice function for the
 * current phase. Reading passes rows from the thread to the receivers in slices; saving passes
 * them the other way, gathered here and written there in groups. Slices end early and restart
 * pump_ when work is left. Signals are emitted outside the lock, because a receiver may call
 * cancel(), which takes it.
 */
#include "import/ImportRun.h"

#include "import/StoreAddressLookup.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <iterator>

namespace sollerin::import {

namespace {

// Addresses handed on to the owner's receivers per pass of its event loop.
constexpr std::size_t kHandSlice = 4000;

} // namespace

// Ends with the kept count when nothing was saved yet, otherwise with the save's own figures: 80
// kept rows may read as "78 saved, 2 found stored when saving".
QString importSummary(const ImportBatch::Counts& read, const SaveEnd* saved)
{
    QString text = QStringLiteral("%1 lines read: %2 invalid, %3 repeated in the file, %4 already stored, ")
                       .arg(read.offered)
                       .arg(read.invalid)
                       .arg(read.repeated)
                       .arg(read.existing);
    if (!saved)
        return text + QStringLiteral("%1 new").arg(read.kept);
    text += QStringLiteral("%1 saved").arg(saved->written);
    if (saved->skipped > 0)
        text += QStringLiteral(", %1 found stored when saving").arg(saved->skipped);
    return text;
}

ImportRun::ImportRun(store::Db& db, rules::DomainRewrite domains, QObject* parent)
    : QObject(parent), db_(db), domains_(std::move(domains))
{
    // A single shot of 0 ms runs one slice per start, letting other events in between; a slice
    // with work left starts it again.
    pump_.setSingleShot(true);
    pump_.setInterval(0);
    connect(&pump_, &QTimer::timeout, this, &ImportRun::pass);
}

ImportRun::~ImportRun()
{
    // The thread's work uses this object and its database, so it is told to stop first and then
    // waited for.
    if (shared_)
        stopWorker(*shared_);
    worker_.reset();
    retired_.clear(); // each waits for its thread
}

// Queues a pass on the owner's thread, at most one at a time: wakePosted is cleared under the same
// lock that reads the news, so a later change posts again. Callers must not hold the mutex, which
// is taken here. A call left over from an ended run no longer matches shared_ and does nothing.
void ImportRun::wake(const std::shared_ptr<Shared>& shared)
{
    {
        const std::lock_guard lock(shared->mutex);
        if (shared->wakePosted)
            return;
        shared->wakePosted = true;
    }
    QMetaObject::invokeMethod(
        this,
        [this, shared] {
            if (shared == shared_)
                pass();
        },
        Qt::QueuedConnection);
}

void ImportRun::startWorker(std::function<void()> work)
{
    worker_ = std::make_unique<core::WorkerThread>(QStringLiteral("sollerin-import"));
    worker_->post(std::move(work));
    worker_->close();
}

// saving_ is set during gathering too, so gathering has to be asked about first. After cancel() no
// flag is set and a late pass does nothing.
void ImportRun::pass()
{
    if (reading_)
        readSlice();
    else if (saving_ && gathering_)
        gatherSlice();
    else if (saving_)
        saveSlice();
}

void ImportRun::startReading(const QString& path, FileKind kind, const ColumnRequest& column)
{
    if (busy())
        return;
    reading_ = true;
    toHand_.clear();
    toHandAt_ = 0;
    readDone_ = false;
    readEnd_ = {};
    counts_ = {};
    lastProgress_ = -1;
    // A fresh block for each run, so that a cancelled thread still finishing writes into its own
    // block and not into the new run's.
    auto shared = std::make_shared<Shared>();
    shared_ = shared;

    const store::Db* db = &db_;
    startWorker([this, db, shared, path, kind, column, domains = domains_] {
        // The connection is opened, used and closed on the thread at work; the owner's db_ only
        // serves to open it.
        auto own = db->openAnother();
        if (!own) {
            {
                const std::lock_guard lock(shared->mutex);
                shared->done = true;
                shared->readEnd = {ImportEnd::Kind::Failed, own.error().message};
            }
            wake(shared);
            return;
        }
        StoreAddressLookup table(**own);
        FileImport import(table, domains);
        import.setColumns(column, [this, &shared](const ColumnLayout& layout) {
            {
                const std::lock_guard lock(shared->mutex);
        shared->layout = layout;
            }
            wake(shared);
});
// Adds the newly kept rows to those the owner has not fetched yet. The last rows, done and the end
// are set under one lock, so the owner cannot see done without the rows that belong to it.
const auto handOver = [&](bool done, const ImportEnd& end) {
    std::vector<ReadRow> kept = import.takeKept();
    {
        const std::lock_guard lock(shared->mutex);
        if (shared->kept.empty())
            shared->kept.swap(kept);
        else
            std::move(kept.begin(), kept.end(), std::back_inserter(shared->kept));
        shared->counts = import.counts();
        shared->progress = import.progress();
        if (done) {
            shared->done = true;
            shared->readEnd = end;
        }
    }
    wake(shared);
};
// The callback is where a stop request reaches the import; rows kept after the last callback are
// handed over by the final call below.
const ImportEnd end = import.run(path, kind, [&] {
    if (shared->stop)
        import.requestStop();
    handOver(false, {});
});
handOver(true, end);
});
}

void ImportRun::readSlice()
{
    int progress = 0;
    std::optional<ColumnLayout> layout;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->wakePosted = false;
        // Swapping leaves the shared layout empty, so each one found is announced once.
        layout.swap(shared_->layout);
        if (!shared_->kept.empty()) {
            // With everything handed on, the two lists just change places; otherwise the new rows
            // go behind those still pending, which keeps file order.
            if (toHandAt_ >= toHand_.size()) {
                toHand_.clear();
                toHandAt_ = 0;
                toHand_.swap(shared_->kept);
            } else {
                std::move(shared_->kept.begin(), shared_->kept.end(), std::back_inserter(toHand_));
                shared_->kept.clear();
            }
        }
        counts_ = shared_->counts;
        progress = shared_->progress;
        if (shared_->done) {
            readDone_ = true;
            readEnd_ = shared_->readEnd;
        }
    }

    if (layout) {
        Q_EMIT columnsFound(*layout);
        if (!reading_)
            return; // cancelled by a receiver
    }
    if (toHandAt_ < toHand_.size()) {
        // 10000 pending rows go out as 4000, 4000 and 2000, in three passes.
        const std::size_t count = std::min(kHandSlice, toHand_.size() - toHandAt_);
        const auto first = toHand_.begin() + std::ptrdiff_t(toHandAt_);
        // The rows move into a local vector, since a receiver that cancels empties toHand_ while
        // the signal is still being delivered.
        const std::vector<ReadRow> slice(std::make_move_iterator(first),
                                         std::make_move_iterator(first + std::ptrdiff_t(count)));
        toHandAt_ += count;
        Q_EMIT rowsRead(slice);
        if (!reading_)
            return; // cancelled by a receiver
    }
    if (toHandAt_ < toHand_.size()) {
        pump_.start();
        return;
    }
    if (readDone_) {
        // The run is over before the signals go out, so a receiver of readFinished can start the
        // save at once. Progress ends at 100 whatever the outcome.
        reading_ = false;
        toHand_ = {};
        toHandAt_ = 0;
        retireWorker();
        Q_EMIT progressChanged(100);
        Q_EMIT readFinished(readEnd_);
        return;
    }
    // The file's progress counts once what was read before has been handed on.
    if (progress != lastProgress_) {
        lastProgress_ = progress;
        Q_EMIT progressChanged(progress);
    }
}

void ImportRun::startSaving(std::vector<ContactRow> rows, const QDate& today, CopyFirst copy)
{
    // std::function needs a callable that can be copied, hence the shared pointer. Each row is
    // moved out, which works because gatherSlice() asks for each index once. If a run is busy, the
    // call is ignored and the rows are gone.
    auto held = std::make_shared<std::vector<ContactRow>>(std::move(rows));
    const int count = int(held->size());
    startSaving(
        count, [held](int index) { return std::move((*held)[std::size_t(index)]); }, today, copy);
}

void ImportRun::startSaving(int count, std::function<ContactRow(int)> rowAt, const QDate& today, CopyFirst copy)
{
    if (busy())
        return;
    saving_ = true;
    gathering_ = true;
    rowAt_ = std::move(rowAt);
    saveCount_ = std::max(count, 0);
    taken_ = 0;
    lastProgress_ = -1;
    if (saveCount_ == 0) {
        // Even an empty save reports through the event loop, so saveFinished never arrives inside
        // this call.
        pump_.start();
        return;
    }
    // The thread at work opens its connection and keeps the copy of the
    // database while this thread takes the rows; then it saves them.
    auto shared = std::make_shared<Shared>();
    shared_ = shared;
    const store::Db* db = &db_;
    startWorker([this, db, shared, today, copy, count = saveCount_] {
        // The slices stay as they were handed over; the rows are taken in
        // order through pointers into them, so that no row is moved again.
        std::vector<std::vector<ContactRow>> held;
        std::vector<const ContactRow*> rows;
        // Ends the save before any row was written; noCopy lets the receiver tell a failed backup
        // from other errors.
        const auto fail = [this, &shared, &held, &rows](const Error& error, bool noCopy) {
            rows = {};
            held = {};
            {
                const std::lock_guard lock(shared->mutex);
                shared->saveEnd.failed = true;
                shared->saveEnd.noCopy = noCopy;
                shared->saveEnd.error = error.message;
                shared->done = true;
            }
            wake(shared);
        };
        auto own = db->openAnother();
        if (!own)
            return fail(own.error(), false);
        // The copy is made before the first row is written, so it holds the table as it was before
        // the import.
        if (copy == CopyFirst::Yes)
            if (auto kept = (*own)->keepBackup(QStringLiteral("import")); !kept)
                return fail(kept.error(), true);
        // Only the end of the save is reported as saved: the groups before it
        // reach the disk with it.
        if (const Status deferred = (*own)->deferDurability(true); !deferred)
            return fail(deferred.error(), false);
        ImportSaver saver(**own, today);
        const auto total = std::size_t(count);
        rows.reserve(total);
        std::size_t at = 0;
        while (at < total && !shared->stop) {
            // A group is saved once the owner has handed over all its rows.
            const std::size_t want = std::min(at + kSaveGroup, total);
            // A large slice can cover several groups, in which case the next group needs no lock.
            if (rows.size() < want) {
                std::vector<std::vector<ContactRow>> slices;
                {
                    std::unique_lock lock(shared->mutex);
                    // Woken by gatherSlice() with new rows or by stopWorker(); testing stop here
                    // keeps a cancelled save from waiting for rows that will not come.
                    shared->rowsArrived.wait(lock,
                                             [&] { return rows.size() + shared->rowsWaiting >= want || shared->stop; });
                    if (shared->stop)
                        break;
                    slices.swap(shared->rows);
                    shared->rowsWaiting = 0;
                }
                // Outside the lock: the owner hands on its next slice meanwhile.
                for (std::vector<ContactRow>& slice : slices) {
                    for (const ContactRow& row : slice)
                        rows.push_back(&row);
                    held.push_back(std::move(slice)); // its rows stay where they are
                }
            }
            const SaveOutcome outcome = saver.save(std::span<const ContactRow* const>(rows.data() + at, want - at));
            at += outcome.done;
            {
                const std::lock_guard lock(shared->mutex);
                SaveEnd& end = shared->saveEnd;
                // The counts add up over the groups, while failed and error describe the latest
                // one.
                end.handled += qint64(outcome.done);
                end.written += outcome.written;
                end.skipped += outcome.skipped;
                end.failed = outcome.failed;
                end.error = outcome.error;
                // 1500 of 4000 rows give 37.
                shared->progress = int(qint64(at) * 100 / qint64(total));
            }
            // No wake here: the one after done is set reports the failure.
            if (outcome.failed)
                break;
            wake(shared);
        }
        // The rows go here, not on the owner's thread when this thread is deleted.
        rows = {};
        held = {};
        // Runs after a stop or a failed group as well. Its own error is recorded only if there was
        // none before, and done is set afterwards, so the end reported includes this step.
        if (const Status durable = (*own)->deferDurability(false); !durable) {
            const std::lock_guard lock(shared->mutex);
            SaveEnd& end = shared->saveEnd;
            if (!end.failed) {
                end.failed = true;
                end.error = durable.error().message;
            }
        }
        {
            const std::lock_guard lock(shared->mutex);
            shared->done = true;
        }
        wake(shared);
    });
    pump_.start();
}

void ImportRun::gatherSlice()
{
    if (saveCount_ == 0) {
        saving_ = false;
        gathering_ = false;
        rowAt_ = {};
        Q_EMIT progressChanged(100);
        Q_EMIT saveFinished(SaveEnd{});
        return;
    }
    {
        // The copy could not be kept, or the connection not opened: no row
        // is needed any more.
        const std::lock_guard lock(shared_->mutex);
        shared_->wakePosted = false;
        if (shared_->done) {
            gathering_ = false;
            rowAt_ = {};
        }
    }
    // The thread has already ended its work, so its result is reported without taking more rows.
    if (!gathering_)
        return saveSlice();
    // The rows are taken on this thread, a slice at a time.
    QElapsedTimer elapsed;
    elapsed.start();
    std::vector<ContactRow> slice;
    while (taken_ + slice.size() < std::size_t(saveCount_)) {
        slice.push_back(rowAt_(int(taken_ + slice.size())));
        // The clock is read once per 256 rows, so a pass takes at least that many unless the rows
        // run out.
        if (slice.size() % 256 == 0 && elapsed.elapsed() >= FileImport::kSliceMs)
            break;
    }
    // What was taken goes to the thread at work at once: it saves a group
    // as soon as it holds all its rows.
    taken_ += slice.size();
    {
        const std::lock_guard lock(shared_->mutex);
        // The size is added before the slice is moved away, which would leave it empty.
        shared_->rowsWaiting += slice.size();
        shared_->rows.push_back(std::move(slice));
    }
    shared_->rowsArrived.notify_all();
    if (taken_ < std::size_t(saveCount_)) {
        pump_.start();
        return;
    }
    // The pump stays off from here: the thread still has the last rows to save and wakes this side
    // itself.
    gathering_ = false;
    rowAt_ = {};
}

void ImportRun::saveSlice()
{
    int progress = 0;
    bool done = false;
    SaveEnd end;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->wakePosted = false;
        progress = shared_->progress;
        done = shared_->done;
        end = shared_->saveEnd;
    }
    if (done) {
        // end is a copy, as retireWorker() lets go of the shared block before the signals use it.
        saving_ = false;
        retireWorker();
        Q_EMIT progressChanged(100);
        Q_EMIT saveFinished(end);
        return;
    }
    if (progress != lastProgress_) {
        lastProgress_ = progress;
        Q_EMIT progressChanged(progress);
    }
}

void ImportRun::stopWorker(Shared& shared)
{
    {
        // Set under the mutex, so that a thread about to wait cannot test the flag just before the
        // change and then miss the notification.
        const std::lock_guard lock(shared.mutex);
        shared.stop = true;
    }
    shared.rowsArrived.notify_all();
}

void ImportRun::retireWorker()
{
    if (shared_)
        stopWorker(*shared_);
    shared_.reset();
    if (!worker_)
        return;
    QThread* thread = &worker_->thread();
    retired_.push_back(std::move(worker_));
    // Connected before the direct reap() below, so a thread finishing in between is not
    // overlooked. The queued call keeps the worker from being deleted inside its own thread's
    // signal.
    connect(thread, &QThread::finished, this, &ImportRun::reap, Qt::QueuedConnection);
    reap();
}

void ImportRun::reap()
{
    std::erase_if(retired_, [](const std::unique_ptr<core::WorkerThread>& worker) { return worker->ended(); });
}

// Ends the run without waiting for the thread and without a finished signal, so a caller waiting
// for one has to stop waiting itself. The retired thread is removed later by reap() or the
// destructor.
void ImportRun::cancel()
{
    pump_.stop();
    reading_ = false;
    saving_ = false;
    toHand_ = {};
    toHandAt_ = 0;
    gathering_ = false;
    rowAt_ = {};
    retireWorker();
}

} // namespace sollerin::import
