#include "widgets/GridView.h"

#include <QHeaderView>

namespace sollerin::widgets {

GridView::GridView(QWidget* parent) : QTableView(parent), model_(new GridModel(this))
{
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    // Tab leaves the grid for the next control; the arrow keys move inside it.
    setTabKeyNavigation(false);
    verticalHeader()->setVisible(false);
    // Fixed row heights keep a million rows cheap to lay out and scroll.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    connect(this, &QTableView::clicked, this, [this] { Q_EMIT rowClicked(); });
    connect(this, &QTableView::doubleClicked, this, [this] { Q_EMIT rowDoubleClicked(); });
}

void GridView::setCols(int cols)
{
    model_->setCols(cols);
}

int GridView::row() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() + 1 : 0;
}

void GridView::setRow(int row)
{
    if (row <= 0 || row >= rows()) {
        setCurrentIndex(QModelIndex());
        clearSelection();
        return;
    }
    // Current and selected in one step: each change of either makes the view
    // work out what to repaint, and a run sets the row before every message.
    const QModelIndex i = model_->index(row - 1, cols() > 1 ? 1 : 0);
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void GridView::setTopRow(int row)
{
    if (row < 1 || row >= rows())
        return;
    scrollTo(model_->index(row - 1, 0), QAbstractItemView::PositionAtTop);
}

int GridView::topRow() const
{
    const int r = rowAt(0);
    return r < 0 ? 0 : r + 1;
}

void GridView::fitColumnWidth(int col, int pixels)
{
    const int title = horizontalHeader()->fontMetrics().horizontalAdvance(text(0, col)) + 18;
    setColumnWidth(col, std::max({pixels, title, 8}));
}

void GridView::bind(std::shared_ptr<const store::RecordSet> records)
{
    model_->bind(std::move(records));
}

} // namespace sollerin::widgets
