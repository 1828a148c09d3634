#include "contacts/ContactPanel.h"

#include "app/MainWindow.h"
#include "contacts/ContactStore.h"
#include "contacts/SendStateBoxes.h"
#include "widgets/WidgetHooks.h"
#include "rules/AddressRules.h"
#include "ui_frmBrimtack.h"
#include "views/MailboxViews.h"

#include <QKeyEvent>

namespace sollerin::contacts {

namespace {
const QString kInvalid = QStringLiteral("Already Exist / Invalid Email ID.");
const QString kUpdated = QStringLiteral("Entry Updated Successfully");
} // namespace

ContactPanel::ContactPanel(app::MainWindow& window) : w_(window), boxes_(std::make_unique<SendStateBoxes>(window))
{
    auto& ui = w_.ui();
    ui.txtEmail->setMaxLength(48);
    widgets::onFocusIn(ui.txtEmail, [this] { w_.ui().txtEmail->selectAll(); });
    widgets::onKeyPress(ui.txtEmail, [this](QKeyEvent* e) { return onAddressKeyPress(widgets::keyCode(e)); });
    widgets::onFocusOut(ui.txtEmail, [this] { onAddressLeft(); });
    QObject::connect(ui.cmdSave, &QPushButton::clicked, &w_, [this] { saveAddress(); });
    QObject::connect(ui.cmdSearch, &QPushButton::clicked, &w_, [this] { searchAddress(); });
    QObject::connect(ui.cmdDelete, &QPushButton::clicked, &w_, [this] { deleteTypedAddress(); });
    QObject::connect(ui.cmdCancel, &QPushButton::clicked, &w_, [this] { cancelEntry(); });
}

ContactPanel::~ContactPanel() = default;

void ContactPanel::removeDuplicateAddresses()
{
    boxes_->removeDuplicateAddresses();
}

void ContactPanel::clearEntry()
{
    w_.ui().txtEmail->clear();
    w_.ui().lblAlert->clear();
    w_.ui().chkRemove->setChecked(false);
}

void ContactPanel::setAlert(const QString& text)
{
    w_.ui().lblAlert->setText(text);
}

bool ContactPanel::rejectInvalid()
{
    auto& ui = w_.ui();
    ui.txtEmail->setText(rules::normalizeAddress(ui.txtEmail->text(), w_.ctx().settings.domains));
    if (!rules::isValidAddress(ui.txtEmail->text())) {
        setAlert(QString());
        return false;
    }
    w_.ctx().dialogs.beep();
    setAlert(kInvalid);
    ui.txtEmail->clear();
    ui.txtEmail->setFocus();
    return true;
}

bool ContactPanel::onAddressKeyPress(int keyCode)
{
    if (keyCode == 0) // not a character: arrows, Delete and the like go to the box
        return false;
    auto& ui = w_.ui();
    if (keyCode == widgets::kEnterKey && !rules::trimSpaces(ui.txtEmail->text()).isEmpty()) {
        if (rejectInvalid())
            return true;
        ui.cmdSave->setFocus();
    }
    const bool discard = !rules::isAddressChar(keyCode);
    // The check sees the text before this key's character is added; when it
    // empties the box, the key is dropped too so the box stays empty.
    return pointOutExisting() || discard;
}

void ContactPanel::onAddressLeft()
{
    if (rules::trimSpaces(w_.ui().txtEmail->text()).isEmpty())
        return;
    if (!rejectInvalid())
        findExisting();
}

void ContactPanel::findExisting()
{
    (void)pointOutExisting();
}

bool ContactPanel::pointOutExisting()
{
    auto& ui = w_.ui();
    const QString typed = ui.txtEmail->text();
    if (rules::trimSpaces(typed).isEmpty())
        return false;
    const QString address = rules::normalizeAddress(typed, w_.ctx().settings.domains);
    const Result<AddressState> state = addressState(w_.ctx().db, address);
    if (!state) {
        views::showErrorBox(w_, state.error());
        return false;
    }
    if (state->email.isEmpty()) {
        setAlert(QString());
        return false;
    }
    w_.ctx().dialogs.beep();
    setAlert(kInvalid);
    widgets::GridView* grid = ui.fg;
    if (state->removeItem == QLatin1String("Y") || state->removeItem == QLatin1String("F"))
        grid = ui.fgRemoved;
    else if (state->status == QLatin1String("SEND"))
        grid = ui.vfg;
    grid->setTopRow(1);
    if (const int row = grid->findRow(typed, 1); row > 0) {
        grid->setRow(row);
        grid->setTopRow(row);
    }
    ui.txtEmail->clear();
    ui.txtEmail->setFocus();
    return true;
}

void ContactPanel::listReload()
{
    if (w_.views().filter().byCategoryOrUser())
        w_.reloadGrids();
}

void ContactPanel::saveAddress()
{
    auto& ui = w_.ui();
    auto& ctx = w_.ctx();
    if (rules::trimSpaces(ui.txtEmail->text()).isEmpty()) {
        ctx.dialogs.message(&w_, QStringLiteral("Please Type the Email "), QStringLiteral("Need  Email "),
                            widgets::Dialogs::Icon::Information);
        ui.txtEmail->setFocus();
        return;
    }
    if (rejectInvalid())
        return;

    const QString address = ui.txtEmail->text().toLower();
    Status saved = [&]() -> Status {
        store::Transaction tx(ctx.db);
        if (!tx.started())
            return tx.started();
        const Result<bool> exists = addressExists(ctx.db, ui.txtEmail->text());
        if (!exists)
            return exists.error();
        if (!*exists) {
            const QString category = rules::trimSpaces(ui.cmbCategory->currentText());
            const NewContact row{address,
                                 category.isEmpty() ? QStringLiteral("General") : category,
                                 rules::trimSpaces(ui.cmbUser->currentText()),
                                 rules::trimSpaces(ui.cmbCountry->currentText()),
                                 rules::trimSpaces(ui.cmbCity->currentText()),
                                 ctx.clock.today()};
            if (Status s = insertContact(ctx.db, row); !s)
                return s;
            setAlert(kUpdated);
        }
        if (ui.chkRemove->checkState() != Qt::PartiallyChecked) {
            const QString flag = ui.chkRemove->isChecked() ? QStringLiteral("Y") : QStringLiteral("N");
            if (Status s = setRemoveFlag(ctx.db, address, flag); !s)
                return s;
        }
        return tx.commit();
    }();
    if (!saved) {
        views::showErrorBox(w_, saved.error());
        clearEntry();
        if (const views::MailboxFilter boxes = w_.views().filter(); boxes.byCategoryOrUser())
            w_.views().loadFilteredGrids(boxes);
        else
            w_.views().loadAllGrids();
        return;
    }
    if (ui.chkAutoLoad->isChecked())
        listReload();
    clearEntry();
    setAlert(kUpdated);
    ui.txtEmail->setFocus();
    w_.showDayStatus();
    w_.showCounters();
}

void ContactPanel::deleteTypedAddress()
{
    const QString typed = w_.ui().txtEmail->text();
    if (!typed.isEmpty()) {
        if (Status s = deleteAddress(w_.ctx().db, typed); !s)
            views::showErrorBox(w_, s.error());
    }
    clearEntry();
    listReload();
}

void ContactPanel::cancelEntry()
{
    w_.ui().txtEmail->clear();
    w_.ui().fDate->clear();
    w_.ui().LDate->clear();
}

} // namespace sollerin::contacts
