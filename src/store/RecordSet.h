#pragma once
// A read-only result of a query, kept column by column as UTF-8 so that a
// million rows fit in a few tens of megabytes. Nulls read as empty text.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sollerin::store {

class RecordSet {
public:
    explicit RecordSet(QStringList columnNames = {});

    int columnCount() const { return int(names_.size()); }
    int rowCount() const { return rows_; }
    const QStringList& columnNames() const { return names_; }

    QString text(int row, int column) const;
    std::string_view utf8(int row, int column) const;

    // Building, used by the database backends.
    void reserve(int rows);
    void appendCell(int column, std::string_view utf8);
    void finishRow() { ++rows_; }

    std::size_t memoryBytes() const;

private:
    QStringList names_;
    struct Column {
        std::string data;
        std::vector<std::uint32_t> ends; // end offset of each row's text
    };
    std::vector<Column> columns_;
    int rows_ = 0;
};

} // namespace sollerin::store
