/*
 * Puts the program's panels into one window and joins them by signals, with the window passing on
 * what one panel has and another needs. The mailbox panel's filter is the shared state: its user
 * decides whose profile is loaded, whose message is saved and what a send covers. The constructor
 * places the panels, makes the send controller and then connects them; load() afterwards fills
 * everything for the user who logged in. Closing runs through closeEvent(), which may hold the
 * close for unsaved text or a send before it keeps the layout and unload() closes the database.
 */
#include "app/MainWindow.h"

#include "app/RestoreDialog.h"

#include "bounces/BounceMenu.h"
#include "compose/ComposePanel.h"
#include "compose/DeliverySettingsDialog.h"
#include "compose/SmtpPanel.h"
#include "contacts/ContactPanel.h"
#include "core/WorkerThread.h"
#include "import/UploadWindow.h"
#include "send/RunBar.h"
#include "send/SendController.h"
#include "store/Accounts.h"
#include "store/Lookups.h"
#include "ui_frmBrimtack.h"
#include "views/Exports.h"
#include "views/MailboxPanel.h"
#include "views/StatusBar.h"
#include "widgets/Accessibility.h"
#include "widgets/IconTheme.h"
#include "widgets/WidgetHooks.h"

#include "context/WindowState.h"
#include "core/OwnerOnly.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace sollerin::app {

// What a send reads and shows in the panels around the run bar.
class MainWindow::SendLink final : public send::SendView {
public:
    // Keeps a reference to the window and looks up the panel at each call, so the panels must be
    // placed before a send uses the link, and the link must not outlive the window.
    explicit SendLink(MainWindow& w) : w_(w) { }

    // The fields come without the body, which a send fetches through body() when it needs it.
    compose::MessageFields messageFields() override { return w_.compose_->messageFields(compose::Body::Skip); }
    compose::BodyTexts body() override { return w_.compose_->body(); }
    bool bodyEmpty() const override { return w_.compose_->bodyEmpty(); }
    QString toAddress() const override { return w_.compose_->toAddress(); }
    void setToAddress(const QString& address) override { w_.compose_->setToAddress(address); }
    QString fromName() const override { return w_.compose_->fromName(); }
    QString server() const override { return w_.smtp_->server(); }
    QString sendLimitText() const override { return w_.smtp_->sendLimitText(); }
    bool settingsLocked() const override { return w_.smtp_->settingsLocked(); }
    QString startTime() const override { return w_.smtp_->startTime(); }
    void setStartTime(const QString& text) override { w_.smtp_->setStartTime(text); }
    void setEndTime(const QString& text) override { w_.smtp_->setEndTime(text); }
    QString statusText() const override { return w_.statusBar_->statusText(); }
    void setStatusText(const QString& text) override { w_.statusBar_->setStatusText(text); }
    // Locks the server settings and the message together; the lists and the contact panel are not
    // touched here.
    void setEditable(bool editable) override
    {
        w_.smtp_->setEnabled(editable);
        w_.compose_->setEnabled(editable);
    }
    void setFilterUser(const QString& user) override { w_.mailbox_->setFilterUser(user); }
    std::optional<store::GridFilter> runSelection() override { return w_.mailbox_->runSelection(); }
    int inboxRows() const override { return w_.mailbox_->inboxRows(); }
    QString inboxAddress(int row) const override { return w_.mailbox_->inboxAddress(row); }
    bool removeInboxRows(std::vector<int> rows) override { return w_.mailbox_->removeInboxRows(std::move(rows)); }
    void reloadGrids() override { w_.reloadGrids(); }
    void reloadGridsInBackground(std::function<void()> shown) override
    {
        w_.mailbox_->reloadGridsInBackground(std::move(shown));
    }
    void showCountersInBackground(std::function<void()> shown) override
    {
        w_.mailbox_->showCountersInBackground(std::move(shown));
    }
    void showCounters() override { w_.showCounters(); }
    void loadSenderProfile() override { w_.loadSenderProfile(); }
    // The certificate is stored for the user in the mailbox filter, which for an admin may be
    // someone other than the login user.
    void trustCertificate(const QString& server, const QString& sha256) override
    {
        w_.compose_->trustCertificate(w_.mailbox_->filter().user, server, sha256);
    }

private:
    MainWindow& w_;
};

