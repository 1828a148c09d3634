#pragma once
// Drives one import: reads a text, CSV or workbook file, passes every line, or
// the cell of the address column when the file has several (AddressColumns.h),
// through the address rules and the import batch, and hands
// the kept addresses out a slice at a time, so the caller can pass them on
// while a long file is read (ImportRun runs it on a thread of its own).

#include "import/AddressColumns.h"
#include "import/ColumnMap.h"
#include "import/ImportBatch.h"
#include "rules/AddressRules.h"

#include <QElapsedTimer>

#include <atomic>
#include <functional>
#include <vector>

namespace sollerin::import {

enum class FileKind {
    None,
    Text,
    Xls,
    Xlsx
};

// Which reader a file name calls for, by its ending in any letter case:
// "txt" and "csv" are text, "xls" an old workbook, "xlsx" a new one.
FileKind fileKindOf(const QString& path);

struct ImportEnd {
    enum class Kind {
        Completed, // the whole file (or sheet) was read
        FileMissing, // the text file does not exist
        InvalidFormat, // a text line holding only spaces
        Failed, // anything else: unreadable file, damaged workbook, database failure
    };
    Kind kind = Kind::Completed;
    QString description;
};

class FileImport {
public:
    // About this long between two calls of the slice handler.
    static constexpr int kSliceMs = 8;

    // Records of a file looked at to lay out its columns.
    static constexpr int kSampleRecords = 50;

    FileImport(ExistingAddressLookup& lookup, rules::DomainRewrite domains);

    // The column to read from a file with several, and who learns how the
    // file was laid out (once per run, before the first address is offered;
    // a file of one column gives one title and no separator).
    void setColumns(ColumnRequest request, std::function<void(const ColumnLayout&)> onLayout = {})
    {
        request_ = std::move(request);
        onLayout_ = std::move(onLayout);
    }
    const ColumnLayout& layout() const { return layout_; }

    // Reads the file. `onSlice` runs every kSliceMs or so and once at the end;
    // it takes the kept addresses with takeKept() and reads progress().
    ImportEnd run(const QString& path, FileKind kind, const std::function<void()>& onSlice);

    // Asks a run going on in another thread to end after the line or cell at
    // hand; it then ends as Completed with what was read so far.
    void requestStop() { stop_.store(true, std::memory_order_relaxed); }
    bool stopRequested() const { return stop_.load(std::memory_order_relaxed); }

    std::vector<ReadRow> takeKept() { return batch_.takeKeptRows(); }
    int progress() const { return progress_; } // 0..100
    const ImportBatch::Counts& counts() const { return batch_.counts(); }

private:
    ImportEnd readText(const QString& path, const std::function<void()>& onSlice);
    ImportEnd readSheet(const QString& path, FileKind kind, const std::function<void()>& onSlice);
    // Offers one address, with its record when more of it is read; false
    // when the table test failed.
    bool offer(const QString& text, const QStringList& record = {});
    // Offers the address column's cell of a record of several; an empty cell is no address.
    bool offerCell(const QStringList& record);
    bool passes(const QString& text) const;
    // Lays out the sample's columns and tells onLayout_; false when the
    // requested column is not there (`end` says so).
    bool lay(const std::vector<QStringList>& sample, bool severalColumns, ImportEnd& end);
    // Every few dozen addresses: advance() when a slice is due.
    void tick(qint64 done, qint64 total, const std::function<void()>& onSlice);
    // Sets the progress and calls onSlice when kSliceMs have passed since the last call.
    void advance(qint64 done, qint64 total, const std::function<void()>& onSlice);

    rules::DomainRewrite domains_;
    ColumnRequest request_;
    std::function<void(const ColumnLayout&)> onLayout_;
    ColumnLayout layout_;
    bool readsMore_ = false; // the layout reads more of a record than its address
    ImportBatch batch_;
    QElapsedTimer slice_;
    unsigned sinceCheck_ = 0;
    int progress_ = 0;
    std::atomic<bool> stop_{false};
};

} // namespace sollerin::import
