#include "import/ImportRun.h"

#include "import/StoreAddressLookup.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <iterator>

namespace sollerin::import {

namespace {

// The reading thread's stand-in for the contact table: every address is new
// to it. The real test runs afterwards on the owning thread, in file order;
// since reading changes nothing in the table, the outcome is the same.
class UntestedLookup final : public ExistingAddressLookup {
public:
    ExistingResult existing(std::span<const QString> addresses) override
    {
        ExistingResult result;
        result.exists.assign(addresses.size(), false);
        return result;
    }
};

} // namespace

ImportRun::ImportRun(store::Db& db, rules::DomainRewrite domains, QObject* parent)
    : QObject(parent), db_(db), domains_(std::move(domains))
{
    pump_.setSingleShot(true);
    pump_.setInterval(0);
    connect(&pump_, &QTimer::timeout, this, [this] {
        if (saving_)
            saveSlice();
        else if (reading_)
            readSlice();
    });
}

ImportRun::~ImportRun()
{
    if (import_)
        import_->requestStop();
    if (worker_)
        worker_->wait();
    for (const std::unique_ptr<QThread>& thread : retired_)
        thread->wait();
}

void ImportRun::startReading(const QString& path, FileKind kind)
{
    if (busy())
        return;
    reading_ = true;
    untested_.clear();
    untestedAt_ = 0;
    lookupFailed_ = false;
    lookupError_.clear();
    counts_ = {};
    lastProgress_ = -1;

    static UntestedLookup untested;
    auto shared = std::make_shared<Shared>();
    auto import = std::make_shared<FileImport>(untested, domains_);
    shared_ = shared;
    import_ = import;

    // Runs on the reading thread: hands over what was read and wakes the
    // owning thread, at most one wake waiting at a time.
    auto handOver = [this, shared, import](bool done, const ImportEnd& end) {
        std::vector<QString> kept = import->takeKept();
        bool post = false;
        {
            const std::lock_guard lock(shared->mutex);
            if (shared->candidates.empty())
                shared->candidates.swap(kept);
            else
                std::move(kept.begin(), kept.end(), std::back_inserter(shared->candidates));
            shared->counts = import->counts();
            shared->progress = import->progress();
            if (done) {
                shared->done = true;
                shared->end = end;
            }
            post = !shared->wakePosted;
            shared->wakePosted = true;
        }
        if (post) {
            QMetaObject::invokeMethod(
                this,
                [this, shared] {
                    if (shared == shared_)
                        readSlice();
                },
                Qt::QueuedConnection);
        }
    };

    worker_.reset(QThread::create([path, kind, import, handOver] {
        const ImportEnd end = import->run(path, kind, [&] { handOver(false, {}); });
        handOver(true, end);
    }));
    worker_->setObjectName(QStringLiteral("sollerin-import"));
    worker_->start();
}

void ImportRun::readSlice()
{
    if (!reading_ || !shared_)
        return;
    bool done = false;
    ImportEnd end;
    int progress = 0;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->wakePosted = false;
        if (!shared_->candidates.empty()) {
            if (untestedAt_ >= untested_.size()) {
                untested_.clear();
                untestedAt_ = 0;
                untested_.swap(shared_->candidates);
            } else {
                std::move(shared_->candidates.begin(), shared_->candidates.end(), std::back_inserter(untested_));
                shared_->candidates.clear();
            }
        }
        counts_.offered = shared_->counts.offered;
        counts_.invalid = shared_->counts.invalid;
        counts_.repeated = shared_->counts.repeated;
        progress = shared_->progress;
        done = shared_->done;
        end = shared_->end;
    }

    if (lookupFailed_) {
        // The rest of the file no longer counts; wait for the thread to stop.
        untested_.clear();
        untestedAt_ = 0;
        if (done)
            finishReading({ImportEnd::Kind::Failed, lookupError_});
        return;
    }

