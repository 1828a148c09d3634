#pragma once
// Reading the grids of a main window in tests.

#include "widgets/GridView.h"

#include <QStringList>

namespace sollerin::test {

// Column 1 of every data row, in grid order.
inline QStringList column(const widgets::GridView* grid, int col = 1)
{
    QStringList out;
    for (int r = 1; r < grid->rows(); ++r)
        out << grid->text(r, col);
    return out;
}

inline QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace sollerin::test

#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
