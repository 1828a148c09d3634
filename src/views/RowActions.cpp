#include "views/RowActions.h"

#include "app/MainWindow.h"
#include "widgets/GridView.h"
#include "ui_frmBrimtack.h"
#include "views/MailboxViews.h"

namespace sollerin::views {

RowActions::RowActions(app::MainWindow& window) : w_(window)
{
    auto& ui = w_.ui();
    QObject::connect(ui.fg, &widgets::GridView::rowClicked, &w_, [this] { fgClick(); });
    for (widgets::GridView* grid : {ui.fg, ui.vfg, ui.fgRemoved})
        QObject::connect(grid, &widgets::GridView::rowDoubleClicked, &w_, [this, grid] { mailboxDoubleClick(grid); });
    QObject::connect(ui.fg5, &widgets::GridView::rowDoubleClicked, &w_, [this] { fg5DoubleClick(); });
}

void RowActions::fgClick()
{
    const int row = w_.ui().fg->row();
    if (row != 0)
        w_.ui().txtTo->setText(w_.ui().fg->textMatrix(row, 1));
}

void RowActions::mailboxDoubleClick(widgets::GridView* grid)
{
    const int row = grid->row();
    if (row < 1)
        return;
    auto& ui = w_.ui();
    auto& db = w_.ctx().db;
    const QString email = grid->textMatrix(row, 1);
    auto read = [&](const char* sql) -> QString {
        auto value = db.getValue(QString::fromLatin1(sql), {email});
        if (!value)
            showErrorBox(w_, value.error());
        return value.valueOr(QString());
    };
    ui.cmbUser->setCurrentText(grid->textMatrix(row, 3));
    ui.cmbCategory->setCurrentText(grid->textMatrix(row, 2));
    ui.cmbCountry->setCurrentText(read("SELECT country FROM EntryMaster WHERE EmailID = ?"));
    ui.cmbCity->setCurrentText(read("SELECT city FROM EntryMaster WHERE EmailID = ?"));
    ui.txtEmail->setText(email);
    if (grid == ui.fg && read("SELECT status FROM EntryMaster WHERE EmailID = ?") != QLatin1String("SEND") &&
        read("SELECT RemoveItem FROM EntryMaster WHERE EmailID = ?") != QLatin1String("Y")) {
        w_.loadSenderProfile();
        w_.showDayStatus();
    }
    const QString code = grid->textMatrix(row, kRemoveItemColumn);
    const bool removed = code == QLatin1String("Y") || (grid == ui.fgRemoved && code == QLatin1String("F"));
    // Setting the box from a row does not set the address aside: only a click does.
    ui.chkRemove->setChecked(removed);
}

void RowActions::fg5DoubleClick()
{
    auto& ui = w_.ui();
    if (ui.fg5->rows() < 2)
        return;
    const int row = ui.fg5->row();
    if (row < 1)
        return;
    ui.cmbUser2->setCurrentText(ui.fg5->textMatrix(row, 1));
    w_.refreshLists();
    w_.showCounters();
}

} // namespace sollerin::views
