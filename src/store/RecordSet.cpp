/*
 * Stores each column's cells end to end in one string and finds a cell again from the end offsets
 * of its row and the row before.
 */
#include "store/RecordSet.h"

namespace sollerin::store {

RecordSet::RecordSet(QStringList columnNames) : names_(std::move(columnNames)), columns_(names_.size())
{ }

// With cells "ab", "" and "cde", data is "abcde" and ends is 2, 2, 5: row 2 starts at 2 and is 3
// long. The view points into the column, so a later appendCell can invalidate it.
std::string_view RecordSet::utf8(int row, int column) const
{
    if (row < 0 || row >= rows_ || column < 0 || column >= columnCount())
        return {};
    const Column& c = columns_[std::size_t(column)];
    const std::uint32_t begin = row == 0 ? 0 : c.ends[std::size_t(row) - 1];
    return std::string_view(c.data).substr(begin, c.ends[std::size_t(row)] - begin);
}

QString RecordSet::text(int row, int column) const
{
    const std::string_view v = utf8(row, column);
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

void RecordSet::reserve(int rows)
{
    // Only the offsets are reserved; the length of the text is not known here.
    for (Column& c : columns_)
        c.ends.reserve(std::size_t(rows));
}

// The column is not checked. Each row needs one cell in every column before finishRow, or the
// offsets no longer line up with the rows; offsets are 32 bits, which bounds a column's text.
void RecordSet::appendCell(int column, std::string_view utf8)
{
    Column& c = columns_[std::size_t(column)];
    c.data.append(utf8);
    c.ends.push_back(std::uint32_t(c.data.size()));
}

std::size_t RecordSet::memoryBytes() const
{
    std::size_t total = 0;
    for (const Column& c : columns_)
        total += c.data.capacity() + c.ends.capacity() * sizeof(std::uint32_t);
    return total;
}

} // namespace sollerin::store
