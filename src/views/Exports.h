#pragma once
// The inbox handed to the outside: a spreadsheet opened with the desktop's
// program, or a text file of addresses, one a line.

#include <QString>

namespace sollerin::app {
class MainWindow;
}
namespace sollerin::widgets {
class GridView;
}

namespace sollerin::views {

class Exports {
public:
    explicit Exports(app::MainWindow& window);

    void cmdXLSClick();
    void cmdTXTClick();

    // Walks grid rows 0 to theRows - 1 and writes the texts of the 1-based
    // column theCols into a new workbook: the first text bold and centred in
    // A1, the others below it. Returns the workbook's path, empty on failure.
    QString Grid_To_ExcelMerge(widgets::GridView* grid, int theRows, int theCols, const QString& workSheetName);

private:
    app::MainWindow& w_;
};

} // namespace sollerin::views
