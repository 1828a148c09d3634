#include "bounces/BounceMenu.h"

#include "context/AppContext.h"
#include "store/Accounts.h"
#include "store/Lookups.h"

#include "ui_BounceMailboxDialog.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>

#include <algorithm>

namespace sollerin::bounces {

struct BounceMailboxDialog::Form {
    Ui::BounceMailboxDialog ui;
};

BounceMailboxDialog::BounceMailboxDialog(context::AppContext& ctx, const QString& loginUser, QWidget* parent)
    : QDialog(parent), ctx_(ctx), form_(std::make_unique<Form>())
{
    Ui::BounceMailboxDialog& ui = form_->ui;
    ui.setupUi(this);
    if (store::isAdmin(loginUser)) {
        ui.cboUser->addItems(store::loadLookup(ctx_.db, store::Lookup::User).valueOr({}));
    } else {
        ui.cboUser->addItem(loginUser);
        ui.cboUser->setEnabled(false);
    }
    connect(ui.cboUser, &QComboBox::currentTextChanged, this, &BounceMailboxDialog::showUser);
    connect(ui.cboSecurity, &QComboBox::currentIndexChanged, this,
            [&ui](int index) { ui.spnPort->setValue(index == 1 ? 143 : 993); });
    connect(ui.buttons, &QDialogButtonBox::accepted, this, [this] {
        if (save())
            accept();
    });
    connect(ui.buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    const int own = ui.cboUser->findText(loginUser, Qt::MatchFixedString);
    ui.cboUser->setCurrentIndex(std::max(own, 0));
    showUser(ui.cboUser->currentText());
}

// Defined here, where Form is complete: unique_ptr needs the full type to delete it.
BounceMailboxDialog::~BounceMailboxDialog() = default;

void BounceMailboxDialog::showUser(const QString& user)
{
    Ui::BounceMailboxDialog& ui = form_->ui;
    auto loaded = store::loadBounceMailbox(ctx_.db, user);
    if (!loaded)
        widgets::showErrorBox(ctx_.dialogs, this, loaded.error());
    // A failed load and a user without a mailbox both give a default row, so the form does not
    // keep the previous user's values.
    const store::BounceMailboxRow row = loaded && *loaded ? **loaded : store::BounceMailboxRow{};
    ui.txtHost->setText(row.host);
    // The security is set before the port: changing it fires the handler that puts in 143 or 993,
    // which would otherwise overwrite a stored port such as 1993.
    ui.cboSecurity->setCurrentIndex(row.startTls ? 1 : 0);
    ui.spnPort->setValue(row.port);
    ui.txtLogin->setText(row.login);
    ui.txtPassword->setText(row.password);
    ui.txtFolder->setText(row.folder);
    ui.txtDone->setText(row.doneFolder);
    ui.txtUnsubscribe->setText(row.unsubscribeAddress);
    ui.spnEvery->setValue(row.everyMinutes);
}

bool BounceMailboxDialog::save()
{
    Ui::BounceMailboxDialog& ui = form_->ui;
    store::BounceMailboxRow row;
    row.user = ui.cboUser->currentText();
    row.host = ui.txtHost->text().trimmed();
    row.startTls = ui.cboSecurity->currentIndex() == 1;
    row.port = ui.spnPort->value();
    row.login = ui.txtLogin->text().trimmed();
    // Taken as typed, unlike the other texts: spaces at either end may belong to the password.
    row.password = ui.txtPassword->text();
    row.folder = ui.txtFolder->text().trimmed().isEmpty() ? QStringLiteral("INBOX") : ui.txtFolder->text().trimmed();
    row.doneFolder = ui.txtDone->text().trimmed();
    row.unsubscribeAddress = ui.txtUnsubscribe->text().trimmed();
    row.everyMinutes = ui.spnEvery->value();
    if (row.user.isEmpty())
        return false;
    if (Status s = store::saveBounceMailbox(ctx_.db, row); !s) {
        widgets::showErrorBox(ctx_.dialogs, this, s.error());
        return false;
    }
    Q_EMIT saved();
    return true;
}

BounceMenu::BounceMenu(context::AppContext& ctx, QMainWindow& window)
    : QObject(&window), ctx_(ctx), window_(window), reader_(ctx.db, ctx.clock)
{
    menu_ = new QMenu(QStringLiteral("&Mailbox"), &window);
    read_ = menu_->addAction(QStringLiteral("&Read bounces now"));
    settings_ = menu_->addAction(QStringLiteral("Bounce mailbox &settings..."));
    connect(read_, &QAction::triggered, this, &BounceMenu::readNow);
    connect(settings_, &QAction::triggered, this, [this] { editMailbox(); });
    connect(&reader_, &BounceReader::progressed, this, [this](const QString& user, const BounceSummary& soFar) {
        Q_EMIT statusText(
            QStringLiteral("Reading the bounce mailbox of %1: %2 message(s)...").arg(user).arg(soFar.read));
    });
    connect(&reader_, &BounceReader::finished, this, &BounceMenu::finished);
    connect(&timer_, &QTimer::timeout, this, [this] { start(true); });
}

BounceMenu::~BounceMenu() = default;

void BounceMenu::setUser(const QString& loginUser)
{
    user_ = loginUser;
    schedule();
}

void BounceMenu::schedule()
{
    // One timer serves all timed mailboxes and the shortest interval wins: 15 and 5 minutes give
    // 5, so 300000 ms. Without a timed mailbox minutes stays 0 and the timer stays stopped.
    timer_.stop();
    int minutes = 0;
    QString error;
    for (const BounceReadPlan& plan : plans(true, &error))
        if (minutes == 0 || plan.mailbox.everyMinutes < minutes)
            minutes = plan.mailbox.everyMinutes;
    if (minutes > 0)
        timer_.start(minutes * 60 * 1000);
}

// A failed load sets *error and gives an empty list; a user without a mailbox gives an empty list
// and leaves *error alone. start() chooses its message by that difference.
std::vector<BounceReadPlan> BounceMenu::plans(bool timed, QString* error)
{
    std::vector<store::BounceMailboxRow> rows;
    if (store::isAdmin(user_)) {
        auto all = store::allBounceMailboxes(ctx_.db);
        if (!all)
            *error = all.error().message;
        else
            rows = std::move(*all);
    } else if (!user_.isEmpty()) {
        auto own = store::loadBounceMailbox(ctx_.db, user_);
        if (!own)
            *error = own.error().message;
        else if (*own)
            rows.push_back(**own);
    }
    std::vector<BounceReadPlan> out;
    for (const store::BounceMailboxRow& row : rows) {
        // An interval of 0 keeps a mailbox out of the timed readings; "Read bounces now" still
        // includes it.
        if (timed && row.everyMinutes <= 0)
            continue;
        BounceReadPlan plan;
        plan.mailbox = row;
        plan.caFile = ctx_.settings.caFile;
        out.push_back(plan);
    }
    return out;
}

void BounceMenu::start(bool timed)
{
    if (reader_.busy())
        return;
    QString error;
    std::vector<BounceReadPlan> list = plans(timed, &error);
    if (!timed && list.empty()) {
        ctx_.dialogs.message(&window_,
                             error.isEmpty() ? QStringLiteral("No bounce mailbox is set for %1.").arg(user_) : error,
                             context::kProgramTitle,
                             error.isEmpty() ? widgets::Dialogs::Icon::Information : widgets::Dialogs::Icon::Warning);
        return;
    }
    if (list.empty())
        return;
    showSummary_ = !timed;
    read_->setEnabled(false);
    Q_EMIT statusText(QStringLiteral("Reading the bounce mailbox..."));
    (void)reader_.start(std::move(list));
}

void BounceMenu::readNow()
{
    start(false);
}

void BounceMenu::stopReading()
{
    timer_.stop();
    reader_.stopAndWait();
    read_->setEnabled(true);
}

void BounceMenu::finished(const BounceSummary& summary)
{
    read_->setEnabled(true);
    // The first line holds the counts; errors follow on lines of their own and do not fit a status
    // bar.
    Q_EMIT statusText(summary.text().section(QLatin1Char('\n'), 0, 0));
    // Delayed and not understood reports leave the addresses as they are, so they need no reload.
    if (summary.bounced + summary.unsubscribed > 0)
        Q_EMIT addressesChanged();
    if (showSummary_)
        ctx_.dialogs.message(&window_, summary.text(), QStringLiteral("Bounce mailbox"),
                             summary.error.isEmpty() ? widgets::Dialogs::Icon::Information
                                                     : widgets::Dialogs::Icon::Warning);
}

BounceMailboxDialog* BounceMenu::editMailbox()
{
    auto* dialog = new BounceMailboxDialog(ctx_, user_, &window_);
    // open() returns at once and the dialog deletes itself on closing, so a caller must not keep
    // the returned pointer beyond that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &BounceMailboxDialog::saved, this, &BounceMenu::schedule);
    dialog->open();
    return dialog;
}

} // namespace sollerin::bounces
