#include "views/RowActions.h"

#include "context/AppContext.h"
#include "store/Contacts.h"
#include "ui_MailboxPanel.h"
#include "views/MailboxPanel.h"
#include "views/SendLogExport.h"
#include "widgets/GridView.h"

namespace sollerin::views {

RowActions::RowActions(MailboxPanel& panel, Ui::MailboxPanel& ui, app::AppContext& ctx)
    : panel_(panel), ui_(ui), ctx_(ctx)
{
    QObject::connect(ui.fg, &widgets::GridView::rowClicked, &panel_, [this] { fgClick(); });
    for (widgets::GridView* grid : {ui.fg, ui.vfg, ui.fgRemoved})
        QObject::connect(grid, &widgets::GridView::rowDoubleClicked, &panel_,
                         [this, grid] { mailboxDoubleClick(grid); });
    QObject::connect(ui.fg5, &widgets::GridView::rowDoubleClicked, &panel_, [this] { fg5DoubleClick(); });
}

void RowActions::fgClick()
{
    const int row = ui_.fg->row();
    if (row != 0)
        Q_EMIT panel_.inboxAddressPicked(ui_.fg->textMatrix(row, 1));
}

void RowActions::mailboxDoubleClick(widgets::GridView* grid)
{
    const int row = grid->row();
    if (row < 1)
        return;
    auto& db = ctx_.db;
    const QString email = grid->textMatrix(row, 1);
    auto read = [&](store::ContactColumn column) -> QString {
        auto value = store::contactColumn(db, email, column);
        if (!value)
            widgets::showErrorBox(ctx_.dialogs, panel_.window(), value.error());
        return value.valueOr(QString());
    };
    store::OpenedRow opened;
    opened.user = grid->textMatrix(row, 3);
    opened.category = grid->textMatrix(row, 2);
    opened.country = read(store::ContactColumn::Country);
    opened.city = read(store::ContactColumn::City);
    opened.email = email;
    const bool pending = grid == ui_.fg && read(store::ContactColumn::Status) != QLatin1String("SEND") &&
                         read(store::ContactColumn::RemoveItem) != QLatin1String("Y");
    const QString code = grid->textMatrix(row, kRemoveItemColumn);
    // Setting the Remove box from a row does not set the address aside: only a click does.
    opened.removed = code == QLatin1String("Y") || (grid == ui_.fgRemoved && code == QLatin1String("F"));
    Result<std::vector<store::SendLogEntry>> history = store::sendLogOf(db, email);
    if (!history)
        widgets::showErrorBox(ctx_.dialogs, panel_.window(), history.error());
    opened.history = sendLogHistoryText(history.valueOr({}));
    Q_EMIT panel_.rowOpened(opened);
    if (pending)
        Q_EMIT panel_.profileWanted();
}

void RowActions::fg5DoubleClick()
{
    if (ui_.fg5->rows() < 2)
        return;
    const int row = ui_.fg5->row();
    if (row < 1)
        return;
    panel_.setFilterUser(ui_.fg5->textMatrix(row, 1));
    panel_.refreshLists();
    panel_.showCounters();
}

} // namespace sollerin::views
