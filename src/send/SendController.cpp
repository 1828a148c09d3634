#include "send/SendController.h"

#include "context/AppContext.h"
#include "mail/SmtpClient.h"
#include "rules/AddressList.h"
#include "send/BulkRun.h"
#include "send/ComposeInput.h"
#include "send/DayStatus.h"
#include "send/RunBar.h"
#include "send/Submitter.h"
#include "store/Accounts.h"
#include "views/MailboxQueries.h"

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
constexpr int kCountersIntervalMs = 250;
// The labels of a run are shown at most this often.
constexpr int kDisplayIntervalMs = 100;

// Equal as the database compares addresses.
bool sameAddress(const QString& a, const QString& b)
{
    return a.size() == b.size() && rules::addressKey(a) == rules::addressKey(b);
}

} // namespace

SendController::SendController(app::AppContext& ctx, RunBar& bar, SendView& view, QObject* parent)
    : QObject(parent), ctx_(ctx), bar_(bar), view_(view)
{
    connect(&bar_, &RunBar::sendRequested, this, [this] { sendOne(); });
    connect(&bar_, &RunBar::bulkRunRequested, this, [this] { startBulkRun(); });
    connect(&bar_, &RunBar::stopToggled, this, [this](bool on) {
        if (on && run_ && run_->running())
            run_->requestStop();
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

void SendController::showText(Line line, const QString& text)
{
    if (!run_ || !run_->running()) {
        setLine(line, text);
        return;
    }
    auto it = std::find_if(pendingTexts_.begin(), pendingTexts_.end(),
                           [line](const auto& pending) { return pending.first == line; });
    if (it == pendingTexts_.end())
        pendingTexts_.emplace_back(line, text);
    else
        it->second = text;
    if (!display_.isActive())
        display_.start();
}

void SendController::showPendingTexts()
{
    display_.stop();
    const auto texts = std::exchange(pendingTexts_, {});
    for (const auto& [line, text] : texts)
        setLine(line, text);
    if (pendingProgress_ >= 0)
        bar_.setProgress(std::exchange(pendingProgress_, -1));
    if (!pendingDrops_.isEmpty())
        dropFromInbox(std::exchange(pendingDrops_, {}));
}

SendController::~SendController() = default;

void SendController::createEngines()
{
    run_.reset();
    single_.reset();
    smtp_ = std::make_unique<mail::SmtpClient>();
    const app::Settings& settings = ctx_.settings;
    preparer_ =
        std::make_unique<MessagePreparer>(settings.dataFolder, settings.caFile, QCoreApplication::applicationDirPath());
    single_ = std::make_unique<Submitter>(*smtp_, *preparer_);
    run_ = std::make_unique<BulkRun>(ctx_.db, ctx_.clock, *smtp_, *preparer_);
    body_ = std::make_unique<BodyCache>([this] { return view_.body(); });

    for (Submitter* submitter : {single_.get(), &run_->submitter()}) {
        connect(submitter, &Submitter::statusChanged, this,
                [this](const QString& text) { showText(Line::Status, text); });
        connect(submitter, &Submitter::progressChanged, this, [this](qint64 sent, qint64 total) {
            // A run's bar counts its messages; a single send's bar the bytes of its message.
            if (run_->running())
                return;
            bar_.setProgressRange(0, int(std::min<qint64>(total, INT32_MAX)));
            bar_.setProgress(int(std::min<qint64>(sent, INT32_MAX)));
        });
        connect(submitter, &Submitter::notice, this, &SendController::box);
    }
    connect(single_.get(), &Submitter::finished, this, &SendController::onSingleFinished);
    connect(run_.get(), &BulkRun::messageStarted, this, [this](const QString& address) {
        showText(Line::EndTime, timeText());
        showText(Line::To, address);
        showText(Line::RunLabel, QStringLiteral("Sending..."));
    });
    connect(run_.get(), &BulkRun::outcome, this, &SendController::onRunOutcome);
    connect(run_.get(), &BulkRun::countsChanged, this, &SendController::showStatusOfTheDay);
    connect(run_.get(), &BulkRun::notice, this, &SendController::info);
    connect(run_.get(), &BulkRun::ended, this, &SendController::onRunEnded);
}

bool SendController::running() const
{
    return (single_ && single_->busy()) || (run_ && run_->running());
}

QString SendController::timeText() const
{
    return ctx_.clock.now().time().toString(QStringLiteral("HH:mm:ss"));
}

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

void SendController::info(const QString& text)
{
    showPendingTexts(); // the window behind the box shows where the run is
    ctx_.dialogs.message(dialogParent(), text, app::kProgramTitle, widgets::Dialogs::Icon::Information);
}

void SendController::box(const QString& text)
{
    showPendingTexts();
    ctx_.dialogs.message(dialogParent(), text, app::kProgramTitle, widgets::Dialogs::Icon::None);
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
    bar_.showDayFigures(numberText(limit), QString::number(sent), numberText(limit - double(sent)));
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
        countTodaysSends(ctx_.db, ctx_.clock.today(), store::isAdmin(user) ? QString() : user).valueOr(0);
    showStatusOfTheDay(limit, sent);
}

void SendController::sendOne()
{
    if (running())
        return;
    if (view_.startTime() == kStartTime)
        view_.setStartTime(timeText());
    QString check;
    if (view_.toAddress().isEmpty())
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
        return;
    }
    view_.setEndTime(QString());
    setFramesEnabled(false);
    bar_.setRunText(QStringLiteral("Sending..."));
    bar_.setProgress(0);
    const MessageInput in = readMessage();
    singleAddress_ = in.to;
    singleFromName_ = in.fromName;
    single_->start(in);
}

void SendController::onSingleFinished(const SubmitResult& sent)
{
    SubmitResult result = sent;
    setFramesEnabled(true);
    bar_.setRunText(result.outcome == SendOutcome::Delivered ? kDeliveredLabel : kNotDeliveredLabel);
    bool recorded = false;
    if (result.outcome != SendOutcome::NotSent) {
        store::Db& db = ctx_.db;
        const QDate today = ctx_.clock.today();
        const Status written = result.outcome == SendOutcome::Delivered
                                   ? recordDelivered(db, singleAddress_, singleFromName_, today)
                                   : recordRefused(db, singleAddress_, today);
        recorded = bool(written);
        if (!written)
            info(BulkRun::unsavedText(singleAddress_, written.error().message));
    } else if (!result.shown && view_.statusText().isEmpty()) {
        view_.setStatusText(result.reason);
    }
    view_.setToAddress(QString());
    if (recorded && inboxFiltered())
        view_.reloadGrids();
    view_.showCounters();
    showDayStatus();
    view_.setEndTime(timeText());
    Q_EMIT idle();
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
    const int inboxRows = view_.inboxRows();
    if (inboxRows < 2)
        return;

    // A run sends with the stored profile, not with edits made since it was loaded.
    if (filter_.user.isEmpty())
        view_.setFilterUser(kAdmin);
    view_.loadSenderProfile();
    BulkRunPlan plan;
    plan.message = readMessage();
    plan.user = filter_.user;
    plan.limitText = view_.sendLimitText();
    plan.addresses.reserve(inboxRows - 1);
    for (int r = 1; r < inboxRows; ++r)
        plan.addresses.append(view_.inboxAddress(r));

    view_.setStartTime(timeText());
    bar_.setProgressVisible(true);
    bar_.setProgress(0);
    bar_.setProgressMaximum(int(leadingNumber(plan.limitText)));
    view_.setEndTime(QString());
    // The frames stay disabled from the first send to the end of the run.
    setFramesEnabled(false);
    countersStale_ = false;
    counters_.start();
    if (bar_.stopTicked())
        run_->requestStop(); // ticked before the run: it ends before its first message
    run_->start(std::move(plan));
}

void SendController::onRunOutcome(const QString& address, const SubmitResult& result, bool recorded)
{
    showText(Line::RunLabel, result.outcome == SendOutcome::Delivered ? kDeliveredLabel : kNotDeliveredLabel);
    if (result.outcome == SendOutcome::NotSent && !result.shown) {
        showPendingTexts();
        if (view_.statusText().isEmpty())
            view_.setStatusText(result.reason);
    }
    if (recorded) {
        pendingDrops_.append(address);
        if (!display_.isActive())
            display_.start();
        countersStale_ = true;
        pendingProgress_ = (pendingProgress_ >= 0 ? pendingProgress_ : bar_.progress()) + 1;
    }
    showText(Line::To, QString());
    showText(Line::EndTime, timeText());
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
        for (int r = top; r < inboxRows; ++r) {
            const QString text = view_.inboxAddress(r);
            for (qsizetype i = found; i < addresses.size(); ++i)
                if (sameAddress(text, addresses[i])) {
                    rows.push_back(r);
                    break;
                }
        }
    }
    if (!view_.removeInboxRows(std::move(rows)))
        view_.reloadGrids();
}

void SendController::refreshCounters()
{
    if (!countersStale_)
        return;
    countersStale_ = false;
    view_.showCounters();
}

void SendController::onRunEnded(const BulkRunEnd& end)
{
    counters_.stop();
    showPendingTexts();
    bar_.setStopTicked(false);
    if (inboxFiltered())
        view_.reloadGrids();
    view_.showCounters();
    showDayStatus();
    setFramesEnabled(true);
    if (!end.reason.isEmpty())
        info(end.reason);
    if (end.finished) {
        bar_.setProgress(bar_.progressMaximum());
        bar_.setProgressVisible(false);
    }
    setLine(Line::To, QString());
    view_.setEndTime(timeText());
    Q_EMIT idle();
}

void SendController::stopEverything()
{
    if (run_)
        run_->abort();
    if (single_)
        single_->abort();
    if (smtp_)
        smtp_->closeConnection();
}

} // namespace sollerin::send
