#pragma once

#include <QString>
#include <QtGlobal>

namespace sollerin::sheets {

// Reads the first column of the first worksheet of a workbook, row by row.
// Pull style: open(), then next() until it answers false, then failed()/error().
class SheetReader {
public:
    virtual ~SheetReader() = default;

    // Opens the workbook and finds its first worksheet. False on failure.
    virtual bool open(const QString& path) = 0;

    // Text of column A of the next row (empty for an empty cell). Answers false
    // at the end of the sheet or on failure.
    virtual bool next(QString& text) = 0;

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
    void reset()
    {
        failed_ = false;
        error_.clear();
        row_ = done_ = total_ = 0;
    }

    bool failed_ = false;
    QString error_;
    qint64 row_ = 0;
    qint64 done_ = 0;
    qint64 total_ = 0;
};

} // namespace sollerin::sheets
