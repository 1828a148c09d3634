/*
 * Drives the panel with the inbox, sent and removed grids, two summary grids and the filter boxes
 * above them. A reload pairs each grid with a statement and a layout (a GridTarget), then either
 * queries at once on the window's thread (loadNow) or sends the statements to the GridLoader and
 * binds the results one grid at a time. Both ways end in bindGrid(). bindTurn_ ties them together:
 * a direct load raises it, which stops a background binding still under way. Counters, profile and
 * lookup lists are asked for or announced through signals.
 */
#include "views/MailboxPanel.h"

#include <QCompleter>
#include <QAction>
#include <QHeaderView>
#include <QKeySequence>
#include <QTimer>

#include "context/AppContext.h"
#include "store/Accounts.h"
#include "store/MailboxQueries.h"
#include "ui_MailboxPanel.h"
#include "views/DateFields.h"
#include "views/Exports.h"
#include "views/RowActions.h"
#include "widgets/GridView.h"
#include "widgets/IconTheme.h"
#include "widgets/LookupBoxes.h"
#include "widgets/WidgetHooks.h"

namespace sollerin::views {

namespace {

// What applyLayout() needs to set up one grid. The lists only refer to arrays made by the braces,
// so a Layout built in a call must not be kept beyond that call.
struct Layout {
    std::initializer_list<const char*> titles;
    std::initializer_list<int> widths; // pixels
    // The columns that share the width left over (the others keep theirs);
    // none: the last column takes it.
    std::initializer_list<int> stretched;
    // A column as wide as its widest text, up to kFittedChars characters (-1: none).
    int fitted = -1;
};

// The longest address the entry field takes.
constexpr int kFittedChars = 48;

// Runs at construction and again after each bind, so it must give the same outcome however often
// it is applied. The column count is set first, because titles, widths and alignments all address
// columns by number.
void applyLayout(widgets::GridView* grid, const Layout& layout)
{
    QHeaderView* header = grid->horizontalHeader();
    // With no stretched column named, the last one fills the grid, as in the three mailbox grids.
    header->setStretchLastSection(layout.stretched.size() == 0);
    grid->setCols(int(layout.titles.size()));
    int col = 0;
    for (const char* title : layout.titles)
        grid->setText(0, col++, QString::fromUtf8(title));
    col = 0;
    for (int width : layout.widths)
        grid->fitColumnWidth(col++, width);
    for (col = 0; col < grid->cols(); ++col)
        grid->setTitleAlignment(col, Qt::AlignCenter);
    grid->setColumnAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
    grid->grid()->setAutoNumber(true);
    // Every column is first made adjustable by hand; the stretched ones are then set apart from
    // that.
    for (col = 0; col < grid->cols(); ++col)
        header->setSectionResizeMode(col, QHeaderView::Interactive);
    for (int stretched : layout.stretched)
        header->setSectionResizeMode(stretched, QHeaderView::Stretch);
    if (layout.fitted >= 0) {
        // The cap is measured in the grid's own font. If an "n" is 7 pixels wide, it is 48 * 7 =
        // 336 pixels: a column needing 400 is cut to 336, one needing 250 keeps 250.
        const int cap = grid->fontMetrics().horizontalAdvance(QString(kFittedChars, QLatin1Char('n')));
        grid->resizeColumnToContents(layout.fitted); // the widest of its title and the rows shown
        grid->fitColumnWidth(layout.fitted, std::min(grid->columnWidth(layout.fitted), cap));
    }
}

// The address is as wide as it needs, the last column takes what is left; the status column holds "SEND" at most.
const std::initializer_list<int> kMailboxWidths = {40, 266, 120, 100, 20, 60, 100, 100};

} // namespace

MailboxPanel::MailboxPanel(context::AppContext& ctx, QWidget* parent)
    : QGroupBox(parent), ctx_(ctx), ui_(std::make_unique<Ui::MailboxPanel>())
{
    // Has to come first: the helpers and connections below take widgets that exist only after this
    // call.
    ui_->setupUi(this);
    loader_ = std::make_unique<GridLoader>(ctx_.db);
    ui_->cmdRefresh->setIcon(widgets::themedIcon("view-refresh", QStyle::SP_BrowserReload));
    dates_ = std::make_unique<DateFields>(*this, *ui_, ctx_);
    rows_ = std::make_unique<RowActions>(*this, *ui_, ctx_);
    exports_ = std::make_unique<Exports>(*this, ctx_, *ui_->fg);
    connect(ui_->cmdLoad, &QPushButton::clicked, this, [this] { loadDateRange(); });
    connect(ui_->cmdRefresh, &QPushButton::clicked, this, [this] { refreshLists(); });
    listActions_ = {widgets::buttonAction(ui_->cmdRefresh, QStringLiteral("&Refresh the Lists"), QKeySequence::Refresh),
                    widgets::buttonAction(ui_->cmdLoad, QStringLiteral("&Load the Date Range"))};

    // The signal carries all four boxes, whichever changed. It also follows changes made by code,
    // such as setFilterUser(). The date fields below only refresh the hint, since filter() does
    // not hold them.
    for (QComboBox* box : {ui_->cmbUser2, ui_->cmbCategory2, ui_->cmbCountry2, ui_->cmbcity2})
        connect(box, &QComboBox::currentTextChanged, this, [this] {
            showIgnoredFilters();
            Q_EMIT filterChanged(filter());
        });
    for (QLineEdit* field : {ui_->fDate, ui_->LDate})
        connect(field, &QLineEdit::textChanged, this, [this] { showIgnoredFilters(); });
    // Selection boxes reload their lists whenever they gain the focus.
    lookups_ = std::make_unique<widgets::LookupBoxes>(
        std::initializer_list<widgets::LookupBoxes::Box>{{ui_->cmbCategory2, store::Lookup::Category},
                                                         {ui_->cmbUser2, store::Lookup::User},
                                                         {ui_->cmbCountry2, store::Lookup::Country},
                                                         {ui_->cmbcity2, store::Lookup::City}},
        [this](store::Lookup which) { Q_EMIT lookupWanted(which); });
    widgets::onFocusOut(ui_->cmbUser2, [this] { leaveUserBox(); });
    // A user name typed in other letter case stays as typed (it is saved so):
    // a completion that ignored case would, on Enter or on leaving the box,
    // put the stored spelling back.
    ui_->cmbUser2->completer()->setCaseSensitivity(Qt::CaseSensitive);

    // Gives the grids their titles and widths before anything is loaded.
    layoutInbox();
    layoutSent();
    layoutRemoved();
    layoutCountrySummary();
    layoutUserSummary();
    showIgnoredFilters();
}

void MailboxPanel::addGridMenuActions(const QList<QAction*>& actions)
{
    rows_->addMenuActions(actions);
}

void MailboxPanel::showIgnoredFilters()
{
    // "Admin" in the user box lists everyone's rows whatever the other boxes
    // hold; they keep what is typed, and say that it narrows nothing.
    const bool admin = store::isAdmin(ui_->cmbUser2->currentText());
    const QString ignored = admin ? ui_->lblFiltersIgnored->text() : QString();
    for (QComboBox* box : {ui_->cmbCategory2, ui_->cmbCountry2, ui_->cmbcity2}) {
        box->setToolTip(ignored);
        // A combo box has a line edit only while it is editable.
        if (QLineEdit* edit = box->lineEdit())
            edit->setPlaceholderText(admin ? QStringLiteral("(ignored)") : QString());
    }
    for (QLineEdit* field : {ui_->fDate, ui_->LDate})
        field->setToolTip(ignored);
    const store::MailboxFilter boxes = filter();
    const bool narrowing = !boxes.category.isEmpty() || !boxes.country.isEmpty() || !boxes.city.isEmpty() ||
                           !DateFields::isBlank(ui_->fDate) || !DateFields::isBlank(ui_->LDate);
    // The label appears only when something typed is really being ignored: "Admin" with a country
    // shows it, "Admin" alone does not, though the tooltips and placeholders are set in both
    // cases.
    ui_->lblFiltersIgnored->setVisible(admin && narrowing);
}

// Defined here because the unique_ptr members can only be destroyed where their types are
// complete, and this file includes them.
MailboxPanel::~MailboxPanel() = default;

void MailboxPanel::showError(const Error& error)
{
    widgets::showErrorBox(ctx_.dialogs, window(), error);
}

void MailboxPanel::layoutInbox()
{
    applyLayout(ui_->fg,
                {{"S.No", "InBox  (Email Not Send)", "Catagory", "User", "R", "Status", "First Name", "Last Name"},
                 kMailboxWidths,
                 {},
                 kAddressColumn});
}

void MailboxPanel::layoutSent()
{
    applyLayout(ui_->vfg,
                {{"S.No", "Sent Items (Email Sent)", "Catagory", "User", "R", "Status", "First Name", "Last Name"},
                 kMailboxWidths,
                 {},
                 kAddressColumn});
}

void MailboxPanel::layoutRemoved()
{
    applyLayout(ui_->fgRemoved, {{"S.No", "Deleted Items (Emails Removed)", "Catagory", "User", "R", "Status",
                                  "First Name", "Last Name"},
                                 kMailboxWidths,
                                 {},
                                 kAddressColumn});
}

// Country, City and Catagory share the spare width; the number and the count keep their 40 and 60
// pixels.
void MailboxPanel::layoutCountrySummary()
{
    applyLayout(ui_->fg3, {{"S.No", "Country", "City", "Catagory", "Email"}, {40, 66, 66, 66, 60}, {1, 2, 3}});
}

// Only the user name stretches, so the three figures stay narrow.
void MailboxPanel::layoutUserSummary()
{
    applyLayout(ui_->fg5, {{"S.No", "User", "Email", "Sent", "Pend."}, {40, 93, 60, 60, 60}, {1}});
}

// `reported` is shared by all grids of one load: the first failure is shown in a box, and later
// ones only empty their grids, so a lost database does not raise five boxes. The layout is applied
// after the bind because the fitted column is measured against the rows now in the grid.
void MailboxPanel::bindGrid(const GridTarget& target, const GridRecords& records, bool& reported)
{
    if (records) {
        target.grid->bind(*records);
    } else {
        // A failed query leaves the grid with its titles only.
        target.grid->bind(std::make_shared<store::RecordSet>());
        if (!reported)
            showError(records.error());
        reported = true;
    }
    (this->*target.layout)();
}

// The order here is the order in which the grids are filled, the inbox first.
std::vector<MailboxPanel::GridTarget> MailboxPanel::allTargets() const
{
    return {{ui_->fg, store::mailboxAll(store::Mailbox::Inbox), &MailboxPanel::layoutInbox},
            {ui_->vfg, store::mailboxAll(store::Mailbox::Sent), &MailboxPanel::layoutSent},
            {ui_->fgRemoved, store::mailboxAll(store::Mailbox::Removed), &MailboxPanel::layoutRemoved},
            {ui_->fg3, store::countrySummaryAll(), &MailboxPanel::layoutCountrySummary},
            {ui_->fg5, store::userSummaryAll(), &MailboxPanel::layoutUserSummary}};
}

std::optional<store::GridFilter> MailboxPanel::withDates(const store::MailboxFilter& boxes) const
{
    std::optional<store::GridFilter> filter = dates_->filterDates();
    if (!filter) // a date field holds no valid date; it has been reported
        return std::nullopt;
    // filterDates() supplies the date range; the four box values are taken from the caller, so one
    // reading of the boxes serves the whole load.
    filter->category = boxes.category;
    filter->user = boxes.user;
    filter->country = boxes.country;
    filter->city = boxes.city;
    return filter;
}

// Empty when a date field is not valid, except for an admin. The braces fill the filter by
// position, so they must follow the order of its fields.
std::optional<store::GridFilter> MailboxPanel::runSelection() const
{
    const store::MailboxFilter boxes = filter();
    if (store::isAdmin(boxes.user)) // the date range narrows nothing then: it is not checked
        return store::GridFilter{boxes.category, boxes.user, boxes.country, boxes.city, {}, {}};
    return withDates(boxes);
}

std::optional<std::vector<MailboxPanel::GridTarget>>
MailboxPanel::filteredTargets(const store::MailboxFilter& boxes) const
{
    // The dates are checked once for all five statements, so a bad date is reported once and no
    // grid is reloaded with a different range than the others.
    const std::optional<store::GridFilter> filter = withDates(boxes);
    if (!filter)
        return std::nullopt;
    return std::vector<GridTarget>{
        {ui_->fg, store::mailboxFiltered(store::Mailbox::Inbox, *filter), &MailboxPanel::layoutInbox},
        {ui_->vfg, store::mailboxFiltered(store::Mailbox::Sent, *filter), &MailboxPanel::layoutSent},
        {ui_->fgRemoved, store::mailboxFiltered(store::Mailbox::Removed, *filter), &MailboxPanel::layoutRemoved},
        {ui_->fg3, store::countrySummaryFiltered(*filter), &MailboxPanel::layoutCountrySummary},
        {ui_->fg5, store::userSummaryFiltered(*filter), &MailboxPanel::layoutUserSummary}};
}

// Queries on the window's own connection and blocks until all grids are filled.
void MailboxPanel::loadNow(const std::vector<GridTarget>& targets)
{
    loader_->cancel(); // a load still on its way would show older rows over these
    // cancel() covers results not yet delivered; this covers results already being bound grid by
    // grid, which bindInTurn() stops when its turn no longer matches.
    ++bindTurn_;
    bool reported = false;
    for (const GridTarget& target : targets)
        bindGrid(target, ctx_.db.query(target.statement.sql, target.statement.params), reported);
}

void MailboxPanel::loadAllGrids()
{
    loadNow(allTargets());
}

// With an invalid date the grids keep the rows they have.
void MailboxPanel::loadFilteredGrids(const store::MailboxFilter& boxes)
{
    if (auto targets = filteredTargets(boxes))
        loadNow(*targets);
}

// `shown` reports that the reload is over, not that rows changed: it is also called when a date is
// invalid, when a later load replaced this one and when binding stopped early. A caller may
// therefore use it to end a waiting state.
void MailboxPanel::reloadGridsInBackground(std::function<void()> shown)
{
    const store::MailboxFilter boxes = filter();
    std::optional<std::vector<GridTarget>> targets =
        store::isAdmin(boxes.user) ? std::optional(allTargets()) : filteredTargets(boxes);
    if (!targets) {
        shown();
        return;
    }
    // Same order as the targets: bindInTurn() pairs results and targets by index.
    std::vector<store::Statement> statements;
    for (const GridTarget& target : *targets)
        statements.push_back(target.statement);
    loader_->load(std::move(statements), [this, targets = std::move(*targets), shown = std::move(shown)](
                                             std::optional<std::vector<GridRecords>> results) mutable {
        // Rows of a load that a later one replaced are not shown.
        if (!results) {
            shown();
            return;
        }
        // The turn is read when the results arrive, not when they were asked for. A direct load
        // made in between has already had them dropped through cancel().
        bindInTurn(std::make_shared<PendingBind>(
            PendingBind{std::move(targets), std::move(*results), std::move(shown), bindTurn_, 0, false}));
    });
}

// Each call binds one grid and queues the next call. With five targets, calls one to five bind
// indexes 0 to 4, and the sixth finds next == 5 and calls `shown`. If loadNow() runs after the
// second grid, the third call sees another turn, binds nothing more and goes straight to `shown`.
void MailboxPanel::bindInTurn(const std::shared_ptr<PendingBind>& pending)
{
    // One grid per turn of the event loop: the window answers in between.
    // A load on the window's thread since then has the newer rows: the rest are not bound.
    if (pending->turn == bindTurn_ && pending->next < pending->targets.size() &&
        pending->next < pending->results.size()) {
        const std::size_t i = pending->next++;
        bindGrid(pending->targets[i], pending->results[i], pending->reported);
        // With `this` as context the timer does not fire once the panel is gone.
        QTimer::singleShot(0, this, [this, pending] { bindInTurn(pending); });
        return;
    }
    pending->shown();
}

// The boxes and the date are read here, since the work runs on the loader's thread and must not
// touch widgets. `lines` is shared by both steps without a lock, because the second starts only
// after the first has ended.
void MailboxPanel::showCountersInBackground(std::function<void()> shown)
{
    const store::MailboxFilter boxes = filter();
    auto lines = std::make_shared<Result<store::CounterLines>>(store::CounterLines{});
    loader_->run([lines, boxes, today = ctx_.clock.today()](
                     store::Db& db) { *lines = store::countFigures(db, boxes.user, boxes.category, today); },
                 [this, lines, shown = std::move(shown)] {
                     if (*lines)
                         Q_EMIT countersShown(**lines);
                     else
                         showError(lines->error());
                     shown();
                 });
}

// ByUser lets the user box decide between the other two; All ignores the boxes, and Filtered
// applies them even when the user is an admin.
void MailboxPanel::loadGrids(store::GridLoad load)
{
    switch (load) {
    case store::GridLoad::ByUser:
        reloadGrids();
        break;
    case store::GridLoad::All:
        loadAllGrids();
        break;
    case store::GridLoad::Filtered:
        loadFilteredGrids(filter());
        break;
    }
}

// Texts are passed on as typed, without trimming; the fields are filled by position.
store::MailboxFilter MailboxPanel::filter() const
{
    return {ui_->cmbCategory2->currentText(), ui_->cmbUser2->currentText(), ui_->cmbCountry2->currentText(),
            ui_->cmbcity2->currentText()};
}

void MailboxPanel::setFilterUser(const QString& user)
{
    ui_->cmbUser2->setCurrentText(user);
}

// Each box whose text changes emits its own filterChanged, so a listener may see the new category
// together with the old country and city before the last call is done.
void MailboxPanel::setFilterPlaces(const store::MailboxFilter& boxes)
{
    ui_->cmbCategory2->setCurrentText(boxes.category);
    ui_->cmbCountry2->setCurrentText(boxes.country);
    ui_->cmbcity2->setCurrentText(boxes.city);
}

void MailboxPanel::lockUserBox()
{
    ui_->cmbUser2->setEnabled(false);
}

// Blocks the window while it loads; reloadGridsInBackground() makes the same choice without that.
// For an admin the date fields are not read at all.
void MailboxPanel::reloadGrids()
{
    const store::MailboxFilter boxes = filter();
    if (store::isAdmin(boxes.user))
        loadAllGrids();
    else
        loadFilteredGrids(boxes);
}

// Only the user and category boxes narrow the figures. On an error no signal is sent, so the
// figures on display stay.
void MailboxPanel::showCounters()
{
    const store::MailboxFilter boxes = filter();
    auto lines = store::countFigures(ctx_.db, boxes.user, boxes.category, ctx_.clock.today());
    if (!lines) {
        showError(lines.error());
        return;
    }
    Q_EMIT countersShown(*lines);
}

// Text in a single date field is enough to reload. With nothing to narrow by, the grids are left
// alone, but both signals are still sent, as they are when a bad date kept the grids unchanged.
void MailboxPanel::loadDateRange()
{
    if (filter().byCategoryOrUser() || !DateFields::isBlank(ui_->LDate) || !DateFields::isBlank(ui_->fDate))
        reloadGrids();
    Q_EMIT rangeLoaded();
    Q_EMIT profileWanted();
}

// Does not reload the grids; clearing the fields only updates the hint about ignored filters.
void MailboxPanel::clearDateRange()
{
    ui_->fDate->clear();
    ui_->LDate->clear();
}

// The counters are always renewed, the grids only when a box holds something. A date range alone
// does not count here, unlike in loadDateRange(), as it is not part of filter().
void MailboxPanel::refreshLists()
{
    showCounters();
    if (filter().any())
        reloadGrids();
    Q_EMIT profileWanted();
}

// Runs each time the box loses the focus, without checking whether the name changed, so every
// visit to the box costs these queries.
void MailboxPanel::leaveUserBox()
{
    Q_EMIT profileWanted();
    if (filter().any())
        reloadGrids();
    showCounters();
}

bool MailboxPanel::checkDateField(const QString& text, QLineEdit* field)
{
    return dates_->checkDateField(text, field);
}

void MailboxPanel::showLookup(store::Lookup which, const QStringList& values)
{
    lookups_->show(which, values);
}

QWidget* MailboxPanel::filterFrame() const
{
    return ui_->frameFilter;
}

QTabWidget* MailboxPanel::mailboxTabs() const
{
    return ui_->tabGrids;
}

int MailboxPanel::inboxRows() const
{
    return ui_->fg->rows();
}

// Rows are the grid's own: row 0 holds the titles, so row 0 gives the column's title and not an
// address.
QString MailboxPanel::inboxAddress(int row) const
{
    return ui_->fg->text(row, kAddressColumn);
}

std::optional<QString> MailboxPanel::currentInboxAddress() const
{
    const int row = ui_->fg->row();
    // Row 0 is the title row, which means that no data row is current.
    if (row == 0)
        return std::nullopt;
    return ui_->fg->text(row, kAddressColumn);
}

bool MailboxPanel::removeInboxRows(std::vector<int> rows)
{
    return ui_->fg->grid()->removeDataRows(std::move(rows));
}

// Anything but Removed or Sent goes to the inbox.
void MailboxPanel::pointAt(store::Mailbox box, const QString& typed)
{
    widgets::GridView* grid = box == store::Mailbox::Removed ? ui_->fgRemoved
                              : box == store::Mailbox::Sent  ? ui_->vfg
                                                             : ui_->fg;
    // The grids share one tab widget: the one pointed at comes to the front.
    ui_->tabGrids->setCurrentWidget(box == store::Mailbox::Removed ? ui_->pageRemoved
                                    : box == store::Mailbox::Sent  ? ui_->pageSent
                                                                   : ui_->pageInbox);
    // Scrolls to the first data row, where the view stays when nothing matches. The search also
    // starts at 1, so a title is never taken for a match. A match in row 7 makes row 7 both
    // current and topmost; without one the current row is not changed.
    grid->setTopRow(1);
    if (const int row = grid->findRow(typed, 1); row > 0) {
        grid->setRow(row);
        grid->setTopRow(row);
    }
}

} // namespace sollerin::views
