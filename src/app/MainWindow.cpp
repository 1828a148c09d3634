#include "app/MainWindow.h"

#include "store/Accounts.h"
#include "compose/ComposePanel.h"
#include "contacts/ContactPanel.h"
#include "import/UploadWindow.h"
#include "widgets/WidgetHooks.h"
#include "send/SendController.h"
#include "store/Lookups.h"
#include "ui_frmBrimtack.h"
#include "views/MailboxViews.h"

#include <QApplication>
#include <QCloseEvent>
#include <QStyle>

namespace sollerin::app {

namespace {

void fill(store::Db& db, store::Lookup which, std::initializer_list<QComboBox*> boxes)
{
    // Empty every box first (list and text), then add what the query returns.
    for (QComboBox* box : boxes) {
        box->clear();
        box->setCurrentText(QString());
    }
    const QStringList values = store::loadLookup(db, which).valueOr({});
    for (QComboBox* box : boxes) {
        box->addItems(values);
        box->setCurrentIndex(-1);
        box->setCurrentText(QString());
    }
}

QIcon themed(const char* name, QStyle::StandardPixmap fallback)
{
    const QString n = QString::fromLatin1(name);
    if (QIcon::hasThemeIcon(n))
        return QIcon::fromTheme(n);
    return QApplication::style()->standardIcon(fallback);
}

} // namespace

MainWindow::MainWindow(AppContext& ctx, QWidget* parent)
    : QMainWindow(parent), ctx_(ctx), ui_(std::make_unique<Ui::frmBrimtack>())
{
    ui_->setupUi(this);
    setupLook();

    contacts_ = std::make_unique<contacts::ContactPanel>(*this);
    views_ = std::make_unique<views::MailboxViews>(*this);
    compose_ = std::make_unique<compose::ComposePanel>(*this);
    send_ = std::make_unique<send::SendController>(*this);

    // Selection boxes reload their lists whenever they gain the focus.
    widgets::onFocusIn(ui_->cmbCategory, [this] { loadCategories(); });
    widgets::onFocusIn(ui_->cmbCategory2, [this] { loadCategories(); });
    widgets::onFocusIn(ui_->cmbUser2, [this] { loadUsers(); });
    widgets::onFocusIn(ui_->cmbCountry, [this] { loadCountries(); });
    widgets::onFocusIn(ui_->cmbCountry2, [this] { loadCountries(); });
    widgets::onFocusIn(ui_->cmbCity, [this] { loadCities(); });
    widgets::onFocusIn(ui_->cmbcity2, [this] { loadCities(); });
    widgets::onFocusIn(ui_->cmbTemplate, [this] { loadTemplates(); });

    // Enter moves from field to field.
    const std::pair<QWidget*, QWidget*> chain[] = {
        {ui_->txtServer, ui_->txtUsername},    {ui_->txtUsername, ui_->txtPassword},
        {ui_->txtPassword, ui_->txtPort},      {ui_->txtPort, ui_->txtSendLimit},
        {ui_->txtSendLimit, ui_->txtFromName}, {ui_->txtFromName, ui_->txtFromEmail},
        {ui_->txtFromEmail, ui_->txtTo},       {ui_->txtTo, ui_->mReply},
        {ui_->mReply, ui_->txtSubject},        {ui_->txtSubject, ui_->txtCC},
        {ui_->txtCC, ui_->textAttachments},    {ui_->cmbUser, ui_->cmbCountry},
        {ui_->cmbCountry, ui_->cmbCity},       {ui_->cmbCity, ui_->cmbCategory},
        {ui_->cmbCategory, ui_->txtEmail},
    };
    for (const auto& [from, to] : chain)
        widgets::enterMovesFocus(from, to);

    connect(ui_->cmdClose, &QPushButton::clicked, this, &MainWindow::close);
    connect(ui_->cmdUpload, &QToolButton::clicked, this, [this] { import::openUploadWindow(*this); });
    // These buttons are kept for their place in the layout; they do nothing.
    for (QAbstractButton* inert :
         {static_cast<QAbstractButton*>(ui_->BtnCancel), static_cast<QAbstractButton*>(ui_->CommandButton3),
          static_cast<QAbstractButton*>(ui_->CommandButton4)})
        inert->setToolTip(QString());
}

MainWindow::~MainWindow() = default;

void MainWindow::setupLook()
{
    struct IconOf {
        QAbstractButton* button;
        const char* theme;
        QStyle::StandardPixmap fallback;
    };
    const IconOf icons[] = {
        {ui_->cmdSend, "mail-send", QStyle::SP_ArrowForward},
        {ui_->CommandButton1, "mail-forward", QStyle::SP_MediaSeekForward},
        {ui_->cmdUpload, "document-import", QStyle::SP_DialogOpenButton},
        {ui_->cmdTXT, "text-x-generic", QStyle::SP_FileIcon},
        {ui_->cmdXLS, "x-office-spreadsheet", QStyle::SP_FileDialogDetailedView},
        {ui_->cmdUpdate, "document-save", QStyle::SP_DialogSaveButton},
        {ui_->BtnCancel, "dialog-cancel", QStyle::SP_DialogCancelButton},
        {ui_->btnB, "format-text-bold", QStyle::SP_TitleBarNormalButton},
        {ui_->btnI, "format-text-italic", QStyle::SP_TitleBarNormalButton},
        {ui_->btnU, "format-text-underline", QStyle::SP_TitleBarNormalButton},
        {ui_->btnC, "format-text-color", QStyle::SP_DesktopIcon},
        {ui_->btnInsert, "insert-image", QStyle::SP_FileDialogContentsView},
        {ui_->cmdSave, "document-save", QStyle::SP_DialogSaveButton},
        {ui_->cmdSearch, "edit-find", QStyle::SP_FileDialogContentsView},
        {ui_->cmdDelete, "edit-delete", QStyle::SP_TrashIcon},
        {ui_->cmdCancel, "edit-clear", QStyle::SP_DialogResetButton},
        {ui_->cmdClose, "application-exit", QStyle::SP_DialogCloseButton},
        {ui_->cmdRefresh, "view-refresh", QStyle::SP_BrowserReload},
        {ui_->btnAdd, "list-add", QStyle::SP_FileDialogNewFolder},
        {ui_->btnClear, "edit-clear", QStyle::SP_DialogResetButton},
    };
    for (const IconOf& i : icons)
        i.button->setIcon(themed(i.theme, i.fallback));
    ui_->splitMain->setStretchFactor(0, 0);
    ui_->splitMain->setStretchFactor(1, 1);
    ui_->splitMain->setSizes({330, 1000});
    // Extra height goes to the lists; the message keeps what it needs.
    ui_->splitRight->setStretchFactor(0, 0);
    ui_->splitRight->setStretchFactor(1, 1);
    ui_->splitRight->setSizes({300, 420});
    ui_->layoutBottom->setSpacing(24);
    ui_->lblAlert->setStyleSheet(QStringLiteral("color: #b3261e; font-weight: 600;"));
    ui_->Label16->setStyleSheet(QStringLiteral("font-weight: 600;"));
}

void MainWindow::load(const QString& loginUser)
{
    contacts_->removeDuplicateAddresses();
    loadUsers();
    ui_->cmbUser2->setCurrentText(loginUser);
    ui_->cmbUser->setCurrentText(loginUser);
    if (!store::isAdmin(ui_->cmbUser2->currentText())) {
        for (QWidget* w : std::initializer_list<QWidget*>{ui_->cmbUser2, ui_->cmbUser, ui_->txtServer, ui_->txtUsername,
                                                          ui_->txtPassword, ui_->txtPort, ui_->txtSendLimit,
                                                          ui_->chkSSL, ui_->cmdUpdate, ui_->cmdDelete})
            w->setEnabled(false);
    } else {
        ui_->cmbUser2->setCurrentText(QString());
    }
    compose_->fillCharsets();
    compose_->fillFontsAndSizes();
    compose_->prepareEditor();
    compose_->clearAttachments();
    send_->createEngines();
    loadSenderProfile();
    showDayStatus();
    refreshLists();
}

void MainWindow::loadCategories()
{
    fill(ctx_.db, store::Lookup::Category, {ui_->cmbCategory, ui_->cmbCategory2});
}

void MainWindow::loadUsers()
{
    fill(ctx_.db, store::Lookup::User, {ui_->cmbUser, ui_->cmbUser2});
}

void MainWindow::loadCountries()
{
    fill(ctx_.db, store::Lookup::Country, {ui_->cmbCountry, ui_->cmbCountry2});
}

void MainWindow::loadCities()
{
    fill(ctx_.db, store::Lookup::City, {ui_->cmbCity, ui_->cmbcity2});
}

void MainWindow::loadTemplates()
{
    fill(ctx_.db, store::Lookup::Template, {ui_->cmbTemplate});
}

void MainWindow::reloadGrids()
{
    views_->reloadGrids();
}
void MainWindow::showCounters()
{
    views_->showCounters();
}
void MainWindow::loadDateRange()
{
    views_->loadDateRange();
}
void MainWindow::refreshLists()
{
    views_->refreshLists();
}
void MainWindow::showDayStatus()
{
    send_->showDayStatus();
}
void MainWindow::loadSenderProfile()
{
    compose_->loadSenderProfile();
}
void MainWindow::loadTemplateFields()
{
    compose_->loadTemplateFields();
}
void MainWindow::clearEntry()
{
    contacts_->clearEntry();
}
void MainWindow::findExisting()
{
    contacts_->findExisting();
}

void MainWindow::unload()
{
    if (unloaded_)
        return;
    unloaded_ = true;
    send_->stopEverything();
    if (ctx_.db.isOpen())
        ctx_.db.close();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    unload();
    event->accept();
    Q_EMIT unloaded();
}

} // namespace sollerin::app
