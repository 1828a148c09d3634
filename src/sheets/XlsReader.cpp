/*
 * Streams the rows of a workbook out of a child process, so that parsing happens outside this one.
 * open() starts the child under resource limits and takes its first frame, which must carry the
 * row count or a failure text. After that each nextRow() pulls cell frames through nextFrame() and
 * assembles them into one row, keeping in cell_ a cell that belongs further down. Errors found in
 * the child or its output go through cannotRead(), which closes the child before recording the
 * message. nextRow() yields rows only after a successful open().
 */
#include "sheets/XlsReader.h"

#include "sheets/CellStream.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <utility>
#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
// Two tests are needed because compilers announce the sanitizer differently, by a predefined macro
// or by __has_feature. The second is nested, since a compiler without __has_feature could not
// parse the call.
#define SOLLERIN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOLLERIN_ADDRESS_SANITIZER 1
#endif
#endif

namespace sollerin::sheets {

namespace {

const QString kReaderName = QStringLiteral("sollerin-sheet-reader");

// Runs in the child between fork and exec: only async-signal-safe calls.
void limitChild(const XlsReader::Limits& limits)
{
    const rlimit noCore{0, 0};
    // A crash on a bad workbook then leaves no core file behind. Limits set here survive exec, so
    // they bind the reader program itself.
    setrlimit(RLIMIT_CORE, &noCore);
    // SIGXCPU at the soft limit, SIGKILL a second later.
    const rlimit cpu{rlim_t(limits.cpuSeconds), rlim_t(limits.cpuSeconds) + 1};
    setrlimit(RLIMIT_CPU, &cpu);
#ifndef SOLLERIN_ADDRESS_SANITIZER
    // The address sanitizer reserves terabytes of address space up front.
    const rlimit memory{rlim_t(limits.memoryBytes), rlim_t(limits.memoryBytes)};
    // Beyond this limit an allocation fails in the child; no signal is sent for it. Soft and hard
    // limits are equal, so an unprivileged reader cannot raise its own.
    setrlimit(RLIMIT_AS, &memory);
#endif
}

QString signalName(int sig)
{
    static const std::pair<int, const char*> names[] = {
        {SIGSEGV, "segmentation fault"}, {SIGBUS, "bus error"},           {SIGABRT, "aborted"},
        {SIGFPE, "arithmetic error"},    {SIGILL, "illegal instruction"}, {SIGKILL, "killed"},
    };
    for (const auto& [number, name] : names) {
        if (number == sig)
            return QString::fromLatin1(name);
    }
    return QStringLiteral("signal %1").arg(sig);
}

} // namespace

XlsReader::XlsReader() : XlsReader(readerProgram())
{ }

XlsReader::XlsReader(QString program, Limits limits) : program_(std::move(program)), limits_(limits)
{ }

XlsReader::~XlsReader()
{
    close();
}

QString XlsReader::readerProgram()
{
    // The application's folder is known only once a QCoreApplication exists; without one, beside
    // stays empty and the later choices apply.
    const QString beside =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() + u'/' + kReaderName : QString();
    if (!beside.isEmpty() && QFileInfo(beside).isExecutable())
        return beside;
#ifdef SOLLERIN_SHEET_READER_BUILT
    const QString built = QStringLiteral(SOLLERIN_SHEET_READER_BUILT);
    if (QFileInfo(built).isExecutable())
        return built;
#endif
    return beside.isEmpty() ? kReaderName : beside;
}

// Stops the child and drops everything received from it, and does no harm when nothing is open.
// lastCellColumn_ can keep its old value: with lastCellRow_ at -1, any first cell counts as
// ascending by its row alone.
void XlsReader::close()
{
    if (process_) {
        process_->kill();
        process_->waitForFinished(limits_.waitMs);
        process_.reset();
    }
    buffer_.clear();
    bufferPos_ = 0;
    cell_.reset();
    lastCellRow_ = -1;
    ended_ = false;
}

bool XlsReader::cannotRead(const QString& why)
{
    close();
    return fail(QStringLiteral("The workbook cannot be read: %1.").arg(why));
}

// Needs process_ still set, so it has to be called before close(). nextFrame() meets this by
// passing the result as an argument to cannotRead(), which is evaluated before the closing starts.
QString XlsReader::whyItEnded() const
{
    if (process_->exitStatus() == QProcess::CrashExit) {
        // Qt gives the signal that ended the process as its exit code.
        const int sig = process_->exitCode();
        if (sig == SIGXCPU || sig == SIGKILL)
            return QStringLiteral("it took more than %1 seconds of processor time").arg(limits_.cpuSeconds);
        return QStringLiteral("its reader crashed (%1)").arg(signalName(sig));
    }
    return QStringLiteral("its reader ended early (exit code %1)").arg(process_->exitCode());
}

bool XlsReader::open(const QString& path)
{
    close();
    reset();
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("The file does not exist."));
    if (!QFileInfo(program_).isExecutable())
        return cannotRead(QStringLiteral("its reader %1 is missing").arg(program_));
    process_ = std::make_unique<QProcess>();
    process_->setProgram(program_);
    process_->setArguments({path});
    process_->setStandardInputFile(QProcess::nullDevice());
    // The reader's own complaints (a sanitizer's report, say) go where the program's go.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const Limits limits = limits_;
    // The lambda holds its own copy of the limits, so what runs in the child does not reach back
    // into this object.
    process_->setChildProcessModifier([limits] { limitChild(limits); });
    process_->start(QIODevice::ReadOnly);
    if (!process_->waitForStarted(limits_.waitMs))
        return cannotRead(QStringLiteral("its reader does not start (%1)").arg(process_->errorString()));
    cellstream::Frame frame;
    if (!nextFrame(frame))
        return false;
    switch (frame.kind) {
    case cellstream::Kind::Rows:
        // The row count is exactly one 32-bit number. Any other size leaves the switch and ends in
        // the "out of turn" error, as an unexpected kind of frame does.
        if (frame.payload.size() != 4)
            break;
        total_ = cellstream::readU32(frame.payload.constData());
        return true;
    case cellstream::Kind::Failed: {
        const QString why = QString::fromUtf8(frame.payload);
        close();
        return fail(why);
    }
    default:
        break;
    }
    return cannotRead(QStringLiteral("its reader answered out of turn"));
}

