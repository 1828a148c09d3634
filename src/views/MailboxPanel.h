#pragma once
// The mailbox panel: the filter boxes, the date range and the five grids,
// with their layouts, the full and filtered loads, the rule that picks one,
// and the counters. Date fields, row actions and exports have their own
// classes. The filter is read here only and handed on by filterChanged.

#include "core/Result.h"
#include "store/Lookups.h"
#include "store/MailboxQueries.h"
#include "views/GridLoader.h"

#include <QGroupBox>
#include <QList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QLineEdit;
class QTabWidget;

namespace Ui {
class MailboxPanel;
}
namespace sollerin::context {
struct AppContext;
}
namespace sollerin::widgets {
class GridView;
class LookupBoxes;
} // namespace sollerin::widgets

namespace sollerin::views {

// Columns of the mailbox grids (column 0 numbers the rows).
inline constexpr int kAddressColumn = 1;
inline constexpr int kRemoveItemColumn = 4;
// The mailbox grids' first and last name, after the status.
inline constexpr int kFirstNameColumn = 6;
inline constexpr const char* kFirstNameTitle = "First Name";

class DateFields;
class RowActions;
class Exports;

class MailboxPanel : public QGroupBox {
    Q_OBJECT
public:
    MailboxPanel(context::AppContext& ctx, QWidget* parent = nullptr);
    ~MailboxPanel() override;

    // "Admin" in the user filter: everything; otherwise the filtered load.
    void reloadGrids();
    void loadAllGrids();
    void loadFilteredGrids(const store::MailboxFilter& filter);
    // As reloadGrids, with the rows read on a thread of their own: the window
    // goes on meanwhile; `shown` runs once the grids show them, or once a
    // later load has replaced this one.
    void reloadGridsInBackground(std::function<void()> shown);
    void loadGrids(store::GridLoad load);
    // The filter boxes: the one place they are read.
    store::MailboxFilter filter() const;
    // The boxes and the date range as a bulk run selects its addresses by
    // them; none when a date of the range is no date (it has been reported).
    std::optional<store::GridFilter> runSelection() const;
    void setFilterUser(const QString& user);
    // The category, country and city boxes (the user box has its own setter).
    void setFilterPlaces(const store::MailboxFilter& boxes);
    // A user other than "Admin" keeps the user box as the login set it.
    void lockUserBox();

    void showCounters();
    // The same, counted on the loader's thread; `shown` follows once they show.
    void showCountersInBackground(std::function<void()> shown);
    void loadDateRange();
    void clearDateRange();
    void refreshLists();

    // Rewrites the field with the date when the text is one; else reports it.
    bool checkDateField(const QString& text, QLineEdit* field);

    // The choices of the filter boxes.
    void showLookup(store::Lookup which, const QStringList& values);

    // The inbox grid: rows with the title row, a row's address, the address of
    // the current row (none when the title row is current), dropping rows.
    int inboxRows() const;
    QString inboxAddress(int row) const;
    std::optional<QString> currentInboxAddress() const;
    bool removeInboxRows(std::vector<int> rows);

    // Points the grid of that mailbox at the typed address.
    void pointAt(store::Mailbox box, const QString& typed);

    // The filter boxes and the date range, in a frame of their own that the
    // window places beside the lists.
    QWidget* filterFrame() const;
    // The tabs of the mailboxes (Inbox, Sent Items, ...).
    QTabWidget* mailboxTabs() const;

    // The spreadsheet and text exports of the inbox.
    Exports& exports() { return *exports_; }

    // Refresh and the date range's OK, for the window's menus.
    QList<QAction*> listActions() const { return listActions_; }
    // Actions of the window shown in every grid's right-click menu, below the row's own.
    void addGridMenuActions(const QList<QAction*>& actions);

    // Layout routines, run right after a grid is bound.
    void layoutInbox();
    void layoutSent();
    void layoutRemoved();
    void layoutCountrySummary();
    void layoutUserSummary();

Q_SIGNALS:
    void filterChanged(const store::MailboxFilter& filter);
    void lookupWanted(store::Lookup which);
    // The counter lines below the grids and beside the contact panel.
    void countersShown(const store::CounterLines& lines);
    // The sender profile and the status of the day follow the user box again.
    void profileWanted();
    // The date range was loaded: the entry panel starts a new address.
    void rangeLoaded();
    // An inbox row was clicked: its address becomes the recipient.
    void inboxAddressPicked(const QString& address);
    void rowOpened(const store::OpenedRow& row);
    // The row opened last is to be set aside (false: restored), as its Remove box would.
    void asideWanted(bool aside);

private:
    // A grid, the statement behind it and the layout run once it is bound.
    struct GridTarget {
        widgets::GridView* grid;
        store::Statement statement;
        void (MailboxPanel::*layout)();
    };
    std::vector<GridTarget> allTargets() const;
    // The boxes with the date range; none when a date field holds no valid date (it has been reported).
    std::optional<store::GridFilter> withDates(const store::MailboxFilter& boxes) const;
    // None when a date field holds no valid date (it has been reported).
    std::optional<std::vector<GridTarget>> filteredTargets(const store::MailboxFilter& boxes) const;
    void loadNow(const std::vector<GridTarget>& targets);
    // Rows read in the background, bound one grid per turn of the event loop.
    struct PendingBind {
        std::vector<GridTarget> targets;
        std::vector<GridRecords> results;
        std::function<void()> shown;
        quint64 turn = 0; // bindTurn_ when the rows came
        std::size_t next = 0;
        bool reported = false;
    };
    void bindInTurn(const std::shared_ptr<PendingBind>& pending);
    // Binds the grid to the rows; the first failure of a reload is reported.
    void bindGrid(const GridTarget& target, const GridRecords& records, bool& reported);
    void showError(const Error& error);
    void leaveUserBox();
    // While the user box reads "Admin", the other filters say they are ignored.
    void showIgnoredFilters();

    context::AppContext& ctx_;
    std::unique_ptr<Ui::MailboxPanel> ui_;
    std::unique_ptr<DateFields> dates_;
    std::unique_ptr<RowActions> rows_;
    std::unique_ptr<Exports> exports_;
    std::unique_ptr<widgets::LookupBoxes> lookups_;
    std::unique_ptr<GridLoader> loader_;
    quint64 bindTurn_ = 0; // counts the loads on the window's thread
    QList<QAction*> listActions_;
};

} // namespace sollerin::views
