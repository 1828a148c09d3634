#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class QIODevice;

namespace sollerin::import {

// How the bytes of an address file were turned into text.
// Each line that is not plain ASCII is read as UTF-8 when it is valid UTF-8
// and as the old Windows Latin code page (Windows-1252) otherwise, so one
// stray byte spoils no more than its own line.
enum class TextEncoding {
    Ascii, // nothing but 7-bit bytes were met, every reading agrees
    Utf8, // the lines that are not ASCII are UTF-8 (or the file starts with a UTF-8 byte-order mark)
    Windows1252, // the lines that are not ASCII are not valid UTF-8: read as Windows-1252
    Mixed, // some lines were UTF-8, others Windows-1252
    Utf16, // the file starts with a UTF-16 byte-order mark (either byte order)
};

enum class ReadStatus {
    Completed, // end of file, or the first empty line, was reached
    FileMissing, // the file does not exist (any more)
    OpenFailed, // the file exists but cannot be opened (no permission, a folder, ...)
    ReadFailed, // the system reported an error while reading
    NotText, // the file holds NUL bytes: it is not an address list
    SpacesOnlyLine, // a line holding nothing but spaces ("Invalid File Format")
    LineTooLong, // a line longer than AddressFileReader::kMaxLineBytes
    Stopped, // the caller asked to stop
};

struct ReadOutcome {
    ReadStatus status = ReadStatus::Completed;
    QString description; // for the operator; empty when Completed or Stopped
    qint64 linesDelivered = 0; // lines handed to the caller before the end
    qint64 lineNumber = 0; // 1-based line the failure concerns, 0 when none
    TextEncoding encoding = TextEncoding::Ascii;

    bool completed() const { return status == ReadStatus::Completed; }
};

// Reads a text or CSV address list one line at a time.
//
// Each line, with leading and trailing spaces removed, is one address; commas do
// not split it. Reading ends at the end of the file or at the first completely
// empty line; a line holding only spaces is a format error. Lines end with LF,
// CR LF, CR or CR CR LF (what a CR LF file becomes when written once more in
// text mode). A file starting with a UTF-16 byte-order mark is UTF-16; any
// other is read line by line as TextEncoding says (a leading UTF-8 byte-order
// mark is skipped).
//
// Pull style: open(), then nextLine() until it answers false, then outcome().
// Lines delivered before a failure are valid addresses-to-be; the caller keeps them.
class AddressFileReader {
public:
    static constexpr qint64 kMaxLineBytes = 16 * 1024 * 1024;

    AddressFileReader();
    ~AddressFileReader();
    AddressFileReader(const AddressFileReader&) = delete;
    AddressFileReader& operator=(const AddressFileReader&) = delete;

    // Opens the named file. On failure answers false and outcome() says why.
    bool open(const QString& path);
    // Reads from a device the caller owns; it must be open for reading and
    // outlive the reader. Used by tests to inject failing devices.
    bool open(QIODevice* device);

    // Next line, trimmed of spaces and never empty. Answers false at the end
    // or on failure; outcome() tells which.
    bool nextLine(QString& line);

    // Ends reading early with ReadStatus::Stopped.
    void stop();

    const ReadOutcome& outcome() const;
    qint64 bytesRead() const; // bytes taken from the file so far
    qint64 totalBytes() const; // file size, 0 when unknown

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Called for each line in file order; answer false to stop reading.
using LineHandler = std::function<bool(const QString& line)>;
// Called whenever more of the file has been read.
using ProgressHandler = std::function<void(qint64 bytesRead, qint64 totalBytes)>;

// Reads a whole file through AddressFileReader, calling onLine per line and
// onProgress as reading advances (once more at the end).
ReadOutcome readAddressFile(const QString& path, const LineHandler& onLine, const ProgressHandler& onProgress = {});

} // namespace sollerin::import
