/*
 * Serves a Qt table view from a grid whose own numbering counts the title row as row 0, so a model
 * row is always one less than a program row. Cell text comes from dense_ when the grid is unbound;
 * a bound grid looks in overrides_ first and then in the shared record set, through shown_ once
 * rows were removed. Both the program's text() and the view's data() end in dataCell(). Changes of
 * shape are wrapped in Qt's begin and end calls, and bulk_ holds back the per-call ones while an
 * outer reset is open.
 */
#include "widgets/GridModel.h"

#include <algorithm>

#include <QBrush>
#include <QPalette>
#include <QGuiApplication>

namespace sollerin::widgets {

GridModel::GridModel(QObject* parent) : QAbstractTableModel(parent)
{ }

namespace {
const Qt::Alignment kCellAlignment = Qt::AlignLeft | Qt::AlignVCenter;
const Qt::Alignment kTitleAlignment = Qt::AlignCenter;
} // namespace

// Reads the old shape from rows_ and cols_, so callers must run it before they store the new
// counts.
void GridModel::relayoutDense(int newRows, int newCols)
{
    const int oldData = std::max(rows_ - 1, 0);
    const int newData = std::max(newRows - 1, 0);
    // With the width unchanged each cell keeps its row-major index, so growing or cutting the tail
    // is enough.
    if (newCols == cols_) {
        dense_.resize(std::size_t(newData) * std::size_t(newCols));
        return;
    }
    // A new width moves every cell after the first row: going from 3 to 5 columns, data row 1,
    // column 1 moves from index 1*3+1 = 4 to 1*5+1 = 6. Cells outside the common area are dropped,
    // new ones are empty.
    std::deque<QString> next(std::size_t(newData) * std::size_t(newCols));
    const int keepRows = std::min(oldData, newData);
    const int keepCols = std::min(cols_, newCols);
    for (int r = 0; r < keepRows; ++r)
        for (int c = 0; c < keepCols; ++c)
            next[std::size_t(r) * newCols + c] = std::move(dense_[std::size_t(r) * cols_ + c]);
    dense_ = std::move(next);
}

void GridModel::setRows(int rows)
{
    rows = std::max(rows, 0);
    if (rows == rows_)
        return;
    // Inside a bulk update the reset is already open, and Qt's resets must not be nested.
    if (bulk_ == 0)
        beginResetModel();
    if (!bound_)
        relayoutDense(rows, cols_);
    rows_ = rows;
    if (bulk_ == 0)
        endResetModel();
}

void GridModel::setCols(int cols)
{
    cols = std::max(cols, 0);
    if (cols == cols_)
        return;
    if (bulk_ == 0)
        beginResetModel();
    if (!bound_)
        relayoutDense(rows_, cols);
    cols_ = cols;
    // Titles and alignments have one entry per column; columns that stay keep theirs, new ones get
    // an empty title and the default alignment.
    titles_.resize(cols);
    colAlign_.resize(std::size_t(cols), kCellAlignment);
    titleAlign_.resize(std::size_t(cols), kTitleAlignment);
    if (bulk_ == 0)
        endResetModel();
}

QString GridModel::dataCell(int row, int col) const
{
    if (bound_) {
        // Row and column packed into one key: row 2, column 3 gives 2*65536+3 = 131075. Keys are
        // distinct as long as columns stay below 65536.
        const qint64 key = qint64(row) * 65536 + col;
        auto it = overrides_.constFind(key);
        if (it != overrides_.constEnd())
            return *it;
        // Without removals, row n shows record n-1. After row 2 of five is removed, shown_ is {0,
        // 2, 3, 4}, so row 2 reads shown_[1], record 2. Column 0 has no field behind it, hence col
        // - 1 below.
        const int source = shown_.empty() ? row - 1 : shown_[std::size_t(row - 1)];
        if (col >= 1 && source < bound_->rowCount())
            return bound_->text(source, col - 1);
        return {};
    }
    return dense_[std::size_t(row - 1) * std::size_t(cols_) + std::size_t(col)];
}

QString GridModel::text(int row, int col) const
{
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_)
        return {};
    if (row == 0)
        return titles_.value(col);
    QString text = dataCell(row, col);
    // The serial number is made on reading and never stored, so it follows the row when others are
    // removed. Writing an empty text to the cell brings the number back.
    if (col == 0 && autoNumber_ && text.isEmpty())
        return QString::number(row);
    return text;
}

void GridModel::notifyCell(int row, int col)
{
    if (bulk_ > 0)
        return;
    if (row == 0) {
        Q_EMIT headerDataChanged(Qt::Horizontal, col, col);
    } else {
        const QModelIndex i = index(row - 1, col);
        Q_EMIT dataChanged(i, i, {Qt::DisplayRole});
    }
}

// The bound records are const and may be shared, so writes on a bound grid go to overrides_, which
// dataCell() consults first. Positions outside the grid are ignored.
void GridModel::setText(int row, int col, const QString& text)
{
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_)
        return;
    if (row == 0)
        titles_[col] = text;
    else if (bound_)
        overrides_.insert(qint64(row) * 65536 + col, text);
    else
        dense_[std::size_t(row - 1) * std::size_t(cols_) + std::size_t(col)] = text;
    notifyCell(row, col);
}

// Three fields and ten records give 4 columns and 11 rows, counting the serial column and the
// title row. A null pointer leaves one column and the title row. Earlier texts, removals and
// alignments are all discarded.
void GridModel::bind(std::shared_ptr<const store::RecordSet> records)
{
    beginResetModel();
    overrides_.clear();
    shown_.clear();
    dense_.clear();
    dense_.shrink_to_fit();
    bound_ = std::move(records);
    const int fields = bound_ ? bound_->columnCount() : 0;
    cols_ = fields + 1;
    rows_ = (bound_ ? bound_->rowCount() : 0) + 1;
    // The empty first title belongs to the serial column and puts the field names at index 1
    // onwards.
    titles_ = QStringList(QString());
    if (bound_)
        titles_ << bound_->columnNames();
    colAlign_.assign(std::size_t(cols_), kCellAlignment);
    titleAlign_.assign(std::size_t(cols_), kTitleAlignment);
    endResetModel();
}