// Gives the next whole frame, or false after cannotRead() has already closed the child; process_
// is then null and callers must not use it. One deadline covers the whole call, so a child that
// trickles out bytes without completing a frame still runs out of time.
bool XlsReader::nextFrame(cellstream::Frame& frame)
{
    const QDeadlineTimer deadline(limits_.waitMs);
    for (;;) {
        switch (cellstream::take(buffer_, bufferPos_, frame)) {
        case cellstream::Taken::Frame:
            return true;
        case cellstream::Taken::Bad:
            return cannotRead(QStringLiteral("its reader sent output that makes no sense"));
        case cellstream::Taken::NeedMore:
            break;
        }
        // Frames already taken are cut off only when more input is needed, so several frames that
        // arrived together are parsed without moving the buffer each time.
        if (bufferPos_ > 0) {
            buffer_.remove(0, bufferPos_);
            bufferPos_ = 0;
        }
        // A child that has exited may have left output unread. It is drained and parsed first, and
        // the exit becomes an error only when nothing remains and still no frame is complete.
        if (process_->state() == QProcess::NotRunning) {
            const QByteArray rest = process_->readAllStandardOutput();
            if (rest.isEmpty())
                return cannotRead(whyItEnded());
            buffer_ += rest;
            continue;
        }
        if (deadline.hasExpired())
            return cannotRead(QStringLiteral("its reader gave no answer for %1 seconds").arg(limits_.waitMs / 1000.0));
        // A false result while the child still runs can mean that its output has closed; waiting
        // for its exit then avoids spinning until the deadline.
        if (!process_->waitForReadyRead(int(deadline.remainingTime())) && process_->state() != QProcess::NotRunning)
            process_->waitForFinished(int(deadline.remainingTime()));
        buffer_ += process_->readAllStandardOutput();
    }
}

// row_ is the 0-based row being built and moves on once per row handed out. If row_ is 3 and the
// cell at hand lies in row 5, this call and the next give empty rows, and the third gives row 5
// with that cell.
bool XlsReader::nextRow(QStringList& cells)
{
    if (!process_ || failed_)
        return false;
    cells.clear();
    cellstream::Frame frame;
    for (;;) {
        // Fetch the next cell, unless the one at hand lies further down.
        while (!cell_ && !ended_) {
            if (!nextFrame(frame)) {
                // The cells of this row came before the failure: they are handed out, the failure stays.
                if (cells.isEmpty())
                    return false;
                ++row_;
                done_ = row_;
                return true;
            }
            switch (frame.kind) {
            case cellstream::Kind::Cell: {
                // A cell's payload is its row and column, four bytes each, followed by its text in
                // UTF-8; exactly eight bytes make an empty text.
                if (frame.payload.size() < 8)
                    return cannotRead(QStringLiteral("its reader sent a cell without a row"));
                const qint64 row = cellstream::readU32(frame.payload.constData());
                const qint64 column = cellstream::readU32(frame.payload.constData() + 4);
                const bool ascending = row > lastCellRow_ || (row == lastCellRow_ && column > lastCellColumn_);
                // Cells must come in reading order, with no repeats and inside the announced
                // sheet. The column bound also caps how far the padding below can stretch a row.
                // The message counts rows from 1.
                if (!ascending || row < row_ || row >= total_ || column >= kMaxColumns)
                    return cannotRead(QStringLiteral("its reader sent row %1 out of order").arg(row + 1));
                lastCellRow_ = row;
                lastCellColumn_ = column;
                cell_.emplace(
                    Cell{row, column, QString::fromUtf8(frame.payload.constData() + 8, frame.payload.size() - 8)});
                break;
            }
            case cellstream::Kind::Done:
                ended_ = true;
                break;
            case cellstream::Kind::Failed: {
                const QString why = QString::fromUtf8(frame.payload);
                close();
                return fail(why);
            }
            case cellstream::Kind::Rows:
                return cannotRead(QStringLiteral("its reader answered out of turn"));
            }
        }
        // A cell at hand always has a row below total_, so this point is reached only after the
        // reader's Done. A child that dies after the last row but before Done is therefore still
        // reported as an error.
        if (row_ >= total_) {
            close();
            return false;
        }
        if (!cell_ || cell_->row != row_)
            break;
        // Columns the reader skipped become empty texts: after column 0, a cell in column 3 finds
        // one entry, adds two empty ones and lands at index 3. Ascending columns guarantee that
        // its place is not yet taken.
        while (cells.size() < cell_->column)
            cells.append(QString());
        cells.append(std::move(cell_->text));
        cell_.reset();
    }
    ++row_;
    done_ = row_;
    return true;
}

} // namespace sollerin::sheets
