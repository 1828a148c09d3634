#include "contacts/ContactPanel.h"

#include "context/AppContext.h"
#include "contacts/SendStateBoxes.h"
#include "rules/AddressRules.h"
#include "store/Contacts.h"
#include "ui_ContactPanel.h"
#include "widgets/Accessibility.h"
#include "widgets/IconTheme.h"
#include "widgets/LookupBoxes.h"
#include "widgets/WidgetHooks.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QKeyEvent>
#include <QScrollArea>

namespace sollerin::contacts {

namespace {
// Shared by rejectInvalid and pointOutExisting, so the alert alone does not tell which of them
// emptied the box.
const QString kInvalid = QStringLiteral("Already Exist / Invalid Email ID.");
const QString kUpdated = QStringLiteral("Entry Updated Successfully");
const QString kAlertName = QStringLiteral("Alert");
} // namespace

ContactPanel::ContactPanel(context::AppContext& ctx, QWidget* parent)
    : QGroupBox(parent), ctx_(ctx), ui_(std::make_unique<Ui::ContactPanel>())
{
    ui_->setupUi(this);
    auto& ui = *ui_;
    widgets::setButtonIcons({
        {ui.cmdSave, "document-save", QStyle::SP_DialogSaveButton},
        {ui.cmdSearch, "edit-find", QStyle::SP_FileDialogContentsView},
        {ui.cmdDelete, "edit-delete", QStyle::SP_TrashIcon},
        {ui.cmdCancel, "edit-clear", QStyle::SP_DialogResetButton},
        {ui.cmdClose, "application-exit", QStyle::SP_DialogCloseButton},
    });
    widgets::setAlertTone(ui.lblAlert, true);
    // Room for two lines at all times, from the top: the buttons below stay
    // where they are when an alert comes or goes, and a text that wraps is
    // never cut to the halves of two lines.
    ui.lblAlert->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ui.lblAlert->setMinimumHeight(2 * ui.lblAlert->fontMetrics().lineSpacing() + 2);
    // Two buttons of the old bar that never did anything: kept, out of sight,
    // so the bar offers only what works (the bulk send is on the bar above).
    for (QAbstractButton* inert : {ui.CommandButton3, ui.CommandButton4})
        inert->hide();
    entryActions_ = {widgets::buttonAction(ui.cmdSave, QStringLiteral("&Save the Address")),
                     widgets::buttonAction(ui.cmdSearch, QStringLiteral("Searc&h for the Address")),
                     widgets::buttonAction(ui.cmdDelete, QStringLiteral("&Delete the Address")),
                     widgets::buttonAction(ui.cmdCancel, QStringLiteral("&Cancel the Entry"))};
    // Ctrl+Q, where the desktop's key scheme names no key for Quit (as Windows' does not).
    const QList<QKeySequence> quit = QKeySequence::keyBindings(QKeySequence::Quit);
    quitAction_ = widgets::buttonAction(ui.cmdClose, QStringLiteral("&Quit"),
                                        quit.isEmpty() ? QKeySequence(Qt::CTRL | Qt::Key_Q) : quit.first());
    quitAction_->setMenuRole(QAction::QuitRole);

    boxes_ = std::make_unique<SendStateBoxes>(*this);

    history_ = new QLabel(this);
    history_->setObjectName(QStringLiteral("lblHistory"));
    history_->setAccessibleName(QStringLiteral("Send history"));
    history_->setWordWrap(true);
    history_->setTextFormat(Qt::PlainText);
    history_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Below the buttons and the counter, in room of its own of two lines that
    // is kept while no history shows, so that opening a row moves nothing; a
    // longer history scrolls there, and its tooltip holds the whole of it.
    historyArea_ = new QScrollArea(this);
    historyArea_->setObjectName(QStringLiteral("scrollHistory"));
    historyArea_->setFrameShape(QFrame::NoFrame);
    historyArea_->setWidgetResizable(true);
    historyArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    historyArea_->setFixedHeight(2 * history_->fontMetrics().lineSpacing() + 4);
    QSizePolicy kept = historyArea_->sizePolicy();
    kept.setRetainSizeWhenHidden(true);
    historyArea_->setSizePolicy(kept);
    history_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    historyArea_->setWidget(history_);
    historyArea_->viewport()->setAutoFillBackground(false);
    history_->setAutoFillBackground(false);
    historyArea_->hide();
    ui.layoutContact->insertWidget(ui.layoutContact->indexOf(ui.lblCounter) + 1, historyArea_);

    // Selection boxes reload their lists whenever they gain the focus; the
    // user box is filled at load and when the mailbox's user box reloads.
    lookups_ = std::make_unique<widgets::LookupBoxes>(
        std::initializer_list<widgets::LookupBoxes::Box>{{ui.cmbCategory, store::Lookup::Category},
                                                         {ui.cmbUser, store::Lookup::User, false},
                                                         {ui.cmbCountry, store::Lookup::Country},
                                                         {ui.cmbCity, store::Lookup::City}},
        [this](store::Lookup which) { Q_EMIT lookupWanted(which); });
    // Enter moves from field to field.
    const std::pair<QWidget*, QWidget*> chain[] = {
        {ui.cmbUser, ui.cmbCountry},
        {ui.cmbCountry, ui.cmbCity},
        {ui.cmbCity, ui.cmbCategory},
        {ui.cmbCategory, ui.txtEmail},
    };
    for (const auto& [from, to] : chain)
        widgets::enterMovesFocus(from, to);

    ui.txtEmail->setMaxLength(48);
    widgets::onFocusIn(ui.txtEmail, [this] { ui_->txtEmail->selectAll(); });
    widgets::onKeyPress(ui.txtEmail, [this](QKeyEvent* e) { return onAddressKeyPress(widgets::keyCode(e)); });
    widgets::onFocusOut(ui.txtEmail, [this](Qt::FocusReason why) { onAddressLeft(why); });
    connect(ui.cmdSave, &QPushButton::clicked, this, [this] { saveAddress(); });
    for (QLineEdit* field : {ui.txtFirstName, ui.txtLastName, ui.txtCompany, ui.txtPhone})
        connect(field, &QLineEdit::textEdited, this, [this] { personEdited_ = true; });
    // showPerson() sets the text first, then takes the edit back.
    connect(ui.txtCustomFields, &QPlainTextEdit::textChanged, this, [this] { personEdited_ = true; });
    connect(ui.cmdSearch, &QPushButton::clicked, this, [this] { searchAddress(); });
    connect(ui.cmdDelete, &QPushButton::clicked, this, [this] { deleteTypedAddress(); });
    connect(ui.cmdCancel, &QPushButton::clicked, this, [this] { cancelEntry(); });
    connect(ui.cmdClose, &QPushButton::clicked, this, &ContactPanel::closeRequested);
}

// Defined here, where the classes behind the unique_ptr members are complete; the header only
// declares them.
ContactPanel::~ContactPanel() = default;

const QString& ContactPanel::permissionSlot() const
{
    return boxes_->permissionSlot();
}

void ContactPanel::setTypedAside(bool aside)
{
    ui_->chkRemove->setChecked(aside);
    boxes_->onRemoveReleased();
}

void ContactPanel::focusAddress()
{
    ui_->txtEmail->setFocus(Qt::ShortcutFocusReason);
    ui_->txtEmail->selectAll();
}

void ContactPanel::setUser(const QString& user)
{
    ui_->cmbUser->setCurrentText(user);
}

void ContactPanel::lockUserBox()
{
    // Disabling stops the operator only. setUser and showRow can still change the text, and
    // saveAddress still reads the user from this box.
    ui_->cmbUser->setEnabled(false);
}

void ContactPanel::lockDelete()
{
    ui_->cmdDelete->setEnabled(false);
}

void ContactPanel::startNewAddress()
{
    ui_->txtEmail->clear();
    ui_->txtEmail->setFocus();
}

void ContactPanel::showRow(const store::OpenedRow& row)
{
    ui_->cmbUser->setCurrentText(row.user);
    ui_->cmbCategory->setCurrentText(row.category);
    ui_->cmbCountry->setCurrentText(row.country);
    ui_->cmbCity->setCurrentText(row.city);
    ui_->txtEmail->setText(row.email);
    showPerson(row.person);
    ui_->chkRemove->setChecked(row.removed);
    history_->setText(row.history);
    history_->setAccessibleDescription(row.history);
    history_->setToolTip(row.history);
    historyArea_->setVisible(!row.history.isEmpty());
}

void ContactPanel::showTodayCounter(const QString& text)
{
    widgets::showValue(ui_->lblCounter, text);
}

void ContactPanel::showLookup(store::Lookup which, const QStringList& values)
{
    lookups_->show(which, values);
}

void ContactPanel::showError(const Error& error)
{
    widgets::showErrorBox(ctx_.dialogs, window(), error);
}

void ContactPanel::removeDuplicateAddresses()
{
    boxes_->removeDuplicateAddresses();
}

store::PersonFields ContactPanel::typedPerson() const
{
    const auto& ui = *ui_;
    store::PersonFields person{rules::trimSpaces(ui.txtFirstName->text()),
                               rules::trimSpaces(ui.txtLastName->text()),
                               rules::trimSpaces(ui.txtCompany->text()),
                               rules::trimSpaces(ui.txtPhone->text()),
                               {}};
    // "Name: value", one field a line.
    const QStringList lines = ui.txtCustomFields->toPlainText().split(u'\n');
    for (const QString& line : lines) {
        const qsizetype colon = line.indexOf(u':');
        const QString name = line.left(colon).trimmed();
        const QString value = colon < 0 ? QString() : line.mid(colon + 1).trimmed();
        if (!name.isEmpty() && !value.isEmpty())
            person.custom.insert(name, value);
    }
    return person;
}

void ContactPanel::showPerson(const store::PersonFields& person)
{
    auto& ui = *ui_;
    ui.txtFirstName->setText(person.firstName);
    ui.txtLastName->setText(person.lastName);
    ui.txtCompany->setText(person.company);
    ui.txtPhone->setText(person.phone);
    QStringList lines;
    for (auto it = person.custom.cbegin(); it != person.custom.cend(); ++it)
        lines << it.key() + QStringLiteral(": ") + it.value();
    ui.txtCustomFields->setPlainText(lines.join(u'\n'));
    personEdited_ = false;
}

void ContactPanel::clearEntry()
{
    ui_->txtEmail->clear();
    showPerson({});
    setAlert(QString());
    ui_->chkRemove->setChecked(false);
}

void ContactPanel::setAlert(const QString& text, AlertTone tone)
{
    widgets::setAlertTone(ui_->lblAlert, tone == AlertTone::Warning && text != kUpdated);
    widgets::showAlert(ui_->lblAlert, text, kAlertName);
}

// True means the box has been emptied and has the focus again, so the caller must stop there.
bool ContactPanel::rejectInvalid()
{
    auto& ui = *ui_;
    // Written back to the box before the test: after a false result, callers such as saveAddress
    // read the normalised address from the box itself.
    ui.txtEmail->setText(rules::normalizeAddress(ui.txtEmail->text(), ctx_.settings.domains));
    if (!rules::isValidAddress(ui.txtEmail->text())) {
        setAlert(QString());
        return false;
    }
    ctx_.dialogs.beep();
    setAlert(kInvalid);
    ui.txtEmail->clear();
    ui.txtEmail->setFocus();
    return true;
}

bool ContactPanel::onAddressKeyPress(int keyCode)
{
    if (keyCode == 0) // no character: Tab, arrows, Delete and shortcuts keep their meaning
        return false;
    auto& ui = *ui_;
    if (keyCode == widgets::kEnterKey && !rules::trimSpaces(ui.txtEmail->text()).isEmpty()) {
        if (rejectInvalid())
            return true;
        // Enter does not stop here: it still passes through the lookup below. Moving the focus
        // also runs onAddressLeft, which may already have emptied the box, and the lookup then
        // returns false at once.
        ui.cmdSave->setFocus();
    }
    const bool discard = !rules::isAddressChar(keyCode);
    // The check sees the text before this key's character is added; when it
    // empties the box, the key is dropped too so the box stays empty.
    return pointOutExisting() || discard;
}

void ContactPanel::onAddressLeft(Qt::FocusReason why)
{
    auto& ui = *ui_;
    if (rules::trimSpaces(ui.txtEmail->text()).isEmpty())
        return;
    // Clicking Save, Search or Delete (or pressing its Alt key) acts on the
    // address as typed: the button checks it itself, and emptying the box on
    // the way would leave the button nothing to act on.
    const QWidget* to = QApplication::focusWidget();
    const bool toButton = to == ui.cmdSave || to == ui.cmdSearch || to == ui.cmdDelete;
    // Only a click or an Alt key takes this way. Reaching the same button with Tab, or by the
    // setFocus call in onAddressKeyPress, carries another focus reason and goes through the checks
    // below.
    if (toButton && (why == Qt::MouseFocusReason || why == Qt::ShortcutFocusReason)) {
        ui.txtEmail->setText(rules::normalizeAddress(ui.txtEmail->text(), ctx_.settings.domains));
        return;
    }
    if (!rejectInvalid())
        findExisting();
}

void ContactPanel::findExisting()
{
    (void)pointOutExisting();
}

bool ContactPanel::pointOutExisting()
{
    auto& ui = *ui_;
    const QString typed = ui.txtEmail->text();
    if (rules::trimSpaces(typed).isEmpty())
        return false;
    const QString address = rules::normalizeAddress(typed, ctx_.settings.domains);
    const Result<store::AddressState> state = store::addressState(ctx_.db, address);
    if (!state) {
        showError(state.error());
        return false;
    }
    if (state->email.isEmpty()) {
        setAlert(QString());
        return false;
    }
    ctx_.dialogs.beep();
    setAlert(kInvalid);
    store::Mailbox box = store::Mailbox::Inbox;
    if (state->removeItem == QLatin1String("Y") || state->removeItem == QLatin1String("F"))
        box = store::Mailbox::Removed;
    else if (state->status == QLatin1String("SEND"))
        box = store::Mailbox::Sent;
    Q_EMIT existingFound(box, typed);
    ui.txtEmail->clear();
    ui.txtEmail->setFocus();
    return true;
}

void ContactPanel::listReload()
{
    if (filter_.byCategoryOrUser())
        Q_EMIT gridsReloadRequested(store::GridLoad::ByUser);
}

void ContactPanel::saveAddress()
{
    auto& ui = *ui_;
    auto& ctx = ctx_;
    if (rules::trimSpaces(ui.txtEmail->text()).isEmpty()) {
        ctx.dialogs.message(window(), QStringLiteral("Please Type the Email "), QStringLiteral("Need  Email "),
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
        const Result<bool> exists = store::addressExists(ctx.db, ui.txtEmail->text());
        if (!exists)
            return exists.error();
        if (!*exists) {
            const QString category = rules::trimSpaces(ui.cmbCategory->currentText());
            const store::NewContact row{address,
                                        category.isEmpty() ? QStringLiteral("General") : category,
                                        rules::trimSpaces(ui.cmbUser->currentText()),
                                        rules::trimSpaces(ui.cmbCountry->currentText()),
                                        rules::trimSpaces(ui.cmbCity->currentText()),
                                        ctx.clock.today(),
                                        typedPerson()};
            if (Status s = store::insertContact(ctx.db, row); !s)
                return s;
            setAlert(kUpdated);
        } else if (personEdited_) {
            // Like every change by address, on every row of the address.
            if (Status s = store::setPersonFields(ctx.db, address, typedPerson()); !s)
                return s;
        }
        if (ui.chkRemove->checkState() != Qt::PartiallyChecked) {
            const QString flag = ui.chkRemove->isChecked() ? QStringLiteral("Y") : QStringLiteral("N");
            if (Status s = store::setRemoveFlag(ctx.db, address, flag); !s)
                return s;
        }
        return tx.commit();
    }();
    if (!saved) {
        showError(saved.error());
        clearEntry();
        Q_EMIT gridsReloadRequested(filter_.byCategoryOrUser() ? store::GridLoad::Filtered : store::GridLoad::All);
        return;
    }
    if (ui.chkAutoLoad->isChecked())
        listReload();
    clearEntry();
    setAlert(kUpdated);
    ui.txtEmail->setFocus();
    Q_EMIT dayStatusStale();
    Q_EMIT countersStale();
}

void ContactPanel::deleteTypedAddress()
{
    const QString typed = ui_->txtEmail->text();
    if (!typed.isEmpty()) {
        if (Status s = store::deleteAddress(ctx_.db, typed); !s)
            showError(s.error());
    }
    clearEntry();
    listReload();
}

// Clears less than clearEntry does: the alert and the Remove box stay as they are.
void ContactPanel::cancelEntry()
{
    ui_->txtEmail->clear();
    Q_EMIT dateRangeCleared();
}

} // namespace sollerin::contacts
