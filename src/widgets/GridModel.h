#pragma once
// The table behind every list view. Row 0 of the program's numbering is the
// title row (shown as the header); column 0 is the fixed serial column. A
// bound record set is shown without copying; cells written afterwards are
// kept beside it.

#include "store/RecordSet.h"

#include <QAbstractTableModel>
#include <QHash>

#include <deque>
#include <memory>
#include <vector>

namespace sollerin::widgets {

class GridModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridModel(QObject* parent = nullptr);

    // The program's view: rows include the title row.
    int rows() const { return rows_; }
    void setRows(int rows);
    int cols() const { return cols_; }
    void setCols(int cols);

    // Cell text by (row, column); row 0 holds the column titles.
    QString text(int row, int col) const;
    void setText(int row, int col, const QString& text);

    void bind(std::shared_ptr<const store::RecordSet> records);
    const store::RecordSet* boundRecords() const { return bound_.get(); }
    void clear();
    // One empty row more at the end.
    void appendRow();
    int findRow(const QString& text, int col) const;
    // Takes data rows (program numbering, any order) out of a bound grid
    // without querying again; the rows below move up and the serial column
    // follows. Cells written on data rows are dropped. False when the grid is
    // not a bound one (nothing changes then).
    bool removeDataRows(std::vector<int> rows);

    // Column 0 shows the row number wherever nothing else was written there.
    void setAutoNumber(bool on);
    // How the cells of a column, and its title, are aligned (cells: left,
    // titles: centred, until set).
    void setColumnAlignment(int col, Qt::Alignment alignment);
    void setTitleAlignment(int col, Qt::Alignment alignment);

    // While a bulk update runs, no per-cell signals are sent; the view is reset once at the end.
    void beginBulkUpdate();
    void endBulkUpdate();

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QString dataCell(int row, int col) const; // row >= 1
    void relayoutDense(int newRows, int newCols);
    void notifyCell(int row, int col);

    std::shared_ptr<const store::RecordSet> bound_;
    std::deque<int> shown_; // bound row of each data row once rows were removed; empty: all, in order
    QHash<qint64, QString> overrides_; // cells written on a bound grid
    // Cells of an unbound grid, row-major, data rows only. Kept in blocks: a
    // grid growing a row at a time to a million rows never moves its cells.
    std::deque<QString> dense_;
    QStringList titles_;
    std::vector<Qt::Alignment> colAlign_;
    std::vector<Qt::Alignment> titleAlign_;
    int rows_ = 1;
    int cols_ = 0;
    bool autoNumber_ = false;
    int bulk_ = 0;
};

} // namespace sollerin::widgets
