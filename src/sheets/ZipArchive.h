#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace sollerin::sheets {

// A zip archive opened for reading through minizip, closed when dropped.
class ZipArchive {
public:
    ZipArchive() = default;
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // False when the file is missing or not a complete zip archive.
    bool open(const QString& path);
    void* handle() const { return zip_; }

    // Reads every member to its end and checks its checksum; XML members must
    // also end by closing their root element.
    bool verifyAll();

private:
    void* zip_ = nullptr;
};

// One member of an archive, read as a stream. Only one member of an archive
// can be open at a time; the entry must go before its archive.
class ZipEntry {
public:
    static constexpr int kChunk = 64 * 1024;

    explicit ZipEntry(const ZipArchive& archive);
    ~ZipEntry();
    ZipEntry(const ZipEntry&) = delete;
    ZipEntry& operator=(const ZipEntry&) = delete;

    // Opens the member of that name (letter case ignored).
    bool open(const QString& name);
    // Opens the member the archive stands on.
    bool openCurrent();

    // Reads up to kChunk bytes; empty at the end. False on damage (bad data,
    // checksum mismatch at the end) and once more than the limit was unpacked.
    bool read(QByteArray& out);
    // Most bytes read() unpacks from a member, whatever its header says; below
    // 0 there is none.
    void setLimit(qint64 bytes) { limit_ = bytes; }
    bool overLimit() const { return overLimit_; }
    void close();

    qint64 size() const { return size_; }
    qint64 done() const { return done_; }

private:
    void* zip_;
    bool open_ = false;
    qint64 size_ = 0;
    qint64 done_ = 0;
    qint64 limit_ = -1;
    bool overLimit_ = false;
};

} // namespace sollerin::sheets
