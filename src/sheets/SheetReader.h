#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

namespace sollerin::sheets {

// Reads the first worksheet of a workbook, row by row.
// Pull style: open(), then nextRow() (or next()) until it answers false, then
// failed()/error().
class SheetReader {
public:
    virtual ~SheetReader() = default;

    // Opens the workbook and finds its first worksheet. False on failure.
    virtual bool open(const QString& path) = 0;

    // Columns a reader hands out at most; cells further right are left out.
    static constexpr int kMaxColumns = 256;

    // Texts of the next row by column, from column A to the last cell the row
    // holds (empty for an empty row; an empty cell gives empty text). Answers
    // false at the end of the sheet or on failure.
    virtual bool nextRow(QStringList& cells) = 0;

    // Text of column A of the next row (empty for an empty cell).
    bool next(QString& text)
    {
        if (!nextRow(rowCells_))
            return false;
        text = rowCells_.isEmpty() ? QString() : rowCells_.first();
        return true;
    }

    // Called with progressDone() and progressTotal() as reading advances, from
    // the first bytes on (also while open() reads what comes before the first
    // row). Answering false stops the reading: the reader fails with stopped().
    using ProgressHook = std::function<bool(qint64 done, qint64 total)>;
    void setProgressHook(ProgressHook hook) { hook_ = std::move(hook); }
    bool stopped() const { return stopped_; }

    bool failed() const { return failed_; }
    const QString& error() const { return error_; } // description when failed()
    qint64 rowNumber() const { return row_; } // 1-based row of the last next()
    qint64 progressDone() const { return done_; } // how far reading has come ...
    qint64 progressTotal() const { return total_; } // ... out of this (0 = unknown)

protected:
    bool fail(const QString& why)
    {
        failed_ = true;
        error_ = why;
        return false;
    }
    // Tells the hook how far reading has come; false when it asks to stop.
    bool report()
    {
        if (!hook_ || hook_(done_, total_))
            return true;
        stopped_ = true;
        return fail(QStringLiteral("Reading was stopped."));
    }
    void reset()
    {
        failed_ = false;
        stopped_ = false;
        error_.clear();
        row_ = done_ = total_ = 0;
    }

    bool failed_ = false;
    bool stopped_ = false;
    QString error_;
    ProgressHook hook_;
    qint64 row_ = 0;
    qint64 done_ = 0;
    qint64 total_ = 0;

private:
    QStringList rowCells_;
};

} // namespace sollerin::sheets
