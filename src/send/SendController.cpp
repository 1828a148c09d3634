#include "send/SendController.h"

#include "mail/ServerCertificate.h"
#include "store/Profiles.h"

#include "context/AppContext.h"
#include "mail/SmtpClient.h"
#include "rules/AddressList.h"
#include "send/BulkRun.h"
#include "send/ComposeInput.h"
#include "send/DayStatus.h"
#include "send/MergeFields.h"
#include "send/PreviewDialog.h"
#include "send/RunBar.h"
#include "send/RunStart.h"
#include "send/SendThread.h"
#include "store/Accounts.h"
#include "store/DeliverySettings.h"
#include "store/MailboxQueries.h"
#include "store/OutcomeLog.h"

#include <QCoreApplication>
#include <QSet>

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
// A box that reports a failure; prompts and notices carry the information icon.
constexpr widgets::Dialogs::Icon kWarning = widgets::Dialogs::Icon::Warning;
constexpr widgets::Dialogs::Icon kInformation = widgets::Dialogs::Icon::Information;
// The counters below the grids follow a run at most this often, and leave the
// machine to the run at least this many times as long as a count took.
constexpr int kCountersIntervalMs = 1000;
constexpr int kCountersRestFactor = 9;
// How much of the plain part the run's question shows.
constexpr qsizetype kQuestionPreviewChars = 600;
// The labels of a run are shown at most this often.
constexpr int kDisplayIntervalMs = 250;

// "n of N", the pace and the time left, beside the progress bar.
struct RunFigures {
    QString count, pace, left;
};
RunFigures runFigures(const RunProgress& p)
{
    RunFigures f;
    f.count = QStringLiteral("%1 of %2").arg(p.visited).arg(p.total);
    if (p.perMinute > 0)
        f.pace = QStringLiteral("%1 a minute").arg(p.perMinute, 0, 'f', p.perMinute < 10 ? 1 : 0);
    if (p.secondsLeft >= 0 && p.visited < p.total) {
        const qint64 s = p.secondsLeft;
        f.left = s < 60 ? QStringLiteral("%1 s left").arg(s)
                        : QStringLiteral("%1:%2 left").arg(s / 3600).arg((s / 60) % 60, 2, 10, QLatin1Char('0'));
    }
    return f;
}

// Equal as the database compares addresses.
bool sameAddress(const QString& a, const QString& b)
{
    // The cheap size test spares computing both keys for many pairs. It also keeps apart addresses
    // of different length whose keys might agree.
    return a.size() == b.size() && rules::addressKey(a) == rules::addressKey(b);
}

} // namespace

SendController::SendController(context::AppContext& ctx, RunBar& bar, SendView& view, QObject* parent)
    : QObject(parent), ctx_(ctx), bar_(bar), view_(view)
{
    connect(&bar_, &RunBar::sendRequested, this, [this] { sendOne(); });
    connect(&bar_, &RunBar::bulkRunRequested, this, [this] { startBulkRun(); });
    connect(&bar_, &RunBar::stopToggled, this, [this](bool on) {
        if (!on || !engines_)
            return;
        if (runRunning()) {
            engines_->requestStop();
        } else if (engines_->singleBusy()) {
            singleStopAsked_ = true;
            engines_->stopSingle();
        }
    });
    counters_.setInterval(kCountersIntervalMs);
    connect(&counters_, &QTimer::timeout, this, &SendController::refreshCounters);
    display_.setInterval(kDisplayIntervalMs);
    display_.setSingleShot(true);
    connect(&display_, &QTimer::timeout, this, &SendController::showPendingTexts);
}

void SendController::setLine(Line line, const QString& text)
{
    switch (line) {
    case Line::Status:
        if (closing_)
            break; // says that the window closes
        if (view_.statusText() != text)
            view_.setStatusText(text);
        break;
    case Line::RunLabel:
        bar_.setRunText(text);
        break;
    case Line::EndTime:
        view_.setEndTime(text);
        break;
    case Line::To:
        if (view_.toAddress() != text)
            view_.setToAddress(text);
        break;
    }
}

