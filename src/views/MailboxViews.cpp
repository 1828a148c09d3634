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
        grid->setFixedAlignment(col, 4);
    grid->setColAlignment(0, 7);
    grid->grid()->setAutoNumber(true);
}

const std::initializer_list<int> kMailboxWidths = {400, 4000, 2000, 1000, 200, 700};

bool hasText(const QString& s)
{
    return !s.isEmpty();
}

} // namespace

void showErrorBox(app::MainWindow& window, const Error& error)
{
    window.ctx().dialogs.message(&window, error.message, QStringLiteral("Error"), widgets::Dialogs::Icon::Critical);
}

MailboxViews::MailboxViews(app::MainWindow& window)
    : w_(window),
      dates_(std::make_unique<DateFields>(window, *this)),
      rows_(std::make_unique<RowActions>(window)),
      exports_(std::make_unique<Exports>(window))
{
    auto& ui = w_.ui();
    QObject::connect(ui.cmdLoad, &QPushButton::clicked, &w_, [this] { cmdLoadAction(); });
    QObject::connect(ui.cmdRefresh, &QPushButton::clicked, &w_, [this] { cmdRefreshAction(); });
    GridInit();
    gridinitvFg();
    gridinitfgR();
    gridinit3();
    gridinit5();
}

MailboxViews::~MailboxViews() = default;

void MailboxViews::GridInit()
{
    applyLayout(w_.ui().fg, {{"S.No", "InBox  (Email Not Send)", "Catagory", "User", "R", "Status"}, kMailboxWidths});
}

void MailboxViews::gridinitvFg()
{
    applyLayout(w_.ui().vfg, {{"S.No", "Sent Items (Email Sent)", "Catagory", "User", "R", "Status"}, kMailboxWidths});
}

void MailboxViews::gridinitfgR()
{
    applyLayout(w_.ui().fgRemoved,
                {{"S.No", "Deleted Items (Emails Removed)", "Catagory", "User", "R", "Status"}, kMailboxWidths});
}

void MailboxViews::gridinit3()
{
    applyLayout(w_.ui().fg3, {{"S.No", "Country", "City", "Catagory", "Email"}, {400, 1000, 1000, 1850, 700}});
}

void MailboxViews::gridinit5()
{
    applyLayout(w_.ui().fg5, {{"S.No", "User", "Email", "Sent", "Pend."}, {400, 1400, 1750, 700, 700}});
}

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

void MailboxViews::showgrid()
{
    auto& ui = w_.ui();
    bool reported = false;
    loadGrid(ui.fg, mailboxAll(Mailbox::Inbox), &MailboxViews::GridInit, reported);
    loadGrid(ui.vfg, mailboxAll(Mailbox::Sent), &MailboxViews::gridinitvFg, reported);
    loadGrid(ui.fgRemoved, mailboxAll(Mailbox::Removed), &MailboxViews::gridinitfgR, reported);
    loadGrid(ui.fg3, countrySummaryAll(), &MailboxViews::gridinit3, reported);
    loadGrid(ui.fg5, userSummaryAll(), &MailboxViews::gridinit5, reported);
}

void MailboxViews::showgrid2(const QString& category, const QString& user, const QString& country,
                             const QString& city)
{
    std::optional<GridFilter> filter = dates_->filterDates();
    if (!filter) // a date field holds no valid date; it has been reported
        return;
    filter->category = category;
    filter->user = user;
    filter->country = country;
    filter->city = city;
    auto& ui = w_.ui();
    bool reported = false;
    loadGrid(ui.fg, mailboxFiltered(Mailbox::Inbox, *filter), &MailboxViews::GridInit, reported);
    loadGrid(ui.vfg, mailboxFiltered(Mailbox::Sent, *filter), &MailboxViews::gridinitvFg, reported);
    loadGrid(ui.fgRemoved, mailboxFiltered(Mailbox::Removed, *filter), &MailboxViews::gridinitfgR, reported);
    loadGrid(ui.fg3, countrySummaryFiltered(*filter), &MailboxViews::gridinit3, reported);
    loadGrid(ui.fg5, userSummaryFiltered(*filter), &MailboxViews::gridinit5, reported);
}

void MailboxViews::ReloadGrids()
{
    auto& ui = w_.ui();
    if (store::isAdmin(ui.cmbUser2->currentText()))
        showgrid();
    else
        showgrid2(ui.cmbCategory2->currentText(), ui.cmbUser2->currentText(), ui.cmbCountry2->currentText(),
                  ui.cmbcity2->currentText());
}

void MailboxViews::userLogs()
{
    auto& ui = w_.ui();
    auto lines = countFigures(w_.ctx().db, ui.cmbUser2->currentText(), ui.cmbCategory2->currentText(),
                              w_.ctx().clock.today());
    if (!lines) {
        showErrorBox(w_, lines.error());
        return;
    }
    ui.uSerLog->setText(lines->totals);
    ui.uSerLogU->setText(lines->perUser);
    ui.lblCounter->setText(lines->today);
}

void MailboxViews::cmdLoadAction()
{
    auto& ui = w_.ui();
    if (hasText(ui.cmbCategory2->currentText()) || hasText(ui.cmbUser2->currentText()) ||
        !DateFields::isBlank(ui.LDate) || !DateFields::isBlank(ui.fDate))
        ReloadGrids();
    ui.txtEmail->clear();
    ui.txtEmail->setFocus();
    w_.dispmailsend();
    w_.showDayStatus();
}

void MailboxViews::cmdRefreshAction()
{
    auto& ui = w_.ui();
    userLogs();
    if (hasText(ui.cmbCountry2->currentText()) || hasText(ui.cmbcity2->currentText()) ||
        hasText(ui.cmbCategory2->currentText()) || hasText(ui.cmbUser2->currentText()))
        ReloadGrids();
    w_.dispmailsend();
    w_.showDayStatus();
}

bool MailboxViews::DateCheck(const QString& text, QLineEdit* field)
{
    return dates_->DateCheck(text, field);
}

} // namespace sollerin::views