MainWindow::MainWindow(context::AppContext& ctx, QWidget* parent)
    : QMainWindow(parent), ctx_(ctx), ui_(std::make_unique<Ui::frmBrimtack>())
{
    widgets::installAccessibleInterfaces();
    ui_->setupUi(this);
    // Everything below uses the panels, so they are placed first. connectPanels() also needs
    // send_, and buildMenus() needs both send_ and bounces_, which fixes the rest of the order.
    placePanels();
    setupLook();
    widgets::nameBuddiesByLabels(this);
    widgets::ctrlTabTurnsPages(this, mailbox_->mailboxTabs());
    sendLink_ = std::make_unique<SendLink>(*this);
    send_ = std::make_unique<send::SendController>(ctx_, *runBar_, *sendLink_);
    connectPanels();
    bounces_ = new bounces::BounceMenu(ctx_, *this);
    connect(bounces_, &bounces::BounceMenu::statusText, statusBar_, &views::StatusBar::setStatusText);
    // Handling bounces can change the rows, the counters and the state of the day, so the three
    // are shown anew together.
    connect(bounces_, &bounces::BounceMenu::addressesChanged, this, [this] {
        reloadGrids();
        showCounters();
        showDayStatus();
    });
    auto* restore = new QAction(QStringLiteral("Restore a backup…"), this);
    restore->setObjectName(QStringLiteral("actRestoreBackup"));
    restore->setToolTip(QStringLiteral("Go back to a copy of the database from the backups folder"));
    addAction(restore);
    // The run bar and the File menu share this one action, so its text, its enabled state and its
    // handler stay the same in both.
    runBar_->addDatabaseAction(restore, "document-revert", QStyle::SP_BrowserReload);
    connect(restore, &QAction::triggered, this, &MainWindow::offerRestore);
    buildMenus(restore);
    // With the menu bar in place: the size kept is that of the whole window.
    restoreLayout();
}

// Most entries are actions the panels own, so a menu entry and its button cannot differ in state.
// The panels and bounces_ must exist by now. Find, Preview, Help and About are made here, with
// object names by which they can be found.
void MainWindow::buildMenus(QAction* restore)
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    const auto menu = [bar](const QString& title, const char* name) {
        QMenu* m = bar->addMenu(title);
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };

    QMenu* file = menu(QStringLiteral("&File"), "menuFile");
    file->addActions(runBar_->fileActions());
    file->addSeparator();
    file->addAction(restore);
    file->addSeparator();
    file->addAction(contacts_->quitAction());

    QMenu* edit = menu(QStringLiteral("&Edit"), "menuEdit");
    edit->addActions(compose_->editActions());
    edit->addSeparator();
    edit->addActions(compose_->attachmentActions());
    edit->addSeparator();
    auto* find = edit->addAction(QStringLiteral("&Find an Address..."));
    find->setObjectName(QStringLiteral("actFind"));
    find->setShortcut(QKeySequence::Find);
    connect(find, &QAction::triggered, this, [this] {
        // The contact page is turned to first, so that the box which takes the focus is in sight.
        ui_->tabSide->setCurrentWidget(ui_->pageContact);
        contacts_->focusAddress();
    });

    QMenu* contacts = menu(QStringLiteral("&Contacts"), "menuContacts");
    contacts->addActions(contacts_->entryActions());

    // The bounce mailbox's menu, with the lists' own actions first.
    QMenu* mailbox = bounces_->menu();
    mailbox->setObjectName(QStringLiteral("menuMailbox"));
    // Null when the bounce menu has no actions; Qt then appends instead of inserting, so the
    // lists' actions and the separator still go in, in the same order.
    QAction* firstBounce = mailbox->actions().value(0);
    mailbox->insertActions(firstBounce, mailbox_->listActions());
    mailbox->insertSeparator(firstBounce);
    bar->addMenu(mailbox);

    QMenu* send = menu(QStringLiteral("&Send"), "menuSend");
    send->addActions(runBar_->sendActions());
    send->addSeparator();
    auto* preview = send->addAction(QStringLiteral("&Preview and Test..."));
    preview->setObjectName(QStringLiteral("actPreview"));
    connect(preview, &QAction::triggered, send_.get(), &send::SendController::showPreview);

    QMenu* tools = menu(QStringLiteral("&Tools"), "menuTools");
    tools->addAction(runBar_->saveAction());
    tools->addAction(smtp_->deliveryAction());

    QMenu* help = menu(QStringLiteral("&Help"), "menuHelp");
    auto* contents = help->addAction(QStringLiteral("Sollerin &Help"));
    contents->setObjectName(QStringLiteral("actHelp"));
    contents->setShortcut(QKeySequence::HelpContents);
    connect(contents, &QAction::triggered, this, &MainWindow::showHelp);
    auto* about = help->addAction(QStringLiteral("&About Sollerin"));
    about->setObjectName(QStringLiteral("actAbout"));
    // On macOS this role lets Qt move the entry to the application menu, where users of that
    // platform look for it.
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, &MainWindow::showAbout);

    // A right click on a grid offers the exports beside the row's own actions.
    const QList<QAction*> exports = runBar_->fileActions();
    // mid(1) leaves out the first of the run bar's file actions: of four, the last three are
    // passed on. The order of fileActions() therefore matters, and an export placed first there
    // would be missing from the grids' menu.
    mailbox_->addGridMenuActions(exports.mid(1));
}

