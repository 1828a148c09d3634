#pragma once
// Clicks on the grids: an inbox row becomes the recipient, a double-clicked
// mailbox row fills the entry panel, a per-user summary row becomes the user
// filter. The panel hands the first two on by its signals. A right click
// offers the row's actions in a menu: details, recipient, set aside or
// restore, and the actions the window adds (the exports).

#include <QList>
#include <QPoint>

class QAction;

namespace Ui {
class MailboxPanel;
}
namespace sollerin::context {
struct AppContext;
}
namespace sollerin::widgets {
class GridView;
}

namespace sollerin::views {

class MailboxPanel;

class RowActions {
public:
    RowActions(MailboxPanel& panel, Ui::MailboxPanel& ui, context::AppContext& ctx);

    void fgClick();
    void mailboxDoubleClick(widgets::GridView* grid);
    void fg5DoubleClick();

    // Shown below the row actions of every grid's menu.
    void addMenuActions(const QList<QAction*>& actions) { extra_ += actions; }

private:
    // The row under `at` becomes the current one, and its menu pops up.
    void showRowMenu(widgets::GridView* grid, QPoint at);

    MailboxPanel& panel_;
    Ui::MailboxPanel& ui_;
    context::AppContext& ctx_;
    QList<QAction*> extra_;
};

} // namespace sollerin::views
