#pragma once
// The five grids of the main window: layouts, the full and filtered loads,
// the rule that picks one, the filter buttons and the counters. Date fields,
// row actions and exports have their own classes.

#include "views/MailboxQueries.h"
#include "core/Result.h"

#include <QString>

#include <memory>

class QLineEdit;

namespace sollerin::app {
class MainWindow;
}
namespace sollerin::widgets {
class GridView;
}

namespace sollerin::views {

// Columns of the mailbox grids (column 0 numbers the rows).
inline constexpr int kAddressColumn = 1;
inline constexpr int kRemoveItemColumn = 4;

class DateFields;
class RowActions;
class Exports;
struct Statement;

// The "Error" box with a failure's description.
void showErrorBox(app::MainWindow& window, const Error& error);

class MailboxViews {
public:
    explicit MailboxViews(app::MainWindow& window);
    ~MailboxViews();

    // "Admin" in the user filter: everything; otherwise the filtered load.
    void reloadGrids();
    void loadAllGrids();
    void loadFilteredGrids(const MailboxFilter& filter);
    // The list panel's filter boxes: the one place they are read.
    MailboxFilter filter() const;

    void showCounters();
    void loadDateRange();
    void refreshLists();

    // Rewrites the field with the date when the text is one; else reports it.
    bool checkDateField(const QString& text, QLineEdit* field);

    // The spreadsheet and text exports of the inbox.
    Exports& exports() { return *exports_; }

    // Layout routines, run right after a grid is bound.
    void layoutInbox();
    void layoutSent();
    void layoutRemoved();
    void layoutCountrySummary();
    void layoutUserSummary();

private:
    // Binds the grid to the statement's rows; the first failure of a reload is reported.
    void loadGrid(widgets::GridView* grid, const Statement& statement, void (MailboxViews::*layout)(), bool& reported);

    app::MainWindow& w_;
    std::unique_ptr<DateFields> dates_;
    std::unique_ptr<RowActions> rows_;
    std::unique_ptr<Exports> exports_;
};

} // namespace sollerin::views