void MainWindow::showHelp()
{
    // The object name is what finds a help window that is already open, so a second press brings
    // it forward instead of opening another. WA_DeleteOnClose below keeps this true: a closed
    // window is destroyed and no longer found.
    if (auto* open = findChild<QDialog*>(QStringLiteral("dlgHelp"))) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("dlgHelp"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Sollerin Help"));
    auto* text = new QTextBrowser(dialog);
    text->setObjectName(QStringLiteral("txtHelp"));
    text->setAccessibleName(QStringLiteral("Help"));
    text->setOpenExternalLinks(true);
    // The ":/" path is a resource built into the program, so the manual needs no file on disk. If
    // it cannot be opened, the window still appears, with no text.
    QFile manual(QStringLiteral(":/sollerin/README.md"));
    if (manual.open(QIODevice::ReadOnly))
        text->setMarkdown(QString::fromUtf8(manual.readAll()));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // Close has the reject role in a button box, so its press arrives as rejected().
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(text);
    layout->addWidget(buttons);
    dialog->resize(760, 600);
    // show() and not exec(): the help stays open beside the main window while the operator works
    // on.
    dialog->show();
}

void MainWindow::showAbout()
{
    ctx_.dialogs.message(this,
                         QStringLiteral("Sollerin %1\n\nSends one HTML message to every pending address of its "
                                        "encrypted contact list, through your SMTP server, within each user's "
                                        "daily limit.\n\nThe manual is under Help > Sollerin Help (F1); "
                                        "\"sollerin --help\" lists the commands.")
                             .arg(QStringLiteral(SOLLERIN_VERSION)),
                         QStringLiteral("About Sollerin"), widgets::Dialogs::Icon::Information);
}

MainWindow::~MainWindow()
{
    // The lister goes first, while the window that its callback would report to is still whole.
    backupLister_.reset();
    // The panels outlive the members below them; nothing they report reaches the shell any more.
    for (QObject* panel : std::initializer_list<QObject*>{runBar_, contacts_, smtp_, compose_, mailbox_, statusBar_})
        panel->disconnect();
}

void MainWindow::placePanels()
{
    runBar_ = new send::RunBar(ui_->scrollMainContents);
    ui_->layoutScrolled->insertWidget(0, runBar_);
    contacts_ = new contacts::ContactPanel(ctx_, ui_->pageContact);
    ui_->layoutPageContact->addWidget(contacts_);
    // The server settings scroll rather than make the whole window taller
    // than a laptop's screen.
    auto* smtpScroll = new QScrollArea(ui_->pageSmtp);
    smtpScroll->setObjectName(QStringLiteral("scrollSmtp"));
    smtpScroll->setFrameShape(QFrame::NoFrame);
    smtpScroll->setWidgetResizable(true);
    smtp_ = new compose::SmtpPanel(smtpScroll);
    smtpScroll->setWidget(smtp_);
    ui_->layoutPageSmtp->addWidget(smtpScroll);
    // The message panel takes a reference to the server panel, so smtp_ has to be made before it.
    compose_ = new compose::ComposePanel(ctx_, *smtp_, ui_->splitRight);
    ui_->splitRight->addWidget(compose_);
    mailbox_ = new views::MailboxPanel(ctx_, ui_->splitRight);
    // The message goes into the splitter before the lists. The stretch factors, the sizes set in
    // showEvent() and the kept divider state all count on that order.
    ui_->splitRight->addWidget(mailbox_);
    // The lists' filters sit under the contact panel, where its column has
    // room, so the lists keep their height for rows.
    ui_->layoutSide->addWidget(mailbox_->filterFrame());
    ui_->layoutSide->addStretch(1);
    statusBar_ = new views::StatusBar(ui_->centralwidget);
    ui_->layoutCentral->addWidget(statusBar_);
    // A taller window gives its height to the panels, not to the bars.
    ui_->layoutScrolled->setStretchFactor(ui_->splitMain, 1);
    ui_->layoutCentral->setStretchFactor(ui_->scrollMain, 1);
    // The menu bar above is the bars' margin: the panels keep the height it takes.
    const QMargins margins = ui_->layoutCentral->contentsMargins();
    // The bottom margin is capped, not set: 9 becomes 4, while 2 stays 2.
    ui_->layoutCentral->setContentsMargins(margins.left(), 0, margins.right(), std::min(margins.bottom(), 4));
    ui_->layoutCentral->setSpacing(3);
}

// Runs once, from the constructor, after the panels and send_ exist. Connecting twice would make
// each signal act twice.
void MainWindow::connectPanels()
{
    // The selection boxes of every panel share their lists.
    connect(contacts_, &contacts::ContactPanel::lookupWanted, this, &MainWindow::showLookup);
    connect(mailbox_, &views::MailboxPanel::lookupWanted, this, &MainWindow::showLookup);
    connect(compose_, &compose::ComposePanel::lookupWanted, this, &MainWindow::showLookup);

    // The mailbox filter is read by its panel and handed to the others.
    connect(mailbox_, &views::MailboxPanel::filterChanged, contacts_, &contacts::ContactPanel::setFilter);
    connect(mailbox_, &views::MailboxPanel::filterChanged, send_.get(), &send::SendController::setFilter);
    // A connection carries later changes alone, so the filter as it stands now is handed over by
    // hand, to the same two receivers.
    contacts_->setFilter(mailbox_->filter());
    send_->setFilter(mailbox_->filter());

    // The mailbox panel works the counters out once; the status bar shows the whole set and the
    // contact panel repeats today's line.
    connect(mailbox_, &views::MailboxPanel::countersShown, this, [this](const store::CounterLines& lines) {
        statusBar_->showCounters(lines);
        contacts_->showTodayCounter(lines.today);
    });
    // The day's status is shown after the profile is loaded, so that it follows the user whose
    // profile is now in place.
    connect(mailbox_, &views::MailboxPanel::profileWanted, this, [this] {
        loadSenderProfile();
        showDayStatus();
    });
    connect(mailbox_, &views::MailboxPanel::rangeLoaded, contacts_, &contacts::ContactPanel::startNewAddress);
    connect(mailbox_, &views::MailboxPanel::inboxAddressPicked, compose_, &compose::ComposePanel::setToAddress);
    connect(mailbox_, &views::MailboxPanel::rowOpened, contacts_, &contacts::ContactPanel::showRow);

    connect(contacts_, &contacts::ContactPanel::existingFound, mailbox_, &views::MailboxPanel::pointAt);
    connect(contacts_, &contacts::ContactPanel::gridsReloadRequested, mailbox_, &views::MailboxPanel::loadGrids);
    connect(contacts_, &contacts::ContactPanel::dayStatusStale, this, &MainWindow::showDayStatus);
    connect(contacts_, &contacts::ContactPanel::countersStale, this, &MainWindow::showCounters);
    connect(contacts_, &contacts::ContactPanel::sendStatusCleared, mailbox_, &views::MailboxPanel::loadDateRange);
    connect(contacts_, &contacts::ContactPanel::dateRangeCleared, mailbox_, &views::MailboxPanel::clearDateRange);
    connect(contacts_, &contacts::ContactPanel::closeRequested, this, &MainWindow::close);
    connect(mailbox_, &views::MailboxPanel::asideWanted, contacts_, &contacts::ContactPanel::setTypedAside);
    // Queued, so that close() runs after the controller has returned from its signal. A direct
    // call would stop the engines and close the database from inside the controller's own code.
    connect(send_.get(), &send::SendController::readyToClose, this, &MainWindow::close, Qt::QueuedConnection);

    connect(smtp_, &compose::SmtpPanel::leftByEnter, compose_, &compose::ComposePanel::focusFirstField);
    connect(smtp_, &compose::SmtpPanel::deliverySettingsRequested, this, [this] {
        // The dialog lives on the stack: exec() blocks until it is closed, and it is gone when the
        // handler returns.
        compose::DeliverySettingsDialog dialog(ctx_, this);
        dialog.exec();
    });
    connect(compose_, &compose::ComposePanel::bodyChanged, send_.get(), &send::SendController::bodyChanged);

    connect(runBar_, &send::RunBar::uploadRequested, this, [this] { import::openUploadWindow(ctx_, this); });
    connect(runBar_, &send::RunBar::textExportRequested, this, [this] { mailbox_->exports().exportText(); });
    connect(runBar_, &send::RunBar::workbookExportRequested, this, [this] { mailbox_->exports().exportWorkbook(); });
    // Queued: the press (a click, or a screen reader's press action) returns
    // before the save asks its questions.
    connect(
        runBar_, &send::RunBar::saveRequested, this, [this] { compose_->saveUserAndTemplate(mailbox_->filter().user); },
        Qt::QueuedConnection);
    connect(runBar_, &send::RunBar::failuresExportRequested, this, [this] { mailbox_->exports().exportFailures(); });
}

void MainWindow::setupLook()
{
    // Stretch 0 lets the side column keep its width when the window grows; the right side takes
    // the extra.
    ui_->splitMain->setStretchFactor(0, 0);
    ui_->splitMain->setStretchFactor(1, 1);
    // The splitter fits these figures to the width it has, so they act as shares: 330 of 1330
    // gives the side column about a quarter.
    ui_->splitMain->setSizes({330, 1000});
    // At 1366x768 the message and the lists share the height about evenly
    // (a body of some eight lines, eight rows); a taller window gives its
    // extra height to both. The operator moves the divider at will.
    ui_->splitRight->setStretchFactor(0, 1);
    ui_->splitRight->setStretchFactor(1, 1);
}

namespace {
// These names are the format of the window state file. saveLayout() writes them and
// restoreLayout() and restoreLeftOff() read them, so renaming one loses the value kept under the
// old name.
const QString kGeometryKey = QStringLiteral("window/geometry");
const QString kSplitMainKey = QStringLiteral("window/splitMain");
const QString kSplitRightKey = QStringLiteral("window/splitRight");
// Where the operator left off, kept with the user they belong to.
const QString kLastUserOfStateKey = QStringLiteral("leftOff/stateUser");
const QString kFromNameKey = QStringLiteral("leftOff/fromName");
// Serves as a marker as well: restoreLeftOff() takes a missing template key to mean that nothing
// was left off.
const QString kTemplateKey = QStringLiteral("leftOff/template");
const QString kListUserKey = QStringLiteral("leftOff/listUser");
const QString kListCategoryKey = QStringLiteral("leftOff/listCategory");
const QString kListCountryKey = QStringLiteral("leftOff/listCountry");
const QString kListCityKey = QStringLiteral("leftOff/listCity");
} // namespace

// Puts back the geometry and the dividers, which belong to the window and not to a user. It can
// therefore run in the constructor, before anyone is known; what belongs to a user waits for
// restoreLeftOff().
void MainWindow::restoreLayout()
{
    const QString file = ctx_.settings.windowStateFile();
    // On the first start the window takes most of the screen it opens on.
    const auto fitScreen = [this] {
        if (const QScreen* s = screen())
            setGeometry(widgets::screenFit(s->availableGeometry(), minimumSizeHint()));
    };
    // With no state file there is nothing to restore, and dividerPlaced_ stays as it was, so
    // showEvent() places the divider.
    if (file.isEmpty() || !QFileInfo::exists(file)) {
        fitScreen();
        return;
    }
    const QSettings state(file, QSettings::IniFormat);
    // A value that is missing or damaged is refused by its restore: the defaults stay.
    if (!restoreGeometry(state.value(kGeometryKey).toByteArray()))
        fitScreen();
    (void)ui_->splitMain->restoreState(state.value(kSplitMainKey).toByteArray());
    // False when no usable state was kept, which tells showEvent() to choose the division itself.
    dividerPlaced_ = ui_->splitRight->restoreState(state.value(kSplitRightKey).toByteArray());
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Without a divider kept from the last time, the message gets a little
    // more than half the height (about eight lines of body at 1366x768) and
    // the lists the rest.
    if (std::exchange(dividerPlaced_, true))
        return;
    // The height is read here and not in the constructor, because the splitter has its real size
    // only once the window is laid out to be shown. The exchange above lets this happen on the
    // first show alone, so a later show does not undo a divider the operator has moved.
    const int height = ui_->splitRight->height();
    // The second size is the remainder, so rounding loses no pixel: a height of 701 gives 385 and
    // 316.
    ui_->splitRight->setSizes({height * 55 / 100, height - height * 55 / 100});
}

// Writes the layout and the operator's choices in one call, under the login user's name. The
// result is dropped on purpose: a state file that cannot be written must not keep the window from
// closing.
void MainWindow::saveLayout()
{
    const store::MailboxFilter lists = mailbox_->filter();
    (void)context::WindowState(ctx_.settings)
        .keep({{kGeometryKey, saveGeometry()},
               {kLastUserOfStateKey, loginUser_},
               {kSplitMainKey, ui_->splitMain->saveState()},
               {kSplitRightKey, ui_->splitRight->saveState()},
               {kFromNameKey, compose_->fromName()},
               {kTemplateKey, compose_->templateName()},
               {kListUserKey, lists.user},
               {kListCategoryKey, lists.category},
               {kListCountryKey, lists.country},
               {kListCityKey, lists.city}});
}

// Runs inside load() once the lists and the sender profile are in place, so that the kept choices
// replace the defaults and are not overwritten by them.
void MainWindow::restoreLeftOff(const QString& loginUser)
{
    // Remembered for saveLayout(), which stores it beside the choices; the test below compares
    // against that name at the next login.
    loginUser_ = loginUser;
    // The name for the login window is kept before the early return below, so it is offered next
    // time even when nothing else is restored.
    const context::WindowState state(ctx_.settings);
    (void)state.keep({{context::kLastUserKey, loginUser}});
    // What the operator chose the last time, unless it was another user's.
    if (!state.value(kTemplateKey).isValid() || state.text(kLastUserOfStateKey) != loginUser)
        return;
    compose_->chooseTemplate(state.text(kTemplateKey));
    // Set after the template is chosen, so that the kept name has the last word. An empty one is
    // passed over and leaves the name already in the box.
    if (const QString from = state.text(kFromNameKey); !from.isEmpty())
        compose_->setFromName(from);
    // load() has fixed the user box of anyone else to their own name, so a kept list user is put
    // back for an admin alone.
    if (store::isAdmin(loginUser))
        mailbox_->setFilterUser(state.text(kListUserKey));
    // The second value is left empty because saveLayout() keeps nothing for it.
    mailbox_->setFilterPlaces(
        {state.text(kListCategoryKey), QString(), state.text(kListCountryKey), state.text(kListCityKey)});
}

// Called with the name that logged in, after the constructor. The order matters: the users are
// listed and the rights settled before the profile is loaded, what was left off comes on top of
// that, and the lists are read last, with the filter in its final state.
void MainWindow::load(const QString& loginUser)
{
    // Done before any list is read, so that the lists do not show rows that are about to go.
    contacts_->removeDuplicateAddresses();
    loadUsers();
    mailbox_->setFilterUser(loginUser);
    contacts_->setUser(loginUser);
    // The name is read back from the filter set just above. Anyone but an admin is held to their
    // own user, with settings, saving and deleting locked; an admin gets an empty user box
    // instead, which restoreLeftOff() may fill again.
    if (!store::isAdmin(mailbox_->filter().user)) {
        mailbox_->lockUserBox();
        contacts_->lockUserBox();
        smtp_->lockSettings();
        runBar_->lockSave();
        contacts_->lockDelete();
    } else {
        mailbox_->setFilterUser(QString());
    }
    smtp_->fillCharsets();
    compose_->fillFontsAndSizes();
    compose_->prepareEditor();
    compose_->clearAttachments();
    send_->createEngines();
    bounces_->setUser(loginUser);
    loadSenderProfile();
    restoreLeftOff(loginUser);
    showDayStatus();
    refreshLists();
}

void MainWindow::showLookup(store::Lookup which)
{
    // Read from the database once for the three panels. A list that fails to load is shown as
    // empty, without a message.
    const QStringList values = store::loadLookup(ctx_.db, which).valueOr({});
    contacts_->showLookup(which, values);
    mailbox_->showLookup(which, values);
    compose_->showLookup(which, values);
}

void MainWindow::loadCategories()
{
    showLookup(store::Lookup::Category);
}

void MainWindow::loadUsers()
{
    showLookup(store::Lookup::User);
}

void MainWindow::loadCountries()
{
    showLookup(store::Lookup::Country);
}

void MainWindow::loadCities()
{
    showLookup(store::Lookup::City);
}

void MainWindow::loadTemplates()
{
    showLookup(store::Lookup::Template);
}

void MainWindow::reloadGrids()
{
    mailbox_->reloadGrids();
}
void MainWindow::showCounters()
{
    mailbox_->showCounters();
}
void MainWindow::loadDateRange()
{
    mailbox_->loadDateRange();
}
void MainWindow::refreshLists()
{
    mailbox_->refreshLists();
}
void MainWindow::showDayStatus()
{
    send_->showDayStatus();
}
void MainWindow::loadSenderProfile()
{
    // The profile goes by the mailbox filter's user, not by the login name, so an admin sees the
    // profile of the user picked.
    compose_->loadSenderProfile(mailbox_->filter().user);
    // The address comes after the profile, so the current inbox row decides it. With no current
    // row there is no value, and the address box is left alone.
    if (const std::optional<QString> address = mailbox_->currentInboxAddress())
        compose_->setToAddress(*address);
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

// Ends the work behind the window: sending, bounce reading, then the database. It can be called
// more than once.
void MainWindow::unload()
{
    if (unloaded_)
        return;
    // Set before the stops, so that a call arriving while they run returns at once.
    unloaded_ = true;
    send_->stopEverything();
    bounces_->stopReading();
    // Closed last, so that whatever the two stops still have to record finds the database open.
    if (ctx_.db.isOpen())
        ctx_.db.close();
}

// True lets the close go on. It asks nothing when the window is already unloaded, when the
// question was answered with a discard, when a close is already under way, when a send is running,
// or when the editor has no unsaved changes.
bool MainWindow::mayLoseEditorChanges()
{
    // A close asked during a send is carried out by the send's end: no box holds it.
    if (unloaded_ || unsavedAnswered_ || closeAsked_ || send_->running() || !compose_->hasUnsavedChanges())
        return true;
    const QString name = compose_->templateName();
    const QString text =
        name.isEmpty()
            ? QStringLiteral("The message in the editor is kept in no template. Save it before closing?")
            : QStringLiteral("The message in the editor differs from the template \"%1\". Save the changes before "
                             "closing?")
                  .arg(name);
    switch (ctx_.dialogs.message(this, text, context::kProgramTitle, widgets::Dialogs::Icon::Question,
                                 widgets::Dialogs::Buttons::SaveDiscardCancel)) {
    case widgets::Dialogs::Answer::Save:
        // The save asks for the admin password in a window of its own; the
        // operator closes again once it is saved.
        QMetaObject::invokeMethod(
            this, [this] { compose_->saveUserAndTemplate(mailbox_->filter().user); }, Qt::QueuedConnection);
        return false;
    case widgets::Dialogs::Answer::Cancel:
        // unsavedAnswered_ stays false, so the next close asks again.
        return false;
    default:
        // Remembers that the text may go, so that a close repeated later does not put the same
        // question twice.
        unsavedAnswered_ = true;
        return true;
    }
}

// A close during a send takes two passes. The first sets closeAsked_, closeWhenStopped() returns
// true and the event is ignored; readyToClose then calls close() again. The second finds
// closeAsked_ set, skips the wait and goes through. When closeWhenStopped() returns false, the
// first pass already goes through.
void MainWindow::closeEvent(QCloseEvent* event)
{
    // Asked before closeAsked_ is touched, so a cancelled close leaves no trace and the next one
    // starts afresh.
    if (!mayLoseEditorChanges()) {
        event->ignore();
        return;
    }
    // A send in flight is answered and recorded before the window goes; a
    // second close does not wait: the message in flight stops where it is.
    if (!unloaded_ && !std::exchange(closeAsked_, true) && send_->closeWhenStopped()) {
        event->ignore();
        return;
    }
    // The layout is kept while the panels still hold their filter and texts; unload() comes after
    // it, and the signal last, when the database is closed.
    saveLayout();
    unload();
    event->accept();
    Q_EMIT unloaded();
}

// Starts the listing of the copies and returns; showBackups() carries on when the result arrives.
void MainWindow::offerRestore()
{
    if (send_->running()) {
        ctx_.dialogs.message(this, QStringLiteral("A send is running: stop it before restoring a backup."),
                             context::kProgramTitle, widgets::Dialogs::Icon::Information);
        return;
    }
    // A second press while the copies are still being read does nothing. A lister that has ended
    // is replaced below.
    if (backupLister_ && !backupLister_->ended())
        return;
    statusBar_->setStatusText(QStringLiteral("Reading the copies of the backups folder..."));
    // The copies are read on a thread of their own, so the window keeps answering meanwhile. The
    // path and the key are captured by value, so the job does not reach into the settings from the
    // other thread.
    backupLister_ = std::make_unique<core::WorkerThread>(QStringLiteral("backup-list"));
    backupLister_->post(
        [path = ctx_.settings.databasePath(), key = ctx_.settings.databaseKey()] { return db::listBackups(path, key); },
        this, [this](std::vector<db::BackupCopy> copies) { showBackups(std::move(copies)); });
    // This thread gets a single job; the next request makes a new one.
    backupLister_->close();
}

void MainWindow::showBackups(std::vector<db::BackupCopy> copies)
{
    // Takes away the "Reading the copies" text before either outcome, so that it does not linger
    // behind a message or a dialog.
    statusBar_->setStatusText(QString());
    if (copies.empty()) {
        ctx_.dialogs.message(this,
                             QStringLiteral("There is no copy in the backups folder %1.")
                                 .arg(QDir::toNativeSeparators(QFileInfo(ctx_.settings.databasePath()).absolutePath() +
                                                               QStringLiteral("/backups"))),
                             context::kProgramTitle, widgets::Dialogs::Icon::Information);
        return;
    }
    auto* dialog = new RestoreDialog(std::move(copies), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const db::BackupCopy* copy = dialog->chosen();
        // Accepting without a copy chosen gives null, and then nothing is asked or closed.
        if (!copy)
            return;
        // The first arg() call fills %1 and %2 in a single pass, so text in the occasion cannot be
        // mistaken for a placeholder. %3 is the number of addresses and %4 the name of the
        // database file.
        const QString question =
            QStringLiteral("Go back to the copy of %1 (%2, %3 addresses)?\n\nSollerin closes its window to put the "
                           "copy in place. The database in use now is kept beside it as %4.replaced-<date>-<time>. "
                           "What the database in use logged after the copy was made (messages sent or refused, "
                           "bounces, unsubscribe requests, addresses waiting for your word after a lost reply) is "
                           "carried into the copy, and so are the outcomes that wait in the outcome log: nobody "
                           "is mailed twice. Should the database in use not open then, the copy is put in place "
                           "without them and Sollerin says so. Start Sollerin again afterwards.")
                .arg(copy->made.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")),
                     RestoreDialog::occasionText(copy->occasion))
                .arg(copy->addresses)
                .arg(QFileInfo(ctx_.settings.databasePath()).fileName());
        if (ctx_.dialogs.message(this, question, context::kProgramTitle, widgets::Dialogs::Icon::Question,
                                 widgets::Dialogs::Buttons::YesNo) != widgets::Dialogs::Answer::Yes)
            return;
        // The window does not restore anything itself: it hands out the copy's path first, so that
        // the receiver knows it before the close and the unload that follow.
        Q_EMIT restoreRequested(copy->file);
        close();
    });
    // open() returns at once and blocks this window alone; the choice arrives through accepted(),
    // connected above.
    dialog->open();
}

} // namespace sollerin::app