// Blanks the texts and titles but keeps the row and column counts and the alignments. The grid is
// unbound afterwards, so dense_ is built anew for the current shape.
void GridModel::clear()
{
    beginResetModel();
    bound_.reset();
    shown_.clear();
    overrides_.clear();
    dense_.assign(std::size_t(std::max(rows_ - 1, 0)) * std::size_t(cols_), QString());
    titles_ = QStringList();
    titles_.resize(cols_);
    endResetModel();
}

void GridModel::appendRow()
{
    // The new row's model index equals the present number of data rows, rows_ - 1, so this must
    // run before rows_ grows.
    if (bulk_ == 0)
        beginInsertRows({}, rows_ - 1, rows_ - 1);
    if (!bound_)
        dense_.resize(dense_.size() + std::size_t(cols_));
    ++rows_;
    if (bulk_ == 0)
        endInsertRows();
}

// Compares what text() returns, so written cells and automatic serial numbers are found too. The
// title row is skipped; the result is in program numbering, or -1.
int GridModel::findRow(const QString& wanted, int col) const
{
    if (col < 0 || col >= cols_)
        return -1;
    for (int r = 1; r < rows_; ++r) {
        if (text(r, col).compare(wanted, Qt::CaseInsensitive) == 0)
            return r;
    }
    return -1;
}

bool GridModel::removeDataRows(std::vector<int> rows)
{
    if (!bound_ || bulk_ > 0 || rows_ > bound_->rowCount() + 1)
        return false; // only a bound grid without added rows
    // Sorting brings duplicates together for unique() and lets the loop below recognise
    // neighbouring rows as one run.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [this](int r) { return r < 1 || r >= rows_; }), rows.end());
    if (rows.empty())
        return true;
    // The row map is made only at the first partial removal. When every row goes, none is left to
    // look up, so it stays empty.
    if (shown_.empty() && rows.size() < std::size_t(rows_ - 1)) {
        shown_.resize(std::size_t(rows_ - 1));
        for (std::size_t i = 0; i < shown_.size(); ++i)
            shown_[i] = int(i);
    }
    // Back to front, one contiguous run at a time, so the view moves only what it must.
    std::size_t end = rows.size();
    // For rows {2, 3, 6}, row 6 goes first as model row 5, then 2 to 3 as model rows 1 to 2.
    // Starting at the end keeps the numbers still waiting valid.
    while (end > 0) {
        std::size_t begin = end - 1;
        while (begin > 0 && rows[begin - 1] == rows[begin] - 1)
            --begin;
        const int first = rows[begin];
        const int last = rows[end - 1];
        beginRemoveRows({}, first - 1, last - 1);
        if (!shown_.empty())
            shown_.erase(shown_.begin() + (first - 1), shown_.begin() + last);
        rows_ -= last - first + 1;
        if (rows_ <= 1)
            shown_.clear();
        endRemoveRows();
        end = begin;
    }
    if (!overrides_.isEmpty()) {
        // Cells written on data rows belong to rows that moved; keep the title row only.
        QHash<qint64, QString> kept;
        for (auto it = overrides_.cbegin(); it != overrides_.cend(); ++it)
            if (it.key() < 65536)
                kept.insert(it.key(), it.value());
        overrides_ = std::move(kept);
    }
    return true;
}

void GridModel::setAutoNumber(bool on)
{
    autoNumber_ = on;
    if (rows_ > 1 && cols_ > 0 && bulk_ == 0)
        Q_EMIT dataChanged(index(0, 0), index(rows_ - 2, 0), {Qt::DisplayRole});
}

// bind() puts alignments back to the defaults, so a column's own alignment has to be set after
// binding, and after the column exists.
void GridModel::setColumnAlignment(int col, Qt::Alignment alignment)
{
    if (col >= 0 && col < cols_)
        colAlign_[std::size_t(col)] = alignment;
}

void GridModel::setTitleAlignment(int col, Qt::Alignment alignment)
{
    if (col >= 0 && col < cols_)
        titleAlign_[std::size_t(col)] = alignment;
}

// Calls may nest: only the first opens the reset and only the matching last end closes it. An end
// without a begin does nothing.
void GridModel::beginBulkUpdate()
{
    if (bulk_++ == 0)
        beginResetModel();
}

void GridModel::endBulkUpdate()
{
    if (bulk_ > 0 && --bulk_ == 0)
        endResetModel();
}

int GridModel::rowCount(const QModelIndex& parent) const
{
    // A table has no children, so a valid parent gets 0 rows; the title row is left to the header.
    return parent.isValid() ? 0 : std::max(rows_ - 1, 0);
}

int GridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : cols_;
}

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int col = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        return text(index.row() + 1, col);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(colAlign_[std::size_t(col)]);
    case Qt::BackgroundRole:
        if (col == 0)
            return QGuiApplication::palette().brush(QPalette::AlternateBase);
        return {};
    case Qt::ForegroundRole:
        if (col == 0)
            return QGuiApplication::palette().brush(QPalette::PlaceholderText);
        return {};
    default:
        return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        if (role == Qt::DisplayRole)
            return section + 1;
        return {};
    }
    if (section < 0 || section >= cols_)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return titles_.value(section);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(titleAlign_[std::size_t(section)]);
    return {};
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace sollerin::widgets
