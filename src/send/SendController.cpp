#include "send/SendController.h"

#include "app/MainWindow.h"
#include "mail/SmtpClient.h"
#include "rules/AddressList.h"
#include "send/BulkRun.h"
#include "send/ComposeInput.h"
#include "send/DayStatus.h"
#include "send/SendThread.h"
#include "store/Accounts.h"
#include "ui_frmBrimtack.h"
#include "views/MailboxViews.h"

#include <QCoreApplication>

#include <algorithm>

namespace sollerin::send {

namespace {

const QString kAdmin = QStringLiteral("Admin");
const QString kNoAddress = QStringLiteral("Please Select/Enter Valid Email Address!");
const QString kNoFromName = QStringLiteral("Please Enter Valid From Name !");
const QString kNoServer = QStringLiteral("Please Enter Valid Server Address!");
const QString kStartTime = QStringLiteral("Start Time");
const QString kDeliveredLabel = QStringLiteral("Message was delivered successfully");
const QString kNotDeliveredLabel = QStringLiteral("Message not delivered...");
// The counters below the grids follow a run at most this often.
constexpr int kCountersIntervalMs = 1000;
// The labels of a run are shown at most this often.
constexpr int kDisplayIntervalMs = 250;

// Equal as the database compares addresses.
bool sameAddress(const QString& a, const QString& b)
{
    return a.size() == b.size() && rules::addressKey(a) == rules::addressKey(b);
}

void setTextIfChanged(QLineEdit* edit, const QString& text)
{
    if (edit->text() != text)
        edit->setText(text);
}

void setTextIfChanged(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

// The run's labels are line edits and labels.
void setWidgetText(QWidget* widget, const QString& text)
{
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        setTextIfChanged(edit, text);
    else if (auto* label = qobject_cast<QLabel*>(widget))
        setTextIfChanged(label, text);
}

} // namespace

SendController::SendController(app::MainWindow& window) : w_(window)
{
    auto& ui = w_.ui();
    connect(ui.cmdSend, &QAbstractButton::clicked, this, [this] { sendOne(); });
    connect(ui.CommandButton1, &QAbstractButton::clicked, this, [this] { startBulkRun(); });
    connect(ui.chkStop, &QCheckBox::toggled, this, [this](bool on) {
        if (on && runRunning())
            engines_->requestStop();
    });
    counters_.setInterval(kCountersIntervalMs);
    connect(&counters_, &QTimer::timeout, this, &SendController::refreshCounters);
    display_.setInterval(kDisplayIntervalMs);
    display_.setSingleShot(true);
    connect(&display_, &QTimer::timeout, this, &SendController::showPendingTexts);
}

void SendController::showText(QWidget* widget, const QString& text)
{
    if (!runRunning()) {
        setWidgetText(widget, text);
        return;
    }
    auto it = std::find_if(pendingTexts_.begin(), pendingTexts_.end(),
                           [widget](const auto& pending) { return pending.first == widget; });
    if (it == pendingTexts_.end())
        pendingTexts_.emplace_back(widget, text);
    else
        it->second = text;
    if (!display_.isActive())
        display_.start();
}

void SendController::showTimeLater()
{
    if (!runRunning()) {
        w_.ui().lblTe->setText(timeText());
        return;
    }
    timePending_ = true;
    if (!display_.isActive())
        display_.start();
}

void SendController::showPendingTexts()
{
    display_.stop();
    if (std::exchange(timePending_, false))
        setWidgetText(w_.ui().lblTe, timeText());
    const auto texts = std::exchange(pendingTexts_, {});
    for (const auto& [widget, text] : texts)
        setWidgetText(widget, text);
    if (pendingProgress_ >= 0)
        w_.ui().ProgressBar1->setValue(std::exchange(pendingProgress_, -1));
    if (!pendingDrops_.isEmpty())
        dropFromInbox(std::exchange(pendingDrops_, {}));
}

SendController::~SendController() = default;

void SendController::createEngines()
{
    engines_.reset();
    const app::Settings& settings = w_.ctx().settings;
    engines_ = std::make_unique<SendThread>(
        w_.ctx().db, w_.ctx().clock,
        SendThreadSetup{settings.dataFolder, settings.caFile, QCoreApplication::applicationDirPath()});
    body_ = std::make_unique<BodyCache>(w_);

    auto& ui = w_.ui();
    SendThread* engines = engines_.get();
    connect(engines, &SendThread::statusChanged, this,
            [this, &ui](const QString& text) { showText(ui.textStatus, text); });
    connect(engines, &SendThread::progressChanged, this, [this, &ui](qint64 sent, qint64 total) {
        // A run's bar counts its messages; a single send's bar the bytes of its message.
        if (runRunning())
            return;
        ui.ProgressBar1->setRange(0, int(std::min<qint64>(total, INT32_MAX)));
        ui.ProgressBar1->setValue(int(std::min<qint64>(sent, INT32_MAX)));
    });
    connect(engines, &SendThread::notice, this, &SendController::box);
    connect(engines, &SendThread::singleFinished, this, &SendController::onSingleFinished);
    connect(engines, &SendThread::messageStarted, this, [this](const QString& address) {
        auto& ui = w_.ui();
        showTimeLater();
        showText(ui.txtTo, address);
        showText(ui.Label16, QStringLiteral("Sending..."));
    });
    connect(engines, &SendThread::outcome, this, &SendController::onRunOutcome);
    connect(engines, &SendThread::countsChanged, this, &SendController::showStatusOfTheDay);
    connect(engines, &SendThread::runNotice, this, &SendController::info);
    connect(engines, &SendThread::runEnded, this, &SendController::onRunEnded);
}

mail::SmtpClient* SendController::smtp()
{
    return engines_ ? engines_->smtp() : nullptr;
}

bool SendController::runRunning() const
{
    return engines_ && engines_->runRunning();
}

bool SendController::running() const
{
    return engines_ && (engines_->singleBusy() || engines_->runRunning());
}

QString SendController::timeText() const
{
    return w_.ctx().clock.now().time().toString(QStringLiteral("HH:mm:ss"));
}

void SendController::info(const QString& text)
{
    showPendingTexts(); // the window behind the box shows where the run is
    w_.ctx().dialogs.message(&w_, text, app::kProgramTitle, widgets::Dialogs::Icon::Information);
}

void SendController::box(const QString& text)
{
    showPendingTexts();
    w_.ctx().dialogs.message(&w_, text, app::kProgramTitle, widgets::Dialogs::Icon::None);
}

bool SendController::inboxFiltered() const
{
    return w_.views().filter().any();
}

void SendController::setFramesEnabled(bool enabled)
{
    w_.ui().Frame1->setEnabled(enabled);
    w_.ui().Frame2->setEnabled(enabled);
}

void SendController::showStatusOfTheDay(double limit, qint64 sent)
{
    auto& ui = w_.ui();
    setTextIfChanged(ui.tLimit, numberText(limit));
    setTextIfChanged(ui.tSent, QString::number(sent));
    setTextIfChanged(ui.tPending, numberText(limit - double(sent)));
}

void SendController::showDayStatus()
{
    auto& ui = w_.ui();
    ui.tLimit->setText(QStringLiteral("0"));
    ui.tSent->setText(QStringLiteral("0"));
    ui.tPending->setText(QStringLiteral("0"));
    if (ui.cmbUser2->currentText().isEmpty())
        ui.cmbUser2->setCurrentText(kAdmin);
    const double limit = leadingNumber(ui.txtSendLimit->text());
    const QString user = ui.cmbUser2->currentText();
    const qint64 sent =
        countTodaysSends(w_.ctx().db, w_.ctx().clock.today(), store::isAdmin(user) ? QString() : user).valueOr(0);
    showStatusOfTheDay(limit, sent);
}

void SendController::sendOne()
{
    if (running())
        return;
    auto& ui = w_.ui();
    if (ui.lblTs->text() == kStartTime)
        ui.lblTs->setText(timeText());
    QString check;
    if (ui.txtTo->text().isEmpty())
        check = kNoAddress;
    else if (ui.txtFromName->text().isEmpty())
        check = kNoFromName;
    else if (ui.htmlEditor->document()->isEmpty())
        check = QStringLiteral("Please Enter Valid Body Message!");
    else if (ui.txtServer->text().isEmpty())
        check = kNoServer;
    if (!check.isEmpty()) {
        info(check);
        Q_EMIT idle();
        return;
    }
    ui.lblTe->setText(QString());
    setFramesEnabled(false);
    ui.Label16->setText(QStringLiteral("Sending..."));
    ui.ProgressBar1->setValue(0);
    const MessageInput in = readComposeInput(w_, body_.get());
    singleAddress_ = in.to;
    singleFromName_ = in.fromName;
    engines_->sendOne(in);
}

void SendController::onSingleFinished(const SubmitResult& sent)
{
    auto& ui = w_.ui();
    SubmitResult result = sent;
    setFramesEnabled(true);
    ui.Label16->setText(result.outcome == SendOutcome::Delivered ? kDeliveredLabel : kNotDeliveredLabel);
    bool recorded = false;
    if (result.outcome != SendOutcome::NotSent) {
        store::Db& db = w_.ctx().db;
        const QDate today = w_.ctx().clock.today();
        const Status written = result.outcome == SendOutcome::Delivered
                                   ? recordDelivered(db, singleAddress_, singleFromName_, today)
                                   : recordRefused(db, singleAddress_, today);
        recorded = bool(written);
        if (!written)
            info(BulkRun::unsavedText(singleAddress_, written.error().message));
    } else if (!result.shown && ui.textStatus->text().isEmpty()) {
        ui.textStatus->setText(result.reason);
    }
    ui.txtTo->clear();
    if (recorded && inboxFiltered())
        w_.reloadGrids();
    w_.showCounters();
    showDayStatus();
    ui.lblTe->setText(timeText());
    Q_EMIT idle();
}

void SendController::startBulkRun()
{
    if (running())
        return;
    auto& ui = w_.ui();
    if (ui.txtTo->text().isEmpty())
        ui.txtTo->setText(ui.fg->textMatrix(1, views::kAddressColumn));
    if (ui.txtTo->text().isEmpty()) {
        info(kNoAddress);
        return;
    }
    if (ui.txtFromName->text().isEmpty()) {
        info(kNoFromName);
        return;
    }
    if (ui.txtServer->text().isEmpty()) {
        info(kNoServer);
        return;
    }
    if (ui.fg->rows() < 2)
        return;

    // A run sends with the stored profile, not with edits made since it was loaded.
    if (ui.cmbUser2->currentText().isEmpty())
        ui.cmbUser2->setCurrentText(kAdmin);
    w_.loadSenderProfile();
    BulkRunPlan plan;
    plan.message = readComposeInput(w_, body_.get());
    plan.user = ui.cmbUser2->currentText();
    plan.limitText = ui.txtSendLimit->text();
    plan.addresses.reserve(ui.fg->rows() - 1);
    for (int r = 1; r < ui.fg->rows(); ++r)
        plan.addresses.append(ui.fg->textMatrix(r, views::kAddressColumn));

    ui.lblTs->setText(timeText());
    ui.ProgressBar1->setVisible(true);
    ui.ProgressBar1->setValue(0);
    ui.ProgressBar1->setMaximum(int(leadingNumber(plan.limitText)));
    ui.lblTe->setText(QString());
    // The frames stay disabled from the first send to the end of the run.
    setFramesEnabled(false);
    countersStale_ = false;
    counters_.start();
    if (ui.chkStop->isChecked())
        engines_->requestStop(); // ticked before the run: it ends before its first message
    engines_->startRun(std::move(plan));
}

void SendController::onRunOutcome(const QString& address, const SubmitResult& result, bool recorded)
{
    auto& ui = w_.ui();
    showText(ui.Label16, result.outcome == SendOutcome::Delivered ? kDeliveredLabel : kNotDeliveredLabel);
    if (result.outcome == SendOutcome::NotSent && !result.shown) {
        showPendingTexts();
        if (ui.textStatus->text().isEmpty())
            ui.textStatus->setText(result.reason);
    }
    if (recorded) {
        pendingDrops_.append(address);
        if (!display_.isActive())
            display_.start();
        countersStale_ = true;
        pendingProgress_ = (pendingProgress_ >= 0 ? pendingProgress_ : ui.ProgressBar1->value()) + 1;
    }
    showText(ui.txtTo, QString());
    showTimeLater();
}

void SendController::dropFromInbox(const QStringList& addresses)
{
    if (!inboxFiltered())
        return; // the inbox is reloaded only under a filter
    widgets::GridView* fg = w_.ui().fg;
    std::vector<int> rows;
    // The run visits the inbox from the top: the addresses are mostly its first rows, in order.
    int top = 1;
    qsizetype found = 0;
    while (found < addresses.size() && top < fg->rows() &&
           sameAddress(fg->textMatrix(top, views::kAddressColumn), addresses[found])) {
        rows.push_back(top++);
        ++found;
    }
    if (found < addresses.size()) {
        for (int r = top; r < fg->rows(); ++r) {
            const QString text = fg->textMatrix(r, views::kAddressColumn);
            for (qsizetype i = found; i < addresses.size(); ++i)
                if (sameAddress(text, addresses[i])) {
                    rows.push_back(r);
                    break;
                }
        }
    }
    if (!fg->grid()->removeDataRows(rows))
        w_.reloadGrids();
}

void SendController::refreshCounters()
{
    if (!countersStale_)
        return;
    countersStale_ = false;
    w_.showCounters();
}

void SendController::onRunEnded(const BulkRunEnd& end)
{
    auto& ui = w_.ui();
    counters_.stop();
    showPendingTexts();
    ui.chkStop->setChecked(false);
    if (inboxFiltered())
        w_.reloadGrids();
    w_.showCounters();
    showDayStatus();
    setFramesEnabled(true);
    if (!end.reason.isEmpty())
        info(end.reason);
    if (end.finished) {
        ui.ProgressBar1->setValue(ui.ProgressBar1->maximum());
        ui.ProgressBar1->setVisible(false);
    }
    setTextIfChanged(ui.txtTo, QString());
    ui.lblTe->setText(timeText());
    Q_EMIT idle();
}

void SendController::stopEverything()
{
    if (engines_)
        engines_->abort();
}

} // namespace sollerin::send
