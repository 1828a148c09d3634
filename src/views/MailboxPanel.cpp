#include "views/MailboxPanel.h"

#include "context/AppContext.h"
#include "store/Accounts.h"
#include "ui_MailboxPanel.h"
#include "views/DateFields.h"
#include "views/Exports.h"
#include "views/MailboxQueries.h"
#include "views/RowActions.h"
#include "widgets/GridView.h"
#include "widgets/IconTheme.h"
#include "widgets/LookupBoxes.h"
#include "widgets/WidgetHooks.h"

namespace sollerin::views {

namespace {

struct Layout {
    std::initializer_list<const char*> titles;
    std::initializer_list<int> widths;
};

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

const std::initializer_list<int> kMailboxWidths = {400, 4000, 2000, 1000, 200, 700};

} // namespace

MailboxPanel::MailboxPanel(app::AppContext& ctx, QWidget* parent)
    : QGroupBox(parent), ctx_(ctx), ui_(std::make_unique<Ui::MailboxPanel>())
{
    ui_->setupUi(this);
    ui_->cmdRefresh->setIcon(widgets::themedIcon("view-refresh", QStyle::SP_BrowserReload));
    dates_ = std::make_unique<DateFields>(*this, *ui_, ctx_);
    rows_ = std::make_unique<RowActions>(*this, *ui_, ctx_);
    exports_ = std::make_unique<Exports>(*this, ctx_, *ui_->fg);
    connect(ui_->cmdLoad, &QPushButton::clicked, this, [this] { loadDateRange(); });
    connect(ui_->cmdRefresh, &QPushButton::clicked, this, [this] { refreshLists(); });

    for (QComboBox* box : {ui_->cmbUser2, ui_->cmbCategory2, ui_->cmbCountry2, ui_->cmbcity2})
        connect(box, &QComboBox::currentTextChanged, this, [this] { Q_EMIT filterChanged(filter()); });
    // Selection boxes reload their lists whenever they gain the focus.
    lookups_ = std::make_unique<widgets::LookupBoxes>(
        std::initializer_list<widgets::LookupBoxes::Box>{{ui_->cmbCategory2, store::Lookup::Category},
                                                         {ui_->cmbUser2, store::Lookup::User},
                                                         {ui_->cmbCountry2, store::Lookup::Country},
                                                         {ui_->cmbcity2, store::Lookup::City}},
        [this](store::Lookup which) { Q_EMIT lookupWanted(which); });
    widgets::onFocusOut(ui_->cmbUser2, [this] { leaveUserBox(); });

    layoutInbox();
    layoutSent();
    layoutRemoved();
    layoutCountrySummary();
    layoutUserSummary();
}

MailboxPanel::~MailboxPanel() = default;

void MailboxPanel::showError(const Error& error)
{
    widgets::showErrorBox(ctx_.dialogs, window(), error);
}

void MailboxPanel::layoutInbox()
{
    applyLayout(ui_->fg, {{"S.No", "InBox  (Email Not Send)", "Catagory", "User", "R", "Status"}, kMailboxWidths});
}

void MailboxPanel::layoutSent()
{
    applyLayout(ui_->vfg, {{"S.No", "Sent Items (Email Sent)", "Catagory", "User", "R", "Status"}, kMailboxWidths});
}

void MailboxPanel::layoutRemoved()
{
    applyLayout(ui_->fgRemoved,
                {{"S.No", "Deleted Items (Emails Removed)", "Catagory", "User", "R", "Status"}, kMailboxWidths});
}

void MailboxPanel::layoutCountrySummary()
{
    applyLayout(ui_->fg3, {{"S.No", "Country", "City", "Catagory", "Email"}, {400, 1000, 1000, 1850, 700}});
}

void MailboxPanel::layoutUserSummary()
{
    applyLayout(ui_->fg5, {{"S.No", "User", "Email", "Sent", "Pend."}, {400, 1400, 1750, 700, 700}});
}

void MailboxPanel::loadGrid(widgets::GridView* grid, const Statement& statement, void (MailboxPanel::*layout)(),
                            bool& reported)
{
    auto records = ctx_.db.query(statement.sql, statement.params);
    if (records) {
        grid->bind(*records);
    } else {
        // A failed query leaves the grid with its titles only.
        grid->bind(std::make_shared<store::RecordSet>());
        if (!reported)
            showError(records.error());
        reported = true;
    }
    (this->*layout)();
}

void MailboxPanel::loadAllGrids()
{
    bool reported = false;
    loadGrid(ui_->fg, mailboxAll(Mailbox::Inbox), &MailboxPanel::layoutInbox, reported);
    loadGrid(ui_->vfg, mailboxAll(Mailbox::Sent), &MailboxPanel::layoutSent, reported);
    loadGrid(ui_->fgRemoved, mailboxAll(Mailbox::Removed), &MailboxPanel::layoutRemoved, reported);
    loadGrid(ui_->fg3, countrySummaryAll(), &MailboxPanel::layoutCountrySummary, reported);
    loadGrid(ui_->fg5, userSummaryAll(), &MailboxPanel::layoutUserSummary, reported);
}

void MailboxPanel::loadFilteredGrids(const MailboxFilter& boxes)
{
    std::optional<GridFilter> filter = dates_->filterDates();
    if (!filter) // a date field holds no valid date; it has been reported
        return;
    filter->category = boxes.category;
    filter->user = boxes.user;
    filter->country = boxes.country;
    filter->city = boxes.city;
    bool reported = false;
    loadGrid(ui_->fg, mailboxFiltered(Mailbox::Inbox, *filter), &MailboxPanel::layoutInbox, reported);
    loadGrid(ui_->vfg, mailboxFiltered(Mailbox::Sent, *filter), &MailboxPanel::layoutSent, reported);
    loadGrid(ui_->fgRemoved, mailboxFiltered(Mailbox::Removed, *filter), &MailboxPanel::layoutRemoved, reported);
    loadGrid(ui_->fg3, countrySummaryFiltered(*filter), &MailboxPanel::layoutCountrySummary, reported);
    loadGrid(ui_->fg5, userSummaryFiltered(*filter), &MailboxPanel::layoutUserSummary, reported);
}

void MailboxPanel::loadGrids(GridLoad load)
{
    switch (load) {
    case GridLoad::ByUser:
        reloadGrids();
        break;
    case GridLoad::All:
        loadAllGrids();
        break;
    case GridLoad::Filtered:
        loadFilteredGrids(filter());
        break;
    }
}

MailboxFilter MailboxPanel::filter() const
{
    return {ui_->cmbCategory2->currentText(), ui_->cmbUser2->currentText(), ui_->cmbCountry2->currentText(),
            ui_->cmbcity2->currentText()};
}

void MailboxPanel::setFilterUser(const QString& user)
{
    ui_->cmbUser2->setCurrentText(user);
}

void MailboxPanel::lockUserBox()
{
    ui_->cmbUser2->setEnabled(false);
}

void MailboxPanel::reloadGrids()
{
    const MailboxFilter boxes = filter();
    if (store::isAdmin(boxes.user))
        loadAllGrids();
    else
        loadFilteredGrids(boxes);
}

void MailboxPanel::showCounters()
{
    const MailboxFilter boxes = filter();
    auto lines = countFigures(ctx_.db, boxes.user, boxes.category, ctx_.clock.today());
    if (!lines) {
        showError(lines.error());
        return;
    }
    Q_EMIT countersShown(*lines);
}

void MailboxPanel::loadDateRange()
{
    if (filter().byCategoryOrUser() || !DateFields::isBlank(ui_->LDate) || !DateFields::isBlank(ui_->fDate))
        reloadGrids();
    Q_EMIT rangeLoaded();
    Q_EMIT profileWanted();
}

void MailboxPanel::clearDateRange()
{
    ui_->fDate->clear();
    ui_->LDate->clear();
}

void MailboxPanel::refreshLists()
{
    showCounters();
    if (filter().any())
        reloadGrids();
    Q_EMIT profileWanted();
}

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

int MailboxPanel::inboxRows() const
{
    return ui_->fg->rows();
}

QString MailboxPanel::inboxAddress(int row) const
{
    return ui_->fg->textMatrix(row, kAddressColumn);
}

std::optional<QString> MailboxPanel::currentInboxAddress() const
{
    const int row = ui_->fg->row();
    if (row == 0)
        return std::nullopt;
    return ui_->fg->textMatrix(row, kAddressColumn);
}

bool MailboxPanel::removeInboxRows(std::vector<int> rows)
{
    return ui_->fg->grid()->removeDataRows(std::move(rows));
}

void MailboxPanel::pointAt(Mailbox box, const QString& typed)
{
    widgets::GridView* grid = box == Mailbox::Removed ? ui_->fgRemoved : box == Mailbox::Sent ? ui_->vfg : ui_->fg;
    grid->setTopRow(1);
    if (const int row = grid->findRow(typed, 1); row > 0) {
        grid->setRow(row);
        grid->setTopRow(row);
    }
}

} // namespace sollerin::views
