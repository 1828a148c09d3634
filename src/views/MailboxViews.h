#pragma once
// The five grids of the main window, their filters, the counters and the exports.

namespace sollerin::app {
class MainWindow;
}

namespace sollerin::views {

class MailboxViews {
public:
    explicit MailboxViews(app::MainWindow& window);

    void ReloadGrids();
    void userLogs();
    void cmdLoadAction();
    void cmdRefreshAction();

private:
    app::MainWindow& w_;
};

} // namespace sollerin::views
