#pragma once

#include "sheets/SheetReader.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <utility>

class QProcess;

namespace sollerin::sheets {

namespace cellstream {
struct Frame;
}

// Excel 95 and 97-2003 workbooks (.xls). Every row of the first worksheet is
// returned, in order, with its cells up to the format's last column; numbers come as plain text ("42", "1.5"), dates as
// "YYYY-MM-DD", formulas by their stored result, an empty cell as empty text.
// Progress counts rows out of the sheet's row count.
//
// The workbook is read by a child process, sollerin-sheet-reader, beside the
// program, under memory and time limits: a workbook that crashes, hangs or
// exhausts the reader ends in an error ("The workbook cannot be read: ...")
// and the program goes on.
struct XlsReaderLimits {
    qint64 memoryBytes = 1024ll * 1024 * 1024; // address space of the reader
    int cpuSeconds = 30; // processor time of the reader
    int waitMs = 30000; // longest wait for the reader's next output
};

class XlsReader final : public SheetReader {
public:
    using Limits = XlsReaderLimits;

    XlsReader();
    explicit XlsReader(QString program, Limits limits = {});
    ~XlsReader() override;
    XlsReader(const XlsReader&) = delete;
    XlsReader& operator=(const XlsReader&) = delete;

    bool open(const QString& path) override;
    bool nextRow(QStringList& cells) override;

    // The reader program beside the running one; in the build tree, where
    // tests and benchmarks live in folders of their own, the one built.
    static QString readerProgram();

private:
    bool nextFrame(cellstream::Frame& frame);
    bool cannotRead(const QString& why);
    QString whyItEnded() const;
    void close();

    QString program_;
    Limits limits_;
    std::unique_ptr<QProcess> process_;
    QByteArray buffer_;
    qsizetype bufferPos_ = 0;
    struct Cell {
        qint64 row = 0;
        qint64 column = 0;
        QString text;
    };
    std::optional<Cell> cell_; // received, not yet handed out
    qint64 lastCellRow_ = -1;
    qint64 lastCellColumn_ = -1;
    bool ended_ = false; // the reader said it reached the end of the sheet
};

} // namespace sollerin::sheets
