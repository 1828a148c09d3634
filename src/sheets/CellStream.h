#pragma once
// The frames in which the sheet-reader process (sollerin-sheet-reader) hands
// the cells of a workbook to the program through a pipe. A frame is one kind
// byte, a 32-bit little-endian payload length and the payload:
//   'N'  rows of the sheet: u32; comes first
//   'C'  a cell: u32 row, u32 column (both 0-based), then its text in UTF-8;
//        by row, then column, ascending
//   'E'  the workbook cannot be read: the description in UTF-8; comes last
//   'D'  the sheet was read to its end; comes last

#include <QByteArray>

namespace sollerin::sheets::cellstream {

enum class Kind : char {
    Rows = 'N',
    Cell = 'C',
    Failed = 'E',
    Done = 'D',
};

// No frame is longer: a cell holds at most 65535 characters.
constexpr quint32 kMaxPayload = 1u << 20;

inline QByteArray u32(quint32 v)
{
    const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
    return QByteArray(b, 4);
}

inline quint32 readU32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24);
}

inline QByteArray frame(Kind kind, const QByteArray& payload = {})
{
    QByteArray out;
    out.reserve(5 + payload.size());
    out.append(char(kind));
    out.append(u32(quint32(payload.size())));
    out.append(payload);
    return out;
}

struct Frame {
    Kind kind = Kind::Done;
    QByteArray payload;
};

enum class Taken {
    Frame, // `out` holds the next frame; `pos` moved past it
    NeedMore, // the frame at `pos` is not complete yet
    Bad, // the bytes at `pos` are no frame
};

// Takes the frame that starts at `pos` in `buffer`.
inline Taken take(const QByteArray& buffer, qsizetype& pos, Frame& out)
{
    if (buffer.size() - pos < 5)
        return Taken::NeedMore;
    const char kind = buffer[pos];
    if (kind != char(Kind::Rows) && kind != char(Kind::Cell) && kind != char(Kind::Failed) && kind != char(Kind::Done))
        return Taken::Bad;
    const quint32 length = readU32(buffer.constData() + pos + 1);
    if (length > kMaxPayload)
        return Taken::Bad;
    if (buffer.size() - pos - 5 < qsizetype(length))
        return Taken::NeedMore;
    out.kind = Kind(kind);
    out.payload = buffer.mid(pos + 5, length);
    pos += 5 + length;
    return Taken::Frame;
}

} // namespace sollerin::sheets::cellstream
