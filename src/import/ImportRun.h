#pragma once
// One import as an engine without widgets: reads an address file on a thread
// of its own and saves reviewed rows into the contact table, reporting through
// signals. The import window and the command line both drive it.
//
// Threads: the reading thread ("sollerin-import") only reads the file and runs
// the address rule and the repeat test; it never touches the database. Every
// database use (the test against the stored addresses while reading, and the
// save) runs on the thread that owns this object, a slice at a time from a
// zero timer, so that thread's event loop keeps running and the connection is
// never used from two threads. All signals are emitted on the owning thread.

#include "import/FileImport.h"
#include "import/ImportSaver.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QThread;

namespace sollerin::import {

// How a save ended.
struct SaveEnd {
    qint64 handled = 0;     // rows handled from the first on (written or skipped)
    qint64 written = 0;
    qint64 skipped = 0;     // already stored, or repeating an address written before
    bool failed = false;    // the row after the handled ones could not be written
    QString error;          // the database's description of the failure
};

class ImportRun final : public QObject {
    Q_OBJECT
public:
    // Rows saved per transaction.
    static constexpr std::size_t kSaveGroup = 1000;
    // Addresses tested against the contact table in one slice while reading.
    static constexpr std::size_t kTestSlice = 2000;

    ImportRun(store::Db& db, rules::DomainRewrite domains, QObject* parent = nullptr);
    // Stops a reading still going on and waits for its thread.
    ~ImportRun() override;

    // Starts reading the file; rowsRead, progressChanged and at last
    // readFinished follow. Ignored while busy().
    void startReading(const QString& path, FileKind kind);

    // Starts saving `count` rows, asking rowAt(0 .. count - 1) for each on this
    // object's thread as their group comes up; progressChanged and at last
    // saveFinished follow. Ignored while busy().
    void startSaving(int count, std::function<ContactRow(int index)> rowAt, const QDate& today);
    void startSaving(std::vector<ContactRow> rows, const QDate& today);

    // Ends a reading or a save at once: no signal follows. A saved group stays
    // saved. The reading thread ends by itself soon after.
    void cancel();

    bool busy() const { return reading_ || saving_; }

    // Where the addresses of the last reading went so far.
    const ImportBatch::Counts& counts() const { return counts_; }

Q_SIGNALS:
    // Addresses that passed every test, in file order.
    void rowsRead(const std::vector<QString>& addresses);
    // 0..100, of the file read or of the rows saved.
    void progressChanged(int percent);
    void readFinished(const sollerin::import::ImportEnd& end);
    void saveFinished(const sollerin::import::SaveEnd& end);

private:
    // What the reading thread hands over; guarded by mutex_.
    struct Shared {
        std::mutex mutex;
        std::vector<QString> candidates;   // passed the rule and the repeat test
        ImportBatch::Counts counts;
        int progress = 0;
        bool done = false;
        ImportEnd end;
        bool wakePosted = false;
    };

    void readSlice();
    void saveSlice();
    void finishReading(ImportEnd end);
    // Asks the reading thread to stop and lets it end by itself.
    void stopWorker();
    // Deletes the reading threads that have ended.
    void reap();

    store::Db& db_;
    rules::DomainRewrite domains_;
    QTimer pump_;
    std::unique_ptr<QThread> worker_;
    std::vector<std::unique_ptr<QThread>> retired_;   // stopped, not yet ended
    std::shared_ptr<FileImport> import_;              // shared with worker_
    std::shared_ptr<Shared> shared_;

    // Reading, on the owning thread.
    bool reading_ = false;
    std::vector<QString> untested_;
    std::size_t untestedAt_ = 0;
    bool lookupFailed_ = false;
    QString lookupError_;
    ImportBatch::Counts counts_;
    int lastProgress_ = -1;

    // Saving.
    bool saving_ = false;
    std::unique_ptr<ImportSaver> saver_;
    std::function<ContactRow(int)> rowAt_;
    int saveCount_ = 0;
    SaveEnd saveEnd_;
};

} // namespace sollerin::import
