#pragma once
// The list view used for every grid of the program, with the operations the
// windows rely on: row and column counts that include the title row and the
// serial column, cell text by (row, column), binding a record set, finding a
// row, and click and double-click of a row.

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
    int fixedRows() const { return 1; }

    // Current row in the program's numbering; 0 when no data row is selected.
    int row() const;
    void setRow(int row);
    void setTopRow(int row);
    int topRow() const;

    QString textMatrix(int row, int col) const { return model_->textMatrix(row, col); }
    void setTextMatrix(int row, int col, const QString& text) { model_->setTextMatrix(row, col, text); }

    void setColWidth(int col, int twips);
    void setColAlignment(int col, int code) { model_->setColAlignment(col, code); }
    void setFixedAlignment(int col, int code) { model_->setFixedAlignment(col, code); }

    void bind(std::shared_ptr<const store::RecordSet> records);
    void clear() { model_->clear(); }
    void addItem() { model_->addItem(); }
    int findRow(const QString& text, int col) const { return model_->findRow(text, col); }
    bool mergeRow(int) const { return false; }

Q_SIGNALS:
    void rowClicked();
    void rowDoubleClicked();

private:
    GridModel* model_;
};

} // namespace sollerin::widgets
