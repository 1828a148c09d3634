#pragma once
// Clicks on the grids: an inbox row becomes the recipient, a double-clicked
// mailbox row fills the entry panel, a per-user summary row becomes the user
// filter. The panel hands the first two on by its signals.

namespace Ui {
class MailboxPanel;
}
namespace sollerin::app {
struct AppContext;
}
namespace sollerin::widgets {
class GridView;
}

namespace sollerin::views {

class MailboxPanel;

class RowActions {
public:
    RowActions(MailboxPanel& panel, Ui::MailboxPanel& ui, app::AppContext& ctx);

    void fgClick();
    void mailboxDoubleClick(widgets::GridView* grid);
    void fg5DoubleClick();

private:
    MailboxPanel& panel_;
    Ui::MailboxPanel& ui_;
    app::AppContext& ctx_;
};

} // namespace sollerin::views
