/*
 * Reads zip members through minizip and can check a whole archive. A ZipEntry borrows the
 * archive's handle, and minizip keeps one current member per handle, so position and open state
 * are shared between the two. An entry is opened by name or at the current position and then read
 * until an empty chunk, where the checksum is compared; verifyAll() does this for one member after
 * another.
 */
#include "sheets/ZipArchive.h"

#include <unzip.h>

#include <QFile>

namespace sollerin::sheets {

ZipArchive::~ZipArchive()
{
    if (zip_)
        unzClose(static_cast<unzFile>(zip_));
}

bool ZipArchive::open(const QString& path)
{
    // An entry copies the handle when it is built, so entries of the previous archive must be gone
    // before another is opened.
    if (zip_) {
        unzClose(static_cast<unzFile>(zip_));
        zip_ = nullptr;
    }
    zip_ = unzOpen64(QFile::encodeName(path).constData());
    return zip_ != nullptr;
}

namespace {

// Whether an XML document ends by closing the element it opened first: a
// document cut short (a failed write of a temporary file) does not.
bool xmlClosesRoot(const QByteArray& head, const QByteArray& tail)
{
    qsizetype i = 0;
    for (;;) {
        // Declarations and comments are passed over: in <?xml version="1.0"?><sst> the first
        // bracket is followed by a question mark, so the search moves on to <sst> and the root
        // becomes "sst".
        i = head.indexOf('<', i);
        if (i < 0 || i + 1 >= head.size())
            return false;
        if (head[i + 1] != '?' && head[i + 1] != '!')
            break;
        ++i;
    }
    qsizetype j = i + 1;
    while (j < head.size() && head[j] != ' ' && head[j] != '>' && head[j] != '/' && head[j] != '\r' &&
           head[j] != '\n' && head[j] != '\t')
        ++j;
    const QByteArray root = head.mid(i + 1, j - i - 1);
    const QByteArray end = tail.trimmed();
    // The second form accepts an empty root such as <sst/>, with at most a declaration before it.
    // The bracket count turns away longer texts that merely stop after an inner empty element.
    return !root.isEmpty() &&
           (end.endsWith(QByteArray("</" + root + ">")) || (end.endsWith("/>") && end.count('<') <= 2));
}

} // namespace

bool ZipArchive::verifyAll()
{
    if (!zip_)
        return false;
    int rc = unzGoToFirstFile(static_cast<unzFile>(zip_));
    while (rc == UNZ_OK) {
        // The size passed is one less than the zeroed buffer, so a name that fills it still ends
        // in a zero.
        char name[512] = {};
        if (unzGetCurrentFileInfo64(static_cast<unzFile>(zip_), nullptr, name, sizeof name - 1, nullptr, 0, nullptr,
                                    0) != UNZ_OK)
            return false;
        const QByteArray member(name);
        const bool xml = member.endsWith(".xml") || member.endsWith(".rels");
        ZipEntry entry(*this);
        if (!entry.openCurrent())
            return false;
        QByteArray chunk;
        QByteArray head;
        QByteArray tail;
        for (;;) {
            if (!entry.read(chunk))
                return false;
            if (chunk.isEmpty())
                break;
            if (xml) {
                if (head.size() < 512)
                    head += chunk.left(512 - head.size());
                // The old tail is joined on because the last chunk may be tiny: if it holds only
                // "st>", the "</s" before it came with the previous one.
                tail = QByteArray(tail + chunk).right(512);
            }
        }
        if (xml && !xmlClosesRoot(head, tail))
            return false;
        rc = unzGoToNextFile(static_cast<unzFile>(zip_));
    }
    // Only running out of members counts as success; another code means the directory could not be
    // followed.
    return rc == UNZ_END_OF_LIST_OF_FILE;
}

ZipEntry::ZipEntry(const ZipArchive& archive) : zip_(archive.handle())
{ }

ZipEntry::~ZipEntry()
{
    close();
}

bool ZipEntry::open(const QString& name)
{
    close();
    if (!zip_ || unzLocateFile(static_cast<unzFile>(zip_), name.toUtf8().constData(), 2) != UNZ_OK)
        return false;
    return openCurrent();
}

bool ZipEntry::openCurrent()
{
    // A member still open is closed first, and the counters start afresh, but a limit set earlier
    // stays in force.
    close();
    auto* zip = static_cast<unzFile>(zip_);
    unz_file_info64 info{};
    if (!zip || unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    open_ = true;
    size_ = static_cast<qint64>(info.uncompressed_size);
    done_ = 0;
    overLimit_ = false;
    return true;
}

// The end is reported once, as true with an empty chunk. The member is closed by then, so a
// further call returns false; callers must stop at the first empty chunk.
bool ZipEntry::read(QByteArray& out)
{
    out.resize(kChunk);
    if (!open_) {
        out.clear();
        return false;
    }
    const int got = unzReadCurrentFile(static_cast<unzFile>(zip_), out.data(), kChunk);
    if (got < 0) {
        out.clear();
        return false;
    }
    out.resize(got);
    done_ += got;
    // Checked after unpacking, so at most one chunk goes past the limit, and it is discarded. With
    // a limit of 100000, a first chunk of 65536 passes and a second full one, making 131072,
    // fails. Reaching the limit exactly is allowed.
    if (limit_ >= 0 && done_ > limit_) {
        overLimit_ = true;
        out.clear();
        close();
        return false;
    }
    if (got == 0) {
        open_ = false;
        // minizip compares the checksum on closing a fully read member, so this result decides
        // whether the data was sound.
        return unzCloseCurrentFile(static_cast<unzFile>(zip_)) == UNZ_OK;
    }
    return true;
}

// The result is ignored: a member left before its end has not been checked. The counters and
// overLimit() stay readable afterwards.
void ZipEntry::close()
{
    if (open_) {
        unzCloseCurrentFile(static_cast<unzFile>(zip_));
        open_ = false;
    }
}

} // namespace sollerin::sheets
