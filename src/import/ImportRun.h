#pragma once
// One import as an engine without widgets: reads an address file and saves
// reviewed rows into the contact table, reporting through signals. The import
// window and the command line both drive it.
//
// Threads: the reading and the save each run on a thread of their own
// ("sollerin-import"), over a connection of their own that this thread opens
// (store::Db::openAnother), so the owner's connection is never used from two
// threads and the owner's event loop never waits for the disk. The owning
// thread only hands rows in and out, a slice per pass of its event loop; every
// signal is emitted on it.

#include "core/WorkerThread.h"
#include "import/FileImport.h"
#include "import/ImportSaver.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace sollerin::import {

// How a save ended.
struct SaveEnd {
    qint64 handled = 0; // rows handled from the first on (written or skipped)
    qint64 written = 0;
    qint64 skipped = 0; // already stored, or repeating an address written before
    bool failed = false; // the row after the handled ones could not be written
    bool noCopy = false; // with failed: no copy of the database could be kept first, so nothing was written
    QString error; // the database's description of the failure
};

// One line for the operator on what an import did: the lines read, where
// those not kept went, and the new ones (or, once saved, the rows saved and
// those the save still found stored).
QString importSummary(const ImportBatch::Counts& read, const SaveEnd* saved = nullptr);
// Whether a save first keeps a copy of the whole database (store::Db::keepBackup).
enum class CopyFirst {
    Yes,
    No
};

class ImportRun final : public QObject {
    Q_OBJECT
public:
    // Rows saved per transaction: a few tenths of a second of work on a
    // large table, so that a send run's writes are not kept waiting long,
    // while a page of the address index changed by many rows of a group is
    // written once for all of them.
    static constexpr std::size_t kSaveGroup = 20000;

    ImportRun(store::Db& db, rules::DomainRewrite domains, QObject* parent = nullptr);
    // Stops a reading or save still going on and waits for its thread, which
    // ends after the line or the group at hand.
    ~ImportRun() override;

    // Starts reading the file; columnsFound, then rowsRead and
    // progressChanged, and at last readFinished follow. Ignored while busy().
    void startReading(const QString& path, FileKind kind, const ColumnRequest& column = {});

    // Starts saving `count` rows, asking rowAt(0 .. count - 1) for each on this
    // object's thread, a slice at a time; progressChanged and at last
    // saveFinished follow. Before the first row a copy of the database is
    // kept unless `copy` says no (on the thread at work, while the rows are
    // taken here). Ignored while busy().
    void startSaving(int count, std::function<ContactRow(int index)> rowAt, const QDate& today,
                     CopyFirst copy = CopyFirst::Yes);
    void startSaving(std::vector<ContactRow> rows, const QDate& today, CopyFirst copy = CopyFirst::Yes);

    // Ends a reading or a save at once: no signal follows. Groups already
    // saved stay saved. The thread ends by itself soon after.
    void cancel();

    bool busy() const { return reading_ || saving_; }

    // Where the addresses of the last reading went.
    const ImportBatch::Counts& counts() const { return counts_; }

Q_SIGNALS:
    // How the file is laid out and which column is read, before the first rowsRead.
    void columnsFound(const sollerin::import::ColumnLayout& layout);
    // Addresses that passed every test, in file order, with their records
    // when the layout reads more than the address (contactRowOf).
    void rowsRead(const std::vector<sollerin::import::ReadRow>& rows);
    // 0..100, of the file read or of the rows saved.
    void progressChanged(int percent);
    void readFinished(const sollerin::import::ImportEnd& end);
    void saveFinished(const sollerin::import::SaveEnd& end);

private:
    // What the thread at work hands over; guarded by mutex.
    struct Shared {
        std::mutex mutex;
        std::vector<ReadRow> kept; // reading: passed every test, not handed on yet
        ImportBatch::Counts counts;
        std::optional<ColumnLayout> layout; // found, not handed on yet
        int progress = 0;
        bool done = false;
        ImportEnd readEnd;
        SaveEnd saveEnd;
        bool wakePosted = false;
        std::atomic<bool> stop{false};
        // Saving: rows taken by the owner, not yet taken up by the thread at work.
        // A slice's rows stay together: handing one over moves no row.
        std::vector<std::vector<ContactRow>> rows;
        std::size_t rowsWaiting = 0; // in all of rows
        // More rows, or stop: the save waits for them inside its one piece of
        // work, which holds the connection and the deferred durability.
        std::condition_variable rowsArrived;
    };

    // On the thread at work: wakes the owner, at most one wake waiting.
    void wake(const std::shared_ptr<Shared>& shared);
    void startWorker(std::function<void()> work);
    void pass(); // one slice of the owner's part
    void readSlice();
    void gatherSlice();
    void saveSlice();
    // Lets the thread at work stop and end by itself, never waited for here.
    void retireWorker();
    static void stopWorker(Shared& shared); // sets stop and wakes a thread waiting for rows
    void reap();

    store::Db& db_;
    rules::DomainRewrite domains_;
    QTimer pump_;
    std::unique_ptr<core::WorkerThread> worker_;
    std::vector<std::unique_ptr<core::WorkerThread>> retired_; // stopped, not yet ended
    std::shared_ptr<Shared> shared_;

    bool reading_ = false;
    std::vector<ReadRow> toHand_; // read, not yet handed on
    std::size_t toHandAt_ = 0;
    bool readDone_ = false;
    ImportEnd readEnd_;
    ImportBatch::Counts counts_;
    int lastProgress_ = -1;

    bool saving_ = false;
    bool gathering_ = false; // saving: rows still to take from rowAt_
    std::function<ContactRow(int)> rowAt_;
    int saveCount_ = 0;
    std::size_t taken_ = 0; // rows handed to the thread at work so far
};

} // namespace sollerin::import
