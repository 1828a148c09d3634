#pragma once
// Clicks on the grids: an inbox row becomes the recipient, a double-clicked
// mailbox row fills the entry panel, a per-user summary row becomes the user
// filter.

namespace sollerin::app {
class MainWindow;
}
namespace sollerin::widgets {
class GridView;
}

namespace sollerin::views {

class RowActions {
public:
    explicit RowActions(app::MainWindow& window);

    void fgClick();
    void mailboxDoubleClick(widgets::GridView* grid);
    void fg5DoubleClick();

private:
    app::MainWindow& w_;
};

} // namespace sollerin::views