// Outside a run the text is shown at once. During a run the newest text of a line replaces the
// parked one but keeps its place: Status "a", To "x", Status "b" are shown as Status "b", then To
// "x".
void SendController::showText(Line line, const QString& text)
{
    if (!runRunning()) {
        setLine(line, text);
        return;
    }
    auto it = std::find_if(pendingTexts_.begin(), pendingTexts_.end(),
                           [line](const auto& pending) { return pending.first == line; });
    if (it == pendingTexts_.end())
        pendingTexts_.emplace_back(line, text);
    else
        it->second = text;
    // A timer already running is not restarted: otherwise texts coming faster than the interval
    // would put off the display for as long as they come.
    if (!display_.isActive())
        display_.start();
}

// During a run only the wish is parked. The clock is read in showPendingTexts(), so the time shown
// is that of the display and not of the event.
void SendController::showTimeLater()
{
    if (!runRunning()) {
        view_.setEndTime(timeText());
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
        setLine(Line::EndTime, timeText());
    const auto texts = std::exchange(pendingTexts_, {});
    for (const auto& [line, text] : texts)
        setLine(line, text);
    if (const std::unique_ptr<RunProgress> p = std::exchange(pendingProgress_, nullptr)) {
        // The bar counts the addresses of the run, not the bytes of a message.
        bar_.setProgressRange(0, std::max(1, p->total));
        bar_.setProgress(p->visited);
        const RunFigures f = runFigures(*p);
        bar_.showRunFigures(f.count, f.pace, f.left);
    }
    if (const auto figures = std::exchange(pendingDayFigures_, std::nullopt))
        showStatusOfTheDay(figures->first, figures->second);
    if (!pendingDrops_.isEmpty())
        dropFromInbox(std::exchange(pendingDrops_, {}));
}

SendController::~SendController() = default;

void SendController::createEngines()
{
    engines_.reset();
    const context::Settings& settings = ctx_.settings;
    engines_ = std::make_unique<SendThread>(
        ctx_.db, ctx_.clock,
        SendThreadSetup{settings.dataFolder, settings.caFile, QCoreApplication::applicationDirPath()});
    body_ = std::make_unique<BodyCache>([this] { return view_.body(); });

    SendThread* engines = engines_.get();
    connect(engines, &SendThread::statusChanged, this, [this](const QString& text) { showText(Line::Status, text); });
    connect(engines, &SendThread::progressChanged, this, [this](qint64 sent, qint64 total) {
        // A run's bar counts its messages; a single send's bar the bytes of its message.
        if (runRunning())
            return;
        bar_.setProgressRange(0, int(std::min<qint64>(total, INT32_MAX)));
        bar_.setProgress(int(std::min<qint64>(sent, INT32_MAX)));
    });
    connect(engines, &SendThread::notice, this, &SendController::box);
    connect(engines, &SendThread::singleFinished, this, &SendController::onSingleFinished);
    connect(engines, &SendThread::messageStarted, this, [this](const QString& address) {
        showTimeLater();
        showText(Line::To, address);
        showText(Line::RunLabel, QStringLiteral("Sending..."));
    });
    connect(engines, &SendThread::outcome, this, &SendController::onRunOutcome);
    connect(engines, &SendThread::countsChanged, this, [this](double limit, qint64 sent) {
        // A run counts each message; the figures follow at the pace of the other texts.
        if (!runRunning())
            return showStatusOfTheDay(limit, sent);
        pendingDayFigures_ = {limit, sent};
        if (!display_.isActive())
            display_.start();
    });
    connect(engines, &SendThread::runNotice, this,
            [this](const QString& text, bool failure) { info(text, failure ? kWarning : kInformation); });
    connect(engines, &SendThread::runEnded, this, &SendController::onRunEnded);
    connect(engines, &SendThread::runProgressed, this, &SendController::onRunProgress);
    connect(engines, &SendThread::runWaiting, this, [this](const QDateTime& until, const QString& why) {
        const QString at = until.time().toString(QStringLiteral("HH:mm:ss"));
        showText(Line::Status, QStringLiteral("Waiting until %1: %2").arg(at, why));
        showText(Line::RunLabel, QStringLiteral("Waiting until %1").arg(at));
    });
}

// Null until createEngines() has been called.
mail::SmtpClient* SendController::smtp()
{
    return engines_ ? engines_->smtp() : nullptr;
}

bool SendController::runRunning() const
{
    return engines_ && engines_->runRunning();
}

// finishing_ covers the time after a run's end in which the lists are still being read: the thread
// is idle again, but sendOne() and startBulkRun() must not start yet.
bool SendController::running() const
{
    return finishing_ || (engines_ && (engines_->singleBusy() || engines_->runRunning()));
}

QString SendController::timeText() const
{
    return ctx_.clock.now().time().toString(QStringLiteral("HH:mm:ss"));
}

// Has to follow a change of the body, because readMessage() takes the body through the cache and
// not straight from the view.
void SendController::bodyChanged()
{
    if (body_)
        body_->invalidate();
}

QWidget* SendController::dialogParent() const
{
    return bar_.window();
}

MessageInput SendController::readMessage()
{
    return readComposeInput(view_.messageFields(), *body_);
}

void SendController::info(const QString& text, widgets::Dialogs::Icon icon)
{
    if (closing_)
        return; // the outcome is on disk; no box holds the window open
    showPendingTexts(); // the window behind the box shows where the run is
    ctx_.dialogs.message(dialogParent(), text, context::kProgramTitle, icon);
}

void SendController::box(const QString& text, bool failure)
{
    if (closing_)
        return;
    showPendingTexts();
    ctx_.dialogs.message(dialogParent(), text, context::kProgramTitle,
                         failure ? kWarning : widgets::Dialogs::Icon::None);
}

bool SendController::inboxFiltered() const
{
    return filter_.any();
}

void SendController::setFramesEnabled(bool enabled)
{
    view_.setEditable(enabled);
}

void SendController::showStatusOfTheDay(double limit, qint64 sent)
{
    bar_.showDayFigures(numberText(limit), QString::number(sent), pendingToday(view_.sendLimitText(), limit, sent));
}

void SendController::showDayStatus()
{
    const QString zero = QStringLiteral("0");
    bar_.showDayFigures(zero, zero, zero);
    if (filter_.user.isEmpty())
        view_.setFilterUser(kAdmin);
    const double limit = leadingNumber(view_.sendLimitText());
    const QString user = filter_.user;
    const qint64 sent =
        store::countTodaysSends(ctx_.db, ctx_.clock.today(), store::isAdmin(user) ? QString() : user).valueOr(0);
    showStatusOfTheDay(limit, sent);
}

std::optional<QString> SendController::readyToSend(const QString& to)
{
    if (view_.startTime() == kStartTime)
        view_.setStartTime(timeText());
    QString check;
    if (to.isEmpty())
        check = kNoAddress;
    else if (view_.fromName().isEmpty())
        check = kNoFromName;
    else if (view_.bodyEmpty())
        check = QStringLiteral("Please Enter Valid Body Message!");
    else if (view_.server().isEmpty())
        check = kNoServer;
    if (!check.isEmpty()) {
        info(check);
        Q_EMIT idle();
        return std::nullopt;
    }
    // Outcomes a run could not write into the table (they wait in the outcome
    // log) come first: the address may have had its message.
    if (const Result<QStringList> taken = store::completeLoggedOutcomes(ctx_.db, ctx_.db.filePath()); !taken) {
        info(QStringLiteral("Nothing was sent: the outcomes of the last run could not be written: %1")
                 .arg(taken.error().message),
             kWarning);
        Q_EMIT idle();
        return std::nullopt;
    } else if (!taken->isEmpty()) {
        view_.reloadGrids();
    }
    if (Status room = roomToRun(ctx_.db.filePath()); !room) {
        info(room.error().message, kWarning);
        Q_EMIT idle();
        return std::nullopt;
    }
    // The greeting gives the profile's own name, as in a run.
    const Result<QString> ehlo = store::profileEhloName(ctx_.db, filter_.user.isEmpty() ? kAdmin : filter_.user);
    if (!ehlo) {
        info(ehlo.error().message, kWarning);
        Q_EMIT idle();
        return std::nullopt;
    }
    return *ehlo;
}

bool SendController::fieldsAccepted(const MessageInput& in)
{
    const Result<QString> refusal = mergeRefusal(ctx_.db, in);
    if (refusal && refusal->isEmpty())
        return true;
    info(refusal ? *refusal : refusal.error().message, kWarning);
    return false;
}

QString SendController::contactsUser() const
{
    return filter_.user.isEmpty() || filter_.user == kAdmin ? QString() : filter_.user;
}

void SendController::sendOne()
{
    if (running())
        return;
    const std::optional<QString> ehlo = readyToSend(view_.toAddress());
    if (!ehlo)
        return;
    MessageInput in = readMessage();
    if (!fieldsAccepted(in)) {
        Q_EMIT idle();
        return;
    }
    view_.setEndTime(QString());
    setFramesEnabled(false);
    bar_.setRunText(QStringLiteral("Sending..."));
    bar_.setProgress(0);
    singleAddress_ = in.to;
    singleFromName_ = in.fromName;
    singleUser_ = filter_.user.isEmpty() ? kAdmin : filter_.user;
    in.ehloName = *ehlo;
    engines_->sendOne(in);
}

void SendController::showPreview()
{
    if (preview_) {
        preview_->raise();
        preview_->activateWindow();
        return;
    }
    const MessageInput in = readMessage();
    if (!fieldsAccepted(in))
        return;
    QStringList addresses;
    for (int row = 1; row < view_.inboxRows(); ++row)
        addresses << view_.inboxAddress(row);
    const QString user = contactsUser();
    auto reader = [this, user](const QString& address) { return contactOf(ctx_.db, address, user); };
    const QString from = splitSender(in.fromEmail, in.fromName, in.replyTo).address;
    preview_ = new PreviewDialog(in, addresses, reader, from, dialogParent());
    connect(preview_, &PreviewDialog::testRequested, this, &SendController::sendTest);
    preview_->open();
}

void SendController::sendTest(const QString& to, const store::ContactValues& contact)
{
    const auto ended = [this] {
        if (preview_)
            preview_->testEnded();
    };
    if (running()) {
        info(QStringLiteral("A test cannot be sent while another message is being sent."));
        return ended();
    }
    const std::optional<QString> ehlo = readyToSend(to);
    if (!ehlo)
        return ended();
    MessageInput in = readMessage();
    if (!fieldsAccepted(in)) {
        Q_EMIT idle();
        return ended();
    }
    in.to = to;
    in.cc.clear(); // the test goes to the one address typed
    in.contact = contact;
    in.ehloName = *ehlo;
    testFor_ = contact.email;
    singleAddress_ = to;
    singleUser_ = filter_.user.isEmpty() ? kAdmin : filter_.user;
    setFramesEnabled(false);
    bar_.setRunText(QStringLiteral("Sending a test..."));
    bar_.setProgress(0);
    engines_->sendOne(in);
}

void SendController::onTestFinished(const SubmitResult& result)
{
    const QString contact = *std::exchange(testFor_, std::nullopt);
    setFramesEnabled(true);
    bar_.setRunText(result.outcome == SendOutcome::Delivered ? kDeliveredLabel : kNotDeliveredLabel);
    // Logged as a test of the message: the contact's rows, its counts and the day's limit are untouched.
    store::SendLogEntry entry = logEntryOf(result, singleAddress_, singleUser_, ctx_.clock.now(), QString());
    entry.kind = QLatin1String(store::SendLogKind::Test);
    const QString what = QStringLiteral("test of the message for ") + contact;
    entry.reply = entry.reply.isEmpty() ? what : entry.reply + QStringLiteral(" (") + what + QLatin1Char(')');
    (void)store::appendSendLog(ctx_.db, entry); // a failed write of the log row changes nothing else
    if (result.outcome == SendOutcome::Delivered)
        info(QStringLiteral("The test of the message for %1 was delivered to %2.").arg(contact, singleAddress_));
    else if (!result.serverCertificate.isEmpty())
        offerTrust(result);
    else
        info(QStringLiteral("The test of the message for %1 was not delivered to %2: %3")
                 .arg(contact, singleAddress_, result.reason),
             kWarning);
    view_.setEndTime(timeText());
    if (preview_)
        preview_->testEnded();
    Q_EMIT idle();
    if (closing_)
        Q_EMIT readyToClose();
}

bool SendController::offerTrust(const SubmitResult& result)
{
    const mail::CertificateSummary c = mail::summarizeCertificate(result.serverCertificate);
    if (!c.valid || result.certServer.isEmpty()) {
        info(result.reason, kWarning);
        return false;
    }
    const QString text =
        QStringLiteral("%1\n\nThe certificate of %2:\nSubject: %3\nIssuer: %4\nValid from %5 to %6\nSHA-256: %7\n\n"
                       "Trust exactly this certificate for %2 from now on? Any other certificate the server shows "
                       "will be refused.")
            .arg(result.reason, result.certServer, c.subject, c.issuer, c.notBefore, c.notAfter,
                 mail::fingerprintText(c.sha256));
    if (ctx_.dialogs.message(dialogParent(), text, QStringLiteral("Server Certificate"),
                             widgets::Dialogs::Icon::Warning,
                             widgets::Dialogs::Buttons::YesNo) != widgets::Dialogs::Answer::Yes)
        return false;
    view_.trustCertificate(result.certServer, QString::fromLatin1(c.sha256.toHex()));
    return true;
}

void SendController::onSingleFinished(const SubmitResult& sent)
{
    if (testFor_)
        return onTestFinished(sent);
    SubmitResult result = sent;
    setFramesEnabled(true);
    bar_.setRunText(result.outcome == SendOutcome::Delivered ? kDeliveredLabel : kNotDeliveredLabel);
    bool recorded = false;
    if (result.outcome != SendOutcome::NotSent) {
        store::Db& db = ctx_.db;
        const QDate today = ctx_.clock.today();
        const Status written =
            recordLogged(db, singleAddress_, result.outcome == SendOutcome::Delivered, singleFromName_, today,
                         logEntryOf(result, singleAddress_, singleUser_, ctx_.clock.now(), QString()));
        recorded = bool(written);
        if (!written)
            info(BulkRun::unsavedText(singleAddress_, written.error().message), kWarning);
    } else if (result.uncertain) {
        // It may have arrived: not sent again without the operator's word.
        const Status marked =
            recordUncertainLogged(ctx_.db, singleAddress_, ctx_.clock.today(), result.reason,
                                  logEntryOf(result, singleAddress_, singleUser_, ctx_.clock.now(), QString()));
        info(marked ? BulkRun::uncertainText(singleAddress_, result.reason)
                    : BulkRun::unsavedText(singleAddress_, marked.error().message),
             kWarning);
    } else {
        // Not sent: the attempt is logged all the same (a failed write of the log row changes nothing else).
        (void)store::appendSendLog(ctx_.db,
                                   logEntryOf(result, singleAddress_, singleUser_, ctx_.clock.now(), QString()));
        if (!result.serverCertificate.isEmpty())
            offerTrust(result);
        else if (!result.shown && view_.statusText().isEmpty())
            view_.setStatusText(result.reason);
    }
    view_.setToAddress(QString());
    if (recorded && inboxFiltered())
        view_.reloadGrids();
    view_.showCounters();
    showDayStatus();
    view_.setEndTime(timeText());
    if (std::exchange(singleStopAsked_, false)) {
        bar_.setStopTicked(false);
        if (result.outcome == SendOutcome::NotSent && !result.uncertain)
            info(QStringLiteral("Process Terminated!"));
    }
    Q_EMIT idle();
    if (closing_)
        Q_EMIT readyToClose();
}

void SendController::settleUncertain()
{
    const QStringList uncertain = store::uncertainAddresses(ctx_.db).valueOr({});
    if (uncertain.isEmpty())
        return;
    constexpr qsizetype kNamed = 5;
    QString named = uncertain.mid(0, kNamed).join(QStringLiteral(", "));
    if (uncertain.size() > kNamed)
        named += QStringLiteral(" and %1 more").arg(uncertain.size() - kNamed);
    const auto answer = ctx_.dialogs.message(
        dialogParent(),
        QStringLiteral("The server's reply was lost after the whole message went to %1 address(es): %2.\n"
                       "They may have received it. Send them the message again?\n\n"
                       "Yes: send again. No: count them as sent. Cancel: leave them pending, not sent in this run.")
            .arg(uncertain.size())
            .arg(named),
        context::kProgramTitle, widgets::Dialogs::Icon::Question, widgets::Dialogs::Buttons::YesNoCancel);
    Status settled;
    if (answer == widgets::Dialogs::Answer::Yes)
        settled = store::forgetUncertain(ctx_.db);
    else if (answer == widgets::Dialogs::Answer::No)
        settled = store::recordUncertainAsSent(ctx_.db, view_.fromName());
    else
        return;
    if (!settled)
        info(settled.error().message, kWarning);
    else if (answer == widgets::Dialogs::Answer::No)
        view_.reloadGrids(); // the inbox no longer lists them
}

void SendController::startBulkRun()
{
    if (running())
        return;
    if (view_.toAddress().isEmpty())
        view_.setToAddress(view_.inboxAddress(1));
    if (view_.toAddress().isEmpty()) {
        info(kNoAddress);
        return;
    }
    if (view_.fromName().isEmpty()) {
        info(kNoFromName);
        return;
    }
    if (view_.server().isEmpty()) {
        info(kNoServer);
        return;
    }
    if (view_.inboxRows() < 2)
        return;

    settleUncertain();
    if (view_.inboxRows() < 2)
        return;

    // A run sends with the stored profile, not with edits made since it was loaded.
    if (filter_.user.isEmpty())
        view_.setFilterUser(kAdmin);
    view_.loadSenderProfile();
    BulkRunPlan plan;
    plan.message = readMessage();
    plan.user = filter_.user;
    plan.limitText = view_.sendLimitText();
    plan.limitEditable = !view_.settingsLocked();
    const store::SenderProfile profile = store::loadProfile(ctx_.db, plan.user).valueOr({});
    if (!readPacing(profile.perMinute, profile.perHour, plan.pacing)) {
        info(badPacingText(plan.user), kWarning);
        return;
    }
    plan.pacing.slowDownPauseSeconds = ctx_.settings.slowDownPauseSeconds;
    plan.pacing.slowDownRetries = ctx_.settings.slowDownRetries;
    if (Status room = roomToRun(ctx_.db.filePath()); !room) {
        info(room.error().message, kWarning);
        return;
    }
    // The run takes its addresses from the database by the filter, as the
    // command line does, not from the rows the grid happens to show; the
    // operator sees whom it mails before anything is sent.
    const std::optional<store::GridFilter> selection = view_.runSelection();
    if (!selection)
        return; // a date of the range is no date; it has been reported
    const Result<qint64> count = store::countRunAddresses(ctx_.db, *selection);
    Result<QStringList> addresses =
        count ? store::runAddresses(ctx_.db, *selection) : Result<QStringList>(count.error());
    if (!addresses) {
        info(addresses.error().message, kWarning);
        return;
    }
    if (*count == 0)
        return;
    if (!fieldsAccepted(plan.message))
        return;
    // Beside the count, the message as the first of them receives it.
    QString question = runQuestion(*count, *selection);
    if (const Result<store::ContactValues> first = contactOf(ctx_.db, addresses->value(0), contactsUser())) {
        MergeTexts texts;
        question += QStringLiteral("\n\nThe first recipient receives:\n") +
                    previewText(previewFor(plan.message, *first, texts), kQuestionPreviewChars);
    }
    if (ctx_.dialogs.message(dialogParent(), question, context::kProgramTitle, widgets::Dialogs::Icon::Question,
                             widgets::Dialogs::Buttons::YesNo) != widgets::Dialogs::Answer::Yes)
        return;
    plan.addresses = std::move(*addresses);
    plan.selection = *selection;

    view_.setStartTime(timeText());
    bar_.setProgressVisible(true);
    bar_.setProgress(0);
    bar_.setProgressRange(0, int(plan.addresses.size()));
    bar_.showRunFigures(QString(), QString(), QString());
    pendingProgress_.reset();
    view_.setEndTime(QString());
    // The frames stay disabled from the first send to the end of the run.
    setFramesEnabled(false);
    countersStale_ = false;
    counters_.start(kCountersIntervalMs);
    untrusted_.reset();
    if (bar_.stopTicked())
        engines_->requestStop(); // ticked before the run: it ends before its first message
    engines_->startRun(std::move(plan));
}

void SendController::onRunOutcome(const QString& address, const SubmitResult& result, bool recorded)
{
    showText(Line::RunLabel, result.outcome == SendOutcome::Delivered ? kDeliveredLabel : kNotDeliveredLabel);
    // The question of trust is put off to onRunEnded(). If several results carry a certificate,
    // the last one is kept.
    if (result.outcome == SendOutcome::NotSent && !result.serverCertificate.isEmpty())
        untrusted_ = std::make_unique<SubmitResult>(result);
    if (result.outcome == SendOutcome::NotSent && !result.shown) {
        // Parked texts must be on the screen before the status line is read. Otherwise it could
        // look empty while a text waits, and that text would then overwrite the reason.
        showPendingTexts();
        if (view_.statusText().isEmpty())
            view_.setStatusText(result.reason);
    }
    if (recorded) {
        // Only recorded addresses leave the inbox, the others are still pending. The rows go at
        // the next display, not message by message.
        pendingDrops_.append(address);
        if (!display_.isActive())
            display_.start();
        countersStale_ = true;
    }
    showText(Line::To, QString());
    showTimeLater();
}

void SendController::dropFromInbox(const QStringList& addresses)
{
    if (!inboxFiltered())
        return; // the inbox is reloaded only under a filter
    const int inboxRows = view_.inboxRows();
    std::vector<int> rows;
    // The run visits the inbox from the top: the addresses are mostly its first rows, in order.
    int top = 1;
    qsizetype found = 0;
    while (found < addresses.size() && top < inboxRows && sameAddress(view_.inboxAddress(top), addresses[found])) {
        rows.push_back(top++);
        ++found;
    }
    if (found < addresses.size()) {
        // The rest come in any order (over several connections, as their
        // messages end), near the top all the same: the scan ends once a row
        // of each is found. (Rows left over go when the run's end reloads the lists.)
        QSet<QString> left;
        for (qsizetype i = found; i < addresses.size(); ++i)
            left.insert(rules::addressKey(addresses[i]));
        for (int r = top; r < inboxRows && !left.isEmpty(); ++r)
            if (left.remove(rules::addressKey(view_.inboxAddress(r))))
                rows.push_back(r);
    }
    if (!view_.removeInboxRows(std::move(rows)))
        view_.reloadGrids();
}

// Runs on each tick of counters_. countersStale_ says that something was recorded since the last
// count began, countersCounting_ that a count is still under way; ticks with nothing new cost next
// to nothing.
void SendController::refreshCounters()
{
    if (!countersStale_)
        return;
    if (countersCounting_)
        return; // the stale mark stays for the next tick
    // Cleared before the count and not after it: an outcome recorded meanwhile sets the mark again
    // and is picked up by a later tick.
    countersStale_ = false;
    countersCounting_ = true;
    QElapsedTimer took;
    took.start();
    // The callback sets the next interval from the time taken, between 1 and 60 seconds: 50 ms
    // would give 450 and is raised to 1000, 3 s give 27 s, and 7 s would give 63 s and are cut to
    // 60.
    view_.showCountersInBackground([this, took] {
        countersCounting_ = false;
        // On a large table a count costs much: the next one waits in proportion.
        counters_.setInterval(
            int(std::min<qint64>(std::max<qint64>(kCountersIntervalMs, took.elapsed() * kCountersRestFactor), 60000)));
    });
}

void SendController::onRunProgress(const RunProgress& progress)
{
    // The newest report replaces one not shown yet, so skipped counts cost no drawing.
    pendingProgress_ = std::make_unique<RunProgress>(progress);
    if (!display_.isActive())
        display_.start();
}

void SendController::onRunEnded(const BulkRunEnd& end)
{
    counters_.stop();
    if (closing_) {
        Q_EMIT readyToClose();
        return;
    }
    showPendingTexts();
    view_.setStatusText(BulkRun::summaryText(end));
    bar_.setStopTicked(false);
    // The window counts as busy until it shows where the run left the lists.
    finishing_ = true;
    const auto showEnd = [this, end] {
        finishing_ = false;
        showDayStatus();
        setFramesEnabled(true);
        if (const std::unique_ptr<SubmitResult> untrusted = std::exchange(untrusted_, nullptr)) {
            // The connection failed before MAIL: the address in flight had
            // nothing and stays pending. A trusted certificate is used from
            // the next run on; this one is not started again by itself.
            SubmitResult shown = *untrusted;
            if (!end.reason.isEmpty())
                shown.reason = end.reason;
            if (offerTrust(shown))
                info(QStringLiteral("The certificate of %1 is trusted from now on. Start the run again to send to "
                                    "the addresses still pending.")
                         .arg(untrusted->certServer));
        } else if (!end.reason.isEmpty()) {
            info(end.reason, kWarning); // why the run stopped before its end
        }
        if (end.finished) {
            bar_.setProgress(bar_.progressMaximum());
            bar_.setProgressVisible(false);
        }
        setLine(Line::To, QString());
        view_.setEndTime(timeText());
        Q_EMIT idle();
    };
    // The grids and the counters are read one after the other in the
    // background; the counters' count runs while the window shows the grids.
    auto left = std::make_shared<int>(2);
    const auto partShown = [left, showEnd] {
        if (--*left == 0)
            showEnd();
    };
    if (inboxFiltered())
        view_.reloadGridsInBackground(partShown);
    else
        partShown();
    view_.showCountersInBackground(partShown);
}

// True means that the window has to wait: readyToClose() follows from onSingleFinished() or
// onRunEnded(). A further call while waiting returns true again without repeating the request.
bool SendController::closeWhenStopped()
{
    // Asks the thread and not running(): while finishing_ is set only lists are being read, and no
    // message is on its way that would be worth waiting for.
    if (!engines_ || !(engines_->singleBusy() || engines_->runRunning()))
        return false;
    if (!closing_) {
        // The order matters: once closing_ is set, setLine() drops status texts, so the parked
        // ones are shown before. The closing text goes straight to the view for the same reason.
        showPendingTexts();
        closing_ = true;
        view_.setStatusText(
            QStringLiteral("Closing once the server has answered the message on its way (close again to close now)."));
        // A run is asked to stop; a single message is left to come to its end.
        if (runRunning())
            engines_->requestStop();
    }
    return true;
}

void SendController::stopEverything()
{
    if (engines_)
        engines_->abort();
}

} // namespace sollerin::send
