#pragma once
// The list view used for every grid of the program, with the operations the
// windows rely on: row and column counts that include the title row (row 0)
// and the serial column (column 0), cell text by (row, column), column widths
// in pixels, binding a record set, finding a row, and click and double-click
// of a row.

#include "widgets/GridModel.h"

#include <QTableView>

namespace sollerin::widgets {

class GridView : public QTableView {
    Q_OBJECT
public:
    explicit GridView(QWidget* parent = nullptr);

    GridModel* grid() const { return model_; }

    int rows() const { return model_->rows(); }
    void setRows(int rows) { model_->setRows(rows); }
    int cols() const { return model_->cols(); }
    void setCols(int cols);

    // Current row in the program's numbering; 0 when no data row is selected.
    int row() const;
    void setRow(int row);
    void setTopRow(int row);
    int topRow() const;

    QString text(int row, int col) const { return model_->text(row, col); }
    void setText(int row, int col, const QString& text) { model_->setText(row, col, text); }

    // Makes the column `pixels` wide, or as wide as its title when that is wider.
    void fitColumnWidth(int col, int pixels);
    void setColumnAlignment(int col, Qt::Alignment alignment) { model_->setColumnAlignment(col, alignment); }
    void setTitleAlignment(int col, Qt::Alignment alignment) { model_->setTitleAlignment(col, alignment); }

    void bind(std::shared_ptr<const store::RecordSet> records);
    void clear() { model_->clear(); }
    void appendRow() { model_->appendRow(); }
    int findRow(const QString& text, int col) const { return model_->findRow(text, col); }

Q_SIGNALS:
    void rowClicked();
    void rowDoubleClicked();

private:
    GridModel* model_;
};

} // namespace sollerin::widgets