    if (untestedAt_ < untested_.size()) {
        const std::size_t count = std::min(kTestSlice, untested_.size() - untestedAt_);
        const std::span<const QString> slice(untested_.data() + untestedAt_, count);
        StoreAddressLookup table(db_);
        const ExistingResult stored = table.existing(slice);
        if (stored.failed || stored.exists.size() != count) {
            lookupFailed_ = true;
            lookupError_ = stored.failed && !stored.error.isEmpty() ? stored.error
                                                                     : QStringLiteral("The address lookup failed.");
            import_->requestStop();
            untested_.clear();
            untestedAt_ = 0;
            if (done)
                finishReading({ImportEnd::Kind::Failed, lookupError_});
            return;
        }
        std::vector<QString> kept;
        kept.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            if (stored.exists[i]) {
                ++counts_.existing;
            } else {
                ++counts_.kept;
                kept.push_back(std::move(untested_[untestedAt_ + i]));
            }
        }
        untestedAt_ += count;
        if (!kept.empty())
            Q_EMIT rowsRead(kept);
        if (!reading_)
            return;   // cancelled by a receiver
    }

    const bool allTested = untestedAt_ >= untested_.size();
    // The file's progress counts once its addresses have been tested too.
    if (allTested && progress != lastProgress_ && !done) {
        lastProgress_ = progress;
        Q_EMIT progressChanged(progress);
        if (!reading_)
            return;
    }
    if (!allTested)
        pump_.start();
    else if (done)
        finishReading(end);
}

void ImportRun::finishReading(ImportEnd end)
{
    reading_ = false;
    untested_ = {};
    untestedAt_ = 0;
    stopWorker();
    Q_EMIT progressChanged(100);
    Q_EMIT readFinished(end);
}

void ImportRun::stopWorker()
{
    if (import_)
        import_->requestStop();
    import_.reset();
    shared_.reset();
    if (!worker_)
        return;
    // The thread may still be finishing its last lines: it is deleted once
    // it has ended, never waited for here.
    QThread* thread = worker_.get();
    retired_.push_back(std::move(worker_));
    connect(thread, &QThread::finished, this, &ImportRun::reap, Qt::QueuedConnection);
    reap();
}

void ImportRun::reap()
{
    std::erase_if(retired_, [](const std::unique_ptr<QThread>& thread) {
        if (!thread->isFinished())
            return false;
        thread->wait();   // it has ended: returns at once
        return true;
    });
}

void ImportRun::startSaving(std::vector<ContactRow> rows, const QDate& today)
{
    auto held = std::make_shared<std::vector<ContactRow>>(std::move(rows));
    const int count = int(held->size());
    startSaving(count, [held](int index) { return (*held)[std::size_t(index)]; }, today);
}

void ImportRun::startSaving(int count, std::function<ContactRow(int)> rowAt, const QDate& today)
{
    if (busy())
        return;
    saving_ = true;
    saver_ = std::make_unique<ImportSaver>(db_, today);
    rowAt_ = std::move(rowAt);
    saveCount_ = std::max(count, 0);
    saveEnd_ = {};
    pump_.start();
}

void ImportRun::saveSlice()
{
    QElapsedTimer slice;
    slice.start();
    std::vector<ContactRow> group;
    group.reserve(kSaveGroup);
    while (saveEnd_.handled < saveCount_) {
        group.clear();
        for (qint64 r = saveEnd_.handled; r < saveCount_ && group.size() < kSaveGroup; ++r)
            group.push_back(rowAt_(int(r)));
        const SaveOutcome outcome = saver_->save(group);
        saveEnd_.handled += qint64(outcome.done);
        saveEnd_.written += outcome.written;
        saveEnd_.skipped += outcome.skipped;
        if (outcome.failed) {
            saveEnd_.failed = true;
            saveEnd_.error = outcome.error;
            break;
        }
        if (slice.elapsed() >= FileImport::kSliceMs)
            break;
    }
    if (!saveEnd_.failed && saveEnd_.handled < saveCount_) {
        Q_EMIT progressChanged(int(saveEnd_.handled * 100 / saveCount_));
        if (saving_)
            pump_.start();
        return;
    }
    saving_ = false;
    saver_.reset();
    rowAt_ = {};
    Q_EMIT progressChanged(100);
    Q_EMIT saveFinished(saveEnd_);
}

void ImportRun::cancel()
{
    pump_.stop();
    if (reading_) {
        reading_ = false;
        untested_ = {};
        untestedAt_ = 0;
        stopWorker();
    }
    if (saving_) {
        saving_ = false;
        saver_.reset();
        rowAt_ = {};
    }
}

} // namespace sollerin::import
