#include "send/SendController.h"

#include "app/MainWindow.h"
#include "mail/SmtpClient.h"
#include "send/ComposeInput.h"
#include "send/DayStatus.h"
#include "send/Submission.h"
#include "ui_frmBrimtack.h"

#include <QDir>

#include <algorithm>

namespace sollerin::send {

namespace {

const QString kAdmin = QStringLiteral("Admin");
const QString kNoAddress = QStringLiteral("Please Select/Enter Valid Email Address!");
const QString kDeliveredLabel = QStringLiteral("Message was delivered successfully");
const QString kNotDeliveredLabel = QStringLiteral("Message not delivered...");
// A server refusing this many messages one after the other is refusing everything.
constexpr int kRefusalsInARow = 10;
// The counters are refreshed and the window repainted at most this often
// during a run, and never take more than a twentieth of it. The lists are
// reloaded (rows sent leave the inbox at once without it) within a fiftieth:
// a large list is costly to read.
constexpr qint64 kViewsIntervalMs = 250;
constexpr qint64 kViewsShare = 20;
constexpr qint64 kGridsShare = 50;

QString unsavedText(const QString& address, const QString& reason)
{
    return QStringLiteral("The outcome for %1 could not be saved: %2").arg(address, reason);
}

QString stillPendingText(const QString& address)
{
    return QStringLiteral("Sending stopped. The address %1 is still pending.").arg(address);
}

// Equal as the database compares addresses: ASCII letters without regard to case.
bool sameAddress(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        QChar x = a[i], y = b[i];
        if (x == y)
            continue;
        const char16_t lx = x.unicode() < 128 ? QChar::toLower(x.unicode()) : x.unicode();
        const char16_t ly = y.unicode() < 128 ? QChar::toLower(y.unicode()) : y.unicode();
        if (lx != ly)
            return false;
    }
    return true;
}

void setTextIfChanged(QLineEdit* edit, const QString& text)
{
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

SendController::SendController(app::MainWindow& window) : w_(window)
{
    auto& ui = w_.ui();
    QObject::connect(ui.cmdSend, &QAbstractButton::clicked, &w_, [this] { cmdSend(); });
    QObject::connect(ui.CommandButton1, &QAbstractButton::clicked, &w_, [this] { CommandButton1(); });
}

SendController::~SendController()
{
    saveOutcome();
}

void SendController::createSmtp()
{
    submission_.reset();
    smtp_ = std::make_unique<mail::SmtpClient>();
    const app::Settings& settings = w_.ctx().settings;
    smtp_->setDataFolder(settings.dataFolder);
    smtp_->setExtraCaFile(settings.caFile);
    submission_ = std::make_unique<Submission>(w_, *smtp_);
    submission_->setBeforeBox([this] { saveOutcome(); });
    body_ = std::make_unique<BodyCache>(w_);
}

QString SendController::timeText() const
{
    return w_.ctx().clock.now().time().toString(QStringLiteral("HH:mm:ss"));
}

void SendController::info(const QString& text)
{
    saveOutcome(); // nothing stays unwritten while a box waits
    w_.setUpdatesEnabled(true); // a run may have paused painting; the window shows behind the box
    w_.ctx().dialogs.message(&w_, text, app::kProgramTitle, widgets::Dialogs::Icon::Information);
}

QString SendController::countedUser() const
{
    return w_.ui().cmbUser2->currentText();
}

bool SendController::inboxTrigger() const
{
    auto& ui = w_.ui();
    return !ui.cmbCategory2->currentText().isEmpty() || !ui.cmbUser2->currentText().isEmpty() ||
           !ui.cmbCountry2->currentText().isEmpty() || !ui.cmbcity2->currentText().isEmpty();
}

void SendController::showStatus(double limit, qint64 sent)
{
    auto& ui = w_.ui();
    const QString l = numberText(limit), s = QString::number(sent), p = numberText(limit - double(sent));
    if (ui.tLimit->text() != l)
        ui.tLimit->setText(l);
    if (ui.tSent->text() != s)
        ui.tSent->setText(s);
    if (ui.tPending->text() != p)
        ui.tPending->setText(p);
}

void SendController::mStatusoftheDay()
{
    auto& ui = w_.ui();
    ui.tLimit->setText(QStringLiteral("0"));
    ui.tSent->setText(QStringLiteral("0"));
    ui.tPending->setText(QStringLiteral("0"));
    if (ui.cmbUser2->currentText().isEmpty())
        ui.cmbUser2->setCurrentText(kAdmin);
    const double limit = leadingNumber(ui.txtSendLimit->text());
    ui.tLimit->setText(numberText(limit));
    const QString user = ui.cmbUser2->currentText();
    const QDate today = w_.ctx().clock.today();
    const qint64 sent = countTodaysSends(w_.ctx().db, today, user == kAdmin ? QString() : user).valueOr(0);
    showStatus(limit, sent);
    if (inRun_ && counts_)
        (void)counts_->start(w_.ctx().db, today, user);
}

void SendController::clsmailsend()
{
    setTextIfChanged(w_.ui().txtTo, QString());
}

bool SendController::record(const QString& address, const SubmitResult& result, QString& failure,
                            const std::optional<Result<AddressRows>>& probed)
{
    store::Db& db = w_.ctx().db;
    const QDate today = w_.ctx().clock.today();
    const bool delivered = result.outcome == SendOutcome::Delivered;
    const QString fromName = w_.ui().txtFromName->text();
    if (!inRun_) {
        const Status written = delivered ? recordDelivered(db, address, fromName, today)
                                         : recordRefused(db, address, today);
        if (!written)
            failure = written.error().message;
        return bool(written);
    }
    saveOutcome(); // one unwritten outcome at most
    const Result<AddressRows> probe =
        probed && probedDay_ == today ? *probed : probeAddress(db, address, counts_->user(), today);
    if (!probe) {
        failure = probe.error().message;
        return false;
    }
    // The write updates every row of the address, as the probe counted them.
    unwritten_ = Unwritten{address, delivered, fromName, today};
    if (counts_->day() == today) {
        counts_->recorded(*probe, probe->rows);
    } else {
        saveOutcome();
        (void)counts_->start(db, today, counts_->user());
    }
    dropFromInbox(address, *probe);
    return true;
}

void SendController::saveOutcome()
{
    if (!unwritten_)
        return;
    const Unwritten u = std::move(*unwritten_);
    unwritten_.reset();
    store::Db& db = w_.ctx().db;
    const Status written =
        u.delivered ? recordDelivered(db, u.address, u.fromName, u.day) : recordRefused(db, u.address, u.day);
    if (!written)
        unsaved_.push_back({u.address, written.error().message});
}

QString SendController::reportUnsaved()
{
    QString last;
    const std::vector<Unsaved> unsaved = std::exchange(unsaved_, {});
    for (const Unsaved& u : unsaved) {
        info(unsavedText(u.address, u.reason));
        last = u.address;
    }
    return last;
}

void SendController::dropFromInbox(const QString& address, const AddressRows& before)
{
    if (!inboxTrigger())
        return; // the inbox is reloaded only under a filter
    gridsStale_ = true;
    widgets::GridView* fg = w_.ui().fg;
    std::vector<int> rows;
    if (before.pending <= 1 && fg->rows() > 1 && sameAddress(fg->textMatrix(1, 1), address)) {
        rows.push_back(1);
    } else {
        for (int r = 1; r < fg->rows(); ++r)
            if (sameAddress(fg->textMatrix(r, 1), address))
                rows.push_back(r);
    }
    if (!fg->grid()->removeDataRows(rows)) {
        saveOutcome();
        w_.ReloadGrids();
        gridsStale_ = false;
    }
}

void SendController::refreshViews(bool force)
{
    if (!viewsStale_)
        return;
    const auto due = [force](const QElapsedTimer& since, qint64 costMs, qint64 share) {
        return force || !since.isValid() || since.elapsed() >= std::max(kViewsIntervalMs, (share - 1) * costMs);
    };
    if (!due(sinceViews_, viewsCostMs_, kViewsShare))
        return;
    saveOutcome();
    if (gridsStale_ && inboxTrigger() && due(sinceGrids_, gridsCostMs_, kGridsShare)) {
        QElapsedTimer cost;
        cost.start();
        w_.ReloadGrids();
        gridsCostMs_ = cost.elapsed();
        sinceGrids_.restart();
        gridsStale_ = false;
    }
    QElapsedTimer cost;
    cost.start();
    w_.userLogs();
    mStatusoftheDay();
    if (inRun_) {
        // A run paints the window only here, not after every message.
        w_.setUpdatesEnabled(true);
        w_.repaint();
        if (!force)
            w_.setUpdatesEnabled(false);
    }
    viewsCostMs_ = cost.elapsed();
    sinceViews_.restart();
    viewsStale_ = false;
}

SendController::Single SendController::singleSend(bool inRun)
{
    auto& ui = w_.ui();
    Single single;
    if (ui.lblTs->text() == QStringLiteral("Start Time"))
        ui.lblTs->setText(timeText());
    // A run takes the address from the inbox row; the To box is empty again
    // after every message, and painted only between messages.
    const QString address = inRun ? runAddress_ : ui.txtTo->text();
    QString check;
    if (address.isEmpty())
        check = kNoAddress;
    else if (ui.txtFromName->text().isEmpty())
        check = QStringLiteral("Please Enter Valid From Name !");
    else if (ui.htmlEditor->document()->isEmpty())
        check = QStringLiteral("Please Enter Valid Body Message!");
    else if (ui.txtServer->text().isEmpty())
        check = QStringLiteral("Please Enter Valid Server Address!");
    if (!check.isEmpty()) {
        info(check);
        single.result = {SendOutcome::NotSent, check, true};
        return single;
    }

    ui.lblTe->setText(QString());
    if (!inRun) {
        ui.Frame1->setEnabled(false);
        ui.Frame2->setEnabled(false);
    }
    ui.Label16->setText(QStringLiteral("Sending..."));
    single.address = address;
    std::optional<Result<AddressRows>> probed;
    if (inRun) {
        // The address's rows before the send are read while its message is on the way.
        submission_->setWhileSending([&] {
            saveOutcome();
            probedDay_ = w_.ctx().clock.today();
            probed = probeAddress(w_.ctx().db, single.address, counts_->user(), probedDay_);
        });
    }
    ComposeInput in = readComposeInput(w_, body_.get());
    in.to = address;
    single.result = submission_->EmailsendBulk(in);
    submission_->setWhileSending({});
    if (submission_->aborted()) {
        single.end = SingleEnd::Stopped;
        return single;
    }
    if (!inRun) {
        ui.Frame1->setEnabled(true);
        ui.Frame2->setEnabled(true);
    }
    single.end = SingleEnd::Sent;
    ui.Label16->setText(single.result.outcome == SendOutcome::Delivered ? kDeliveredLabel : kNotDeliveredLabel);
    if (single.result.outcome != SendOutcome::NotSent) {
        QString failure;
        single.recorded = record(single.address, single.result, failure, probed);
        if (!single.recorded) {
            // Without its outcome the address would be sent again: say so, whatever happens next.
            single.result = {SendOutcome::NotSent, unsavedText(single.address, failure)};
            info(single.result.reason);
            single.result.shown = true;
        }
    } else if (!single.result.shown && ui.textStatus->text().isEmpty()) {
        ui.textStatus->setText(single.result.reason);
    }
    if (inRun && !unsaved_.empty()) {
        // The previous address's outcome failed to be written while this message was on its way.
        single.address = reportUnsaved();
        single.result = {SendOutcome::NotSent, QStringLiteral("An outcome could not be saved."), true};
    }
    clsmailsend();
    if (inRun) {
        viewsStale_ = true;
        refreshViews(false);
        if (counts_)
            showStatus(leadingNumber(ui.txtSendLimit->text()),
                       countedUser() == kAdmin ? counts_->all() : counts_->ofUser());
    } else {
        if (single.recorded && inboxTrigger())
            w_.ReloadGrids();
        w_.userLogs();
        mStatusoftheDay();
    }
    ui.lblTe->setText(timeText());
    return single;
}

void SendController::cmdSend()
{
    if (running_)
        return;
    running_ = true;
    singleSend(false);
    running_ = false;
}

void SendController::loadProfileForRow()
{
    auto& ui = w_.ui();
    QLineEdit* const fields[6] = {ui.txtSendLimit, ui.txtServer, ui.txtUsername,
                                  ui.txtPassword,  ui.txtPort,   ui.txtFromEmail};
    const QString user = ui.cmbUser2->currentText();
    if (user != profileUser_) {
        w_.dispmailsend();
        for (int i = 0; i < 6; ++i)
            profile_[i] = fields[i]->text();
        profileUser_ = user;
    } else {
        // The stored profile, not edits made since it was loaded.
        for (int i = 0; i < 6; ++i)
            setTextIfChanged(fields[i], profile_[i]);
    }
    runAddress_ = ui.fg->row() != 0 ? ui.fg->textMatrix(ui.fg->row(), 1) : ui.txtTo->text();
}

void SendController::CommandButton1()
{
    if (running_)
        return;
    auto& ui = w_.ui();
    if (ui.txtTo->text().isEmpty())
        ui.txtTo->setText(ui.fg->textMatrix(1, 1));
    if (ui.txtTo->text().isEmpty()) {
        info(kNoAddress);
        return;
    }
    if (ui.txtFromName->text().isEmpty()) {
        info(QStringLiteral("Please Enter Valid From Name !"));
        return;
    }
    if (ui.txtServer->text().isEmpty()) {
        info(QStringLiteral("Please Enter Valid Server Address!"));
        return;
    }
    if (ui.fg->rows() < 2)
        return;

    running_ = inRun_ = true;
    ui.lblTs->setText(timeText());
    ui.ProgressBar1->setVisible(true);
    ui.ProgressBar1->setValue(0);
    ui.ProgressBar1->setMaximum(int(leadingNumber(ui.txtSendLimit->text())));
    const int N = ui.fg->rows() - 1;
    // The frames stay disabled from the first send to the end of the run.
    ui.Frame1->setEnabled(false);
    ui.Frame2->setEnabled(false);
    profileUser_.clear();
    counts_ = std::make_unique<TodayCounts>();
    if (ui.cmbUser2->currentText().isEmpty())
        ui.cmbUser2->setCurrentText(kAdmin);
    (void)counts_->start(w_.ctx().db, w_.ctx().clock.today(), countedUser());
    viewsStale_ = gridsStale_ = false;
    sinceViews_.start();
    sinceGrids_.start();
    viewsCostMs_ = gridsCostMs_ = 0;
    w_.setUpdatesEnabled(false);

    QString ending;    // the box that ends the run, if any
    bool finished = false;
    int refusedInRow = 0;
    for (int i = 1; i <= N; ++i) {
        if (ui.chkStop->isChecked()) {
            viewsStale_ = true;
            refreshViews(true);
            info(QStringLiteral("Process Terminated!"));
            ui.chkStop->setChecked(false);
            break;
        }
        ui.lblTe->setText(timeText());
        if (ui.fg->rows() < 2) {
            // Several rows of one address left the inbox together: nothing is left.
            finished = true;
            break;
        }
        ui.fg->setRow(1);
        loadProfileForRow();
        const QDate today = w_.ctx().clock.today();
        if (counts_->user() != countedUser() || counts_->day() != today) {
            saveOutcome();
            (void)counts_->start(w_.ctx().db, today, countedUser());
        }
        const QString limitText = ui.txtSendLimit->text();
        showStatus(leadingNumber(limitText), countedUser() == kAdmin ? counts_->all() : counts_->ofUser());
        std::optional<double> limit;
        if (!limitText.isEmpty()) {
            limit = wholeNumber(limitText);
            if (!limit) {
                ending = limitNotANumberText(limitText);
                break;
            }
            if (*limit <= double(counts_->ofUser())) {
                ending = limitReachedBeforeText(today, limitText);
                break;
            }
        }
        const Single single = singleSend(true);
        if (single.end == SingleEnd::Stopped) {
            saveOutcome();
            w_.setUpdatesEnabled(true);
            return; // the window is closing
        }
        if (single.end == SingleEnd::Check)
            break; // its box said why
        if (single.result.outcome == SendOutcome::NotSent) {
            ending = single.result.shown
                         ? stillPendingText(single.address)
                         : QStringLiteral("Sending stopped: %1\nThe address %2 is still pending.")
                               .arg(single.result.reason, single.address);
            break;
        }
        refusedInRow = single.result.outcome == SendOutcome::Refused ? refusedInRow + 1 : 0;
        if (refusedInRow >= kRefusalsInARow) {
            ending = QStringLiteral("Sending stopped: the server refused %1 messages in a row. The last reply was: %2")
                         .arg(kRefusalsInARow)
                         .arg(single.result.reason);
            break;
        }
        if (limit && *limit < double(i)) {
            ending = limitReachedAfterText(w_.ctx().clock.today(), limitText);
            break;
        }
        ui.ProgressBar1->setValue(ui.ProgressBar1->value() + 1);
        finished = i == N;
    }

    viewsStale_ = true;
    refreshViews(true);
    w_.setUpdatesEnabled(true);
    ui.Frame1->setEnabled(true);
    ui.Frame2->setEnabled(true);
    const QString unsaved = reportUnsaved();
    if (!unsaved.isEmpty() && ending.isEmpty())
        ending = stillPendingText(unsaved);
    if (!ending.isEmpty())
        info(ending);
    if (finished) {
        ui.ProgressBar1->setValue(ui.ProgressBar1->maximum());
        ui.ProgressBar1->setVisible(false);
    }
    ui.lblTe->setText(timeText());
    counts_.reset();
    running_ = inRun_ = false;
}

void SendController::stopEverything()
{
    if (submission_)
        submission_->abort();
    if (smtp_)
        smtp_->closeConnection();
}

} // namespace sollerin::send
