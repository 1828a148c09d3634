/*
 * Fills the five grids of the main window and writes the counter lines to their labels. Button
 * clicks and reloads read the filter boxes afresh, pick the full or the filtered statements, and
 * pass each one through loadGrid, which binds the rows and then lays the grid out again. A reload
 * runs all five loads even when one fails, but opens a single error box.
 */
#include "views/MailboxViews.h"

#include "store/Accounts.h"
#include "app/MainWindow.h"
#include "widgets/GridView.h"
#include "ui_frmBrimtack.h"
#include "views/DateFields.h"
#include "views/Exports.h"
#include "views/MailboxQueries.h"
#include "views/RowActions.h"

namespace sollerin::views {

namespace {

// Titles and widths run in parallel, one entry per column. An initializer_list does not own its
// elements, so a Layout built from braces is good only for the call it is passed to and must not
// be stored.
struct Layout {
    std::initializer_list<const char*> titles;
    std::initializer_list<int> widths;
};

// The titles alone set the column count, so a layout needs one for the number column plus one for
// each selected column. The mailbox statements select five columns, hence six titles; both
// summaries select four, hence five.
void applyLayout(widgets::GridView* grid, const Layout& layout)
{
    grid->setCols(int(layout.titles.size()));
    int col = 0;
    for (const char* title : layout.titles)
        grid->setTextMatrix(0, col++, QString::fromUtf8(title));
    col = 0;
    for (int width : layout.widths)
        grid->setColWidth(col++, width);
    for (col = 0; col < grid->cols(); ++col)
        grid->setFixedAlignment(col, widgets::GridModel::kAlignCentreCentre);
    grid->setColAlignment(0, widgets::GridModel::kAlignRightCentre);
    grid->grid()->setAutoNumber(true);
}

// One width for each of the six mailbox titles; a column added to the three mailbox layouts needs
// its width here.
const std::initializer_list<int> kMailboxWidths = {400, 4000, 2000, 1000, 200, 700};

} // namespace

void showErrorBox(app::MainWindow& window, const Error& error)
{
    window.ctx().dialogs.message(&window, error.message, QStringLiteral("Error"), widgets::Dialogs::Icon::Critical);
}

// The window is the context object of both connections, so Qt drops them when the window goes, not
// when this object does. The lambdas hold this, so the object has to live for as long as the
// buttons can be clicked. The layout calls give the grids their titles before anything is loaded.
MailboxViews::MailboxViews(app::MainWindow& window)
    : w_(window), dates_(std::make_unique<DateFields>(window, *this)), rows_(std::make_unique<RowActions>(window)),
      exports_(std::make_unique<Exports>(window))
{
    auto& ui = w_.ui();
    QObject::connect(ui.cmdLoad, &QPushButton::clicked, &w_, [this] { loadDateRange(); });
    QObject::connect(ui.cmdRefresh, &QPushButton::clicked, &w_, [this] { refreshLists(); });
    layoutInbox();
    layoutSent();
    layoutRemoved();
    layoutCountrySummary();
    layoutUserSummary();
}

// Defined here, where DateFields, RowActions and Exports are complete types: the header only
// declares them, and unique_ptr cannot delete an incomplete type.
MailboxViews::~MailboxViews() = default;

void MailboxViews::layoutInbox()
{
    applyLayout(w_.ui().fg, {{"S.No", "InBox  (Email Not Send)", "Catagory", "User", "R", "Status"}, kMailboxWidths});
}

void MailboxViews::layoutSent()
{
    applyLayout(w_.ui().vfg, {{"S.No", "Sent Items (Email Sent)", "Catagory", "User", "R", "Status"}, kMailboxWidths});
}

void MailboxViews::layoutRemoved()
{
    applyLayout(w_.ui().fgRemoved,
                {{"S.No", "Deleted Items (Emails Removed)", "Catagory", "User", "R", "Status"}, kMailboxWidths});
}

void MailboxViews::layoutCountrySummary()
{
    applyLayout(w_.ui().fg3, {{"S.No", "Country", "City", "Catagory", "Email"}, {400, 1000, 1000, 1850, 700}});
}

void MailboxViews::layoutUserSummary()
{
    applyLayout(w_.ui().fg5, {{"S.No", "User", "Email", "Sent", "Pend."}, {400, 1400, 1750, 700, 700}});
}

// The layout runs after the bind on both paths, so a failed grid gets its titles and widths too.
// The caller's flag is set by the first failure and keeps later ones in the same reload silent.
void MailboxViews::loadGrid(widgets::GridView* grid, const Statement& statement, void (MailboxViews::*layout)(),
                            bool& reported)
{
    auto records = w_.ctx().db.query(statement.sql, statement.params);
    if (records) {
        grid->bind(*records);
    } else {
        // A failed query leaves the grid with its titles only.
        grid->bind(std::make_shared<store::RecordSet>());
        if (!reported)
            showErrorBox(w_, records.error());
        reported = true;
    }
    (this->*layout)();
}

void MailboxViews::loadAllGrids()
{
    auto& ui = w_.ui();
    // Shared by the five loads below: if the database cannot be read at all, the operator sees one
    // box instead of five.
    bool reported = false;
    loadGrid(ui.fg, mailboxAll(Mailbox::Inbox), &MailboxViews::layoutInbox, reported);
    loadGrid(ui.vfg, mailboxAll(Mailbox::Sent), &MailboxViews::layoutSent, reported);
    loadGrid(ui.fgRemoved, mailboxAll(Mailbox::Removed), &MailboxViews::layoutRemoved, reported);
    loadGrid(ui.fg3, countrySummaryAll(), &MailboxViews::layoutCountrySummary, reported);
    loadGrid(ui.fg5, userSummaryAll(), &MailboxViews::layoutUserSummary, reported);
}

// The dates come first because they can fail: an invalid one ends the load before any grid is
// touched, so all five keep their earlier rows. The four texts are then added to the same filter,
// where an empty one sets no condition.
void MailboxViews::loadFilteredGrids(const MailboxFilter& boxes)
{
    std::optional<GridFilter> filter = dates_->filterDates();
    if (!filter) // a date field holds no valid date; it has been reported
        return;
    filter->category = boxes.category;
    filter->user = boxes.user;
    filter->country = boxes.country;
    filter->city = boxes.city;
    auto& ui = w_.ui();
    bool reported = false;
    loadGrid(ui.fg, mailboxFiltered(Mailbox::Inbox, *filter), &MailboxViews::layoutInbox, reported);
    loadGrid(ui.vfg, mailboxFiltered(Mailbox::Sent, *filter), &MailboxViews::layoutSent, reported);
    loadGrid(ui.fgRemoved, mailboxFiltered(Mailbox::Removed, *filter), &MailboxViews::layoutRemoved, reported);
    loadGrid(ui.fg3, countrySummaryFiltered(*filter), &MailboxViews::layoutCountrySummary, reported);
    loadGrid(ui.fg5, userSummaryFiltered(*filter), &MailboxViews::layoutUserSummary, reported);
}

MailboxFilter MailboxViews::filter() const
{
    auto& ui = w_.ui();
    return {ui.cmbCategory2->currentText(), ui.cmbUser2->currentText(), ui.cmbCountry2->currentText(),
            ui.cmbcity2->currentText()};
}

// For the admin user the other three boxes and the date fields are not applied, as loadAllGrids
// takes no filter.
void MailboxViews::reloadGrids()
{
    const MailboxFilter boxes = filter();
    if (store::isAdmin(boxes.user))
        loadAllGrids();
    else
        loadFilteredGrids(boxes);
}

// The labels change only once every figure has been read. A failure therefore leaves the three
// earlier lines standing together rather than a mix of old and new.
void MailboxViews::showCounters()
{
    auto& ui = w_.ui();
    const MailboxFilter boxes = filter();
    auto lines = countFigures(w_.ctx().db, boxes.user, boxes.category, w_.ctx().clock.today());
    if (!lines) {
        showErrorBox(w_, lines.error());
        return;
    }
    ui.uSerLog->setText(lines->totals);
    ui.uSerLogU->setText(lines->perUser);
    ui.lblCounter->setText(lines->today);
}

// A country or city alone does not reload the grids here, though it does in refreshLists; a
// category, a user or a filled date field is needed. The steps after the test run in either case.
void MailboxViews::loadDateRange()
{
    auto& ui = w_.ui();
    if (filter().byCategoryOrUser() || !DateFields::isBlank(ui.LDate) || !DateFields::isBlank(ui.fDate))
        reloadGrids();
    ui.txtEmail->clear();
    ui.txtEmail->setFocus();
    w_.loadSenderProfile();
    w_.showDayStatus();
}

// The counters are counted anew even with all four boxes empty, while the grids then keep the rows
// they have.
void MailboxViews::refreshLists()
{
    showCounters();
    if (filter().any())
        reloadGrids();
    w_.loadSenderProfile();
    w_.showDayStatus();
}

bool MailboxViews::checkDateField(const QString& text, QLineEdit* field)
{
    return dates_->checkDateField(text, field);
}

} // namespace sollerin::views
