#include "views/RowActions.h"

#include "context/AppContext.h"
#include "store/ContactValues.h"
#include "store/Contacts.h"
#include "ui_MailboxPanel.h"
#include "views/MailboxPanel.h"
#include "views/SendLogExport.h"
#include "widgets/GridView.h"

#include <QMenu>

namespace sollerin::views {

RowActions::RowActions(MailboxPanel& panel, Ui::MailboxPanel& ui, context::AppContext& ctx)
    : panel_(panel), ui_(ui), ctx_(ctx)
{
    QObject::connect(ui.fg, &widgets::GridView::rowClicked, &panel_, [this] { fgClick(); });
    for (widgets::GridView* grid : {ui.fg, ui.vfg, ui.fgRemoved})
        QObject::connect(grid, &widgets::GridView::rowDoubleClicked, &panel_,
                         [this, grid] { mailboxDoubleClick(grid); });
    QObject::connect(ui.fg5, &widgets::GridView::rowDoubleClicked, &panel_, [this] { fg5DoubleClick(); });
    for (widgets::GridView* grid : {ui.fg, ui.vfg, ui.fgRemoved, ui.fg3, ui.fg5}) {
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(grid, &QWidget::customContextMenuRequested, &panel_,
                         [this, grid](QPoint at) { showRowMenu(grid, at); });
    }
}

void RowActions::showRowMenu(widgets::GridView* grid, QPoint at)
{
    const QModelIndex under = grid->indexAt(at);
    if (under.isValid())
        grid->setRow(under.row() + 1);
    const int row = grid->row();
    auto* menu = new QMenu(grid);
    menu->setObjectName(QStringLiteral("menuRow"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool mailbox = grid == ui_.fg || grid == ui_.vfg || grid == ui_.fgRemoved;
    if (mailbox) {
        const bool removed = grid == ui_.fgRemoved;
        auto add = [&](const QString& text, const char* name, auto run) {
            QAction* action = menu->addAction(text);
            action->setObjectName(QString::fromLatin1(name));
            action->setEnabled(row >= 1);
            QObject::connect(action, &QAction::triggered, &panel_, run);
            return action;
        };
        add(QStringLiteral("&Details"), "actRowDetails", [this, grid] { mailboxDoubleClick(grid); });
        if (grid == ui_.fg)
            add(QStringLiteral("Use as &Recipient"), "actRowRecipient", [this] { fgClick(); });
        // The entry panel shows the row, then its Remove box sets it aside or restores it.
        const auto aside = [this, grid, removed] {
            mailboxDoubleClick(grid);
            Q_EMIT panel_.asideWanted(!removed);
        };
        if (removed)
            add(QStringLiteral("&Restore to the List"), "actRowRestore", aside);
        else
            add(QStringLiteral("Set &Aside"), "actRowAside", aside);
    } else if (grid == ui_.fg5) {
        QAction* lists = menu->addAction(QStringLiteral("Show the Lists of This &User"));
        lists->setObjectName(QStringLiteral("actRowUser"));
        lists->setEnabled(row >= 1);
        QObject::connect(lists, &QAction::triggered, &panel_, [this] { fg5DoubleClick(); });
    }
    if (!extra_.isEmpty()) {
        if (!menu->isEmpty())
            menu->addSeparator();
        menu->addActions(extra_);
    }
    menu->popup(grid->viewport()->mapToGlobal(at));
}

void RowActions::fgClick()
{
    const int row = ui_.fg->row();
    if (row != 0)
        Q_EMIT panel_.inboxAddressPicked(ui_.fg->text(row, 1));
}

void RowActions::mailboxDoubleClick(widgets::GridView* grid)
{
    const int row = grid->row();
    if (row < 1)
        return;
    auto& db = ctx_.db;
    const QString email = grid->text(row, 1);
    auto read = [&](store::ContactColumn column) -> QString {
        auto value = store::contactColumn(db, email, column);
        if (!value)
            widgets::showErrorBox(ctx_.dialogs, panel_.window(), value.error());
        return value.valueOr(QString());
    };
    store::OpenedRow opened;
    opened.user = grid->text(row, 3);
    opened.category = grid->text(row, 2);
    opened.country = read(store::ContactColumn::Country);
    opened.city = read(store::ContactColumn::City);
    opened.email = email;
    const Result<std::optional<store::ContactValues>> values = store::loadContactValues(db, email, opened.user);
    if (!values)
        widgets::showErrorBox(ctx_.dialogs, panel_.window(), values.error());
    else if (*values)
        opened.person = store::personOf(**values);
    const bool pending = grid == ui_.fg && read(store::ContactColumn::Status) != QLatin1String("SEND") &&
                         read(store::ContactColumn::RemoveItem) != QLatin1String("Y");
    const QString code = grid->text(row, kRemoveItemColumn);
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
    panel_.setFilterUser(ui_.fg5->text(row, 1));
    panel_.refreshLists();
    panel_.showCounters();
}

} // namespace sollerin::views
