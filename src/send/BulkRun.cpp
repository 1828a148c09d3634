#include "send/BulkRun.h"

#include "mail/MimeBuilder.h"
#include "send/Delivery.h"
#include "send/MergeFields.h"
#include "send/RunStart.h"
#include "rules/AddressList.h"
#include "store/DeliverySettings.h"

#include <QRandomGenerator>

#include <algorithm>

namespace sollerin::send {

namespace {

const QString kAdmin = QStringLiteral("Admin");

using rules::addressKey;

} // namespace

BulkRun::BulkRun(store::Db& db, const core::Clock& clock, mail::SmtpClient& smtp, MessagePreparer& preparer,
                 QObject* parent)
    : QObject(parent), db_(db), clock_(clock), submitter_(smtp, preparer), preparer_(preparer)
{
    waitTimer_.setSingleShot(true);
    connect(&waitTimer_, &QTimer::timeout, this, &BulkRun::onWaitTimer);
    auto first = std::make_unique<Lane>();
    first->submitter = &submitter_;
    lanes_.push_back(std::move(first));
    Lane& lane = *lanes_.front();
    connect(&submitter_, &Submitter::finished, this, [this, &lane](const SubmitResult& r) { onFinished(lane, r); });
    // Every message of a run has the same body: said once.
    connect(&submitter_, &Submitter::picturesLeftOut, this, [this](const QStringList& files) {
        if (!std::exchange(leftOutTold_, true))
            Q_EMIT notice(leftOutText(files), true);
    });
    cur_ = &lane;
}

BulkRun::Lane& BulkRun::makeLane()
{
    auto lane = std::make_unique<Lane>();
    lane->ownClient = std::make_unique<mail::SmtpClient>();
    lane->ownSubmitter = std::make_unique<Submitter>(*lane->ownClient, preparer_);
    lane->submitter = lane->ownSubmitter.get();
    Lane& made = *lane;
    connect(made.submitter, &Submitter::finished, this, [this, &made](const SubmitResult& r) { onFinished(made, r); });
    connect(made.submitter, &Submitter::picturesLeftOut, this, [this](const QStringList& files) {
        if (!std::exchange(leftOutTold_, true))
            Q_EMIT notice(leftOutText(files), true);
    });
    connect(made.submitter, &Submitter::notice, this, &BulkRun::notice);
    lanes_.push_back(std::move(lane));
    return made;
}

void BulkRun::setUpLanes(int connections)
{
    while (int(lanes_.size()) > connections)
        lanes_.pop_back();
    while (int(lanes_.size()) < connections)
        makeLane();
    for (const std::unique_ptr<Lane>& lane : lanes_) {
        lane->busy = lane->lost = false;
        lane->address.clear();
        lane->gate.reset();
        lane->probed.reset();
    }
    cur_ = lanes_.front().get();
}

bool BulkRun::anyBusy() const
{
    return std::any_of(lanes_.begin(), lanes_.end(), [](const std::unique_ptr<Lane>& lane) { return lane->busy; });
}

qint64 BulkRun::rowsInFlight() const
{
    qint64 rows = 0;
    for (const std::unique_ptr<Lane>& lane : lanes_) {
        if (!lane->busy || lane.get() == cur_)
            continue;
        // Not read yet: the address counts once.
        rows += lane->probed && *lane->probed ? (*lane->probed)->ofUser - (*lane->probed)->sentTodayOfUser : 1;
    }
    return rows;
}

// The message's end goes once the gate is open (in one piece with its text
// when it is open already), and only once the log holds that it goes: after
// any crash from then on, the address counts as possibly sent.
mail::EndHold BulkRun::endHeldBy(const std::shared_ptr<WriteGate>& gate, const QString& address) const
{
    mail::EndHold hold{[gate] { return gate->passIfWritten(); }, [gate] { return gate->wait(); }, {}};
    if (outcomeLog_) {
        hold.going = [gate, log = outcomeLog_, address, day = clock_.today()] {
            if (gate->noted())
                return true;
            const Status noted = log->noteGoing(address, day);
            if (!noted)
                gate->holdBackFor(noted.error().message);
            return bool(noted);
        };
    }
    return hold;
}

BulkRun::~BulkRun()
{
    saveOutcome();
    holdBackInFlight();
    writeOutcomes();
    // The further connections' workers end with their lanes, their messages held back.
    lanes_.clear();
}

Status BulkRun::openOutcomeLog()
{
    writer_.reset();
    outcomeLog_.reset();
    writeFailed_.reset();
    const QString path = db_.filePath();
    if (path.isEmpty())
        return {};
    // What an earlier run left in the log comes first; its addresses had
    // their message, whatever the list of this run says.
    Result<QStringList> taken = store::completeLoggedOutcomes(db_, path);
    if (!taken)
        return taken.error();
    for (const QString& address : *taken)
        visited_.insert(rules::addressKey(address));
    Result<std::unique_ptr<store::OutcomeLog>> log = store::OutcomeLog::open(db_, path);
    if (!log)
        return log.error();
    Result<std::unique_ptr<store::Db>> own = db_.openAnother();
    if (!own)
        return {}; // no second connection: each outcome is written as it comes
    outcomeLog_ = std::move(*log);
    writer_ = std::make_unique<OutcomeWriter>(std::move(*own));
    return {};
}

void BulkRun::writeOutcomes()
{
    if (!writer_)
        return;
    if (const Status written = writer_->flush(); !written) {
        if (!writeFailed_)
            writeFailed_ = written.error();
        return;
    }
    // The table holds every record: the log starts afresh.
    if (outcomeLog_ && writer_->written() == outcomeLog_->lastSeq())
        (void)outcomeLog_->clear(); // records left are skipped when read again
}

void BulkRun::holdBackInFlight()
{
    for (const std::unique_ptr<Lane>& lane : lanes_)
        if (lane->gate)
            lane->gate->open(false); // no effect once it was opened for the write
    dropAhead();
}

void BulkRun::dropAhead()
{
    if (!ahead_)
        return;
    ahead_->gate->open(false);
    ahead_.reset();
    ++dropped_;
    // Whatever the client was doing with it, it stops now; nothing else is on its way.
    submitter_.cancelHandedOver();
}

void BulkRun::sendAhead()
{
    // Over several connections each carries one message at a time.
    if (ahead_ || lanes_.size() > 1 || state_ != RunState::Sending || stopAsked_ || resume_ || plan_.pacing.paced() ||
        !cur_->gate || !unsaved_.empty() || !again_.empty() || counts_.day() != clock_.today())
        return;
    // A limit the message on its way could reach leaves the next one to launchNext().
    if (limit_) {
        const qint64 rowsOfUser =
            cur_->probed && *cur_->probed ? (*cur_->probed)->ofUser : qint64(plan_.addresses.size());
        if (*limit_ < double(sentInRun_ + 1) || *limit_ <= double(counts_.ofUser() + rowsOfUser))
            return;
    }
    const qsizetype at = next_;
    const QString address = nextAddress();
    next_ = at;
    if (address.isEmpty() || !mail::recipientFault(address).isEmpty())
        return;
    const MessageInput message = messageFor(address);
    auto gate = std::make_shared<WriteGate>();
    if (submitter_.startAhead(message, endHeldBy(gate, address)))
        ahead_ = Ahead{address, std::move(gate)};
}

QString BulkRun::stillPendingText(const QString& address)
{
    return QStringLiteral("Sending stopped. The address %1 is still pending.").arg(address);
}

QString BulkRun::unsavedText(const QString& address, const QString& reason)
{
    return QStringLiteral("The outcome for %1 could not be saved: %2").arg(address, reason);
}

QString BulkRun::uncertainText(const QString& address, const QString& reason)
{
    return QStringLiteral("Sending stopped: %1\nThe address %2 may have received the message. It stays pending and "
                          "is not sent again until you say so at the next run.")
        .arg(reason, address);
}

bool BulkRun::countsEveryone() const
{
    return plan_.user == kAdmin;
}

void BulkRun::showCounts()
{
    Q_EMIT countsChanged(leadingNumber(plan_.limitText), countsEveryone() ? counts_.all() : counts_.ofUser());
}

QString BulkRun::summaryText(const BulkRunEnd& end)
{
    return QStringLiteral("%1: %2 sent, %3 refused, %4 deferred, %5 left pending.")
        .arg(end.finished ? QStringLiteral("Run finished") : QStringLiteral("Run stopped"))
        .arg(end.sent)
        .arg(end.refused)
        .arg(end.deferred)
        .arg(end.leftPending);
}

store::SendLogEntry BulkRun::logEntry(const QString& address, const SubmitResult& result) const
{
    return logEntryOf(result, address, plan_.user, clock_.nowUtc(), runId_);
}

void BulkRun::logAttempt(const QString& address, const SubmitResult& result)
{
    // The address keeps its state: a row that cannot be written loses no
    // outcome, and the run is not stopped for it.
    (void)store::appendSendLog(db_, logEntry(address, result));
}

MessageInput BulkRun::messageFor(const QString& address)
{
    MessageInput message = plan_.message;
    message.to = address;
    message.listHeaders = listFields_.linesFor(address);
    if (merged_) {
        Result<store::ContactValues> contact = contactOf(db_, address, countsEveryone() ? QString() : plan_.user);
        if (contact)
            message.contact = std::move(*contact);
        else // the message would go without the contact's values: it does not go
            message.deliveryFault = contact.error().message;
    }
    return message;
}

void BulkRun::start(BulkRunPlan plan)
{
    plan_ = std::move(plan);
    merged_ = hasMergeFields(plan_.message);
    enter(RunState::Sending);
    next_ = 0;
    visited_.clear();
    again_.clear();
    winding_.reset();
    setUpLanes(1);
    sentInRun_ = refusedInRow_ = deferredInRow_ = 0;
    leftOutTold_ = false;
    lastRefusal_.reset();
    tally_ = {};
    cur_->probed.reset();
    unwritten_.reset();
    unsaved_.clear();
    if (Status opened = openOutcomeLog(); !opened) {
        enter(RunState::Idle);
        tally_.reason = QStringLiteral("Sending did not start: the outcomes of the last run could not be written: %1")
                            .arg(opened.error().message);
        Q_EMIT ended(tally_);
        return;
    }
    // Addresses that may have had their message already wait for the operator's word.
    for (const QString& address : store::uncertainAddresses(db_).valueOr({}))
        visited_.insert(addressKey(address));
    QSet<QString> toVisit;
    for (const QString& address : plan_.addresses)
        if (!address.isEmpty() && !visited_.contains(addressKey(address)))
            toVisit.insert(addressKey(address));
    toVisit_ = int(toVisit.size());
    visitedCount_ = 0;
    runStart_ = clock_.nowUtc();
    runId_ = clock_.now().toString(QStringLiteral("yyyyMMdd-HHmmss-")) +
             QString::number(QRandomGenerator::global()->bounded(0x1000000), 16).rightJustified(6, QLatin1Char('0'));
    starts_.clear();
    resume_.reset();
    slowDownTries_ = 0;
    (void)counts_.start(db_, clock_.today(), plan_.user); // a failed count reads as none sent
    // Every message is signed for the sender's domain when a key is kept for
    // it, and carries the list fields; a key or setting that cannot be read
    // sends nothing.
    const QString from = splitSender(plan_.message.fromEmail, plan_.message.fromName, plan_.message.replyTo).address;
    Result<std::shared_ptr<const mail::DkimSigning>> signing = signingFor(db_, from);
    Result<ListFields> list = loadListFields(db_);
    if (!signing || !list)
        return finish(false, (signing ? list.error() : signing.error()).message);
    if (plan_.message.ehloName.isEmpty()) {
        Result<QString> ehlo = store::profileEhloName(db_, plan_.user);
        if (!ehlo)
            return finish(false, ehlo.error().message);
        plan_.message.ehloName = *ehlo;
    }
    if (plan_.connections <= 0) {
        Result<int> connections = store::profileConnections(db_, plan_.user);
        if (!connections)
            return finish(false, connections.error().message);
        plan_.connections = *connections;
    }
    setUpLanes(std::clamp(plan_.connections, 1, store::kMostConnections));
    plan_.message.dkim = std::move(*signing);
    listFields_ = std::move(*list);
    step();
}

QString BulkRun::nextAddress()
{
    while (!again_.empty()) {
        const QString address = again_.front();
        again_.pop_front();
        if (!visited_.contains(addressKey(address)))
            return address;
    }
    while (next_ < plan_.addresses.size()) {
        const QString& address = plan_.addresses[next_++];
        // Every row of an address is written at once: a second row is visited with the first.
        if (!address.isEmpty() && !visited_.contains(addressKey(address)))
            return address;
    }
    return {};
}

void BulkRun::step()
{
    for (const std::unique_ptr<Lane>& lane : lanes_) {
        if (lane->busy || lane->lost)
            continue;
        if (state_ != RunState::Sending || winding_)
            return;
        cur_ = lane.get();
        saveOutcome(); // a message starting on another connection ends only after the outcome before it
        if (const std::optional<Stop> stop = launchNext())
            endWith(*stop);
        else if (state_ == RunState::Waiting)
            Q_EMIT waiting(waitUntil_, waitWhy_);
        else if (cur_->busy)
            afterLaunch();
        else
            return; // the limit holds the rest back while messages are in flight
    }
}

void BulkRun::requestStop()
{
    stopAsked_ = true;
    if (state_ != RunState::Waiting)
        return;
    waitTimer_.stop();
    enter(RunState::Sending);
    step(); // ends before the next message
}

std::optional<PacingWait> BulkRun::heldBack()
{
    // Another connection waits for the pace or the server: this one waits with
    // it, and the wait's end starts them all.
    if (state_ == RunState::Waiting)
        return PacingWait{waitUntil_, waitWhy_};
    if (!resume_ && !plan_.pacing.paced())
        return std::nullopt;
    const QDateTime now = clock_.now();
    if (resume_ && resume_->until > now)
        return resume_;
    resume_.reset();
    if (!plan_.pacing.paced())
        return std::nullopt;
    dropOldStarts(starts_, now);
    PacingWait wait = nextStart(plan_.pacing, starts_, now);
    if (wait.until > now)
        return wait;
    return std::nullopt;
}

void BulkRun::startWait(const PacingWait& wait)
{
    enter(RunState::Waiting);
    waitUntil_ = wait.until;
    waitWhy_ = wait.why;
    dropAhead();
    saveOutcome(); // nothing stays unwritten while the run waits
    armWait(); // waiting() follows once the outcome before it is told
}

void BulkRun::armWait()
{
    const qint64 left = clock_.now().msecsTo(waitUntil_);
    waitTimer_.start(int(std::clamp<qint64>(left, 0, waitCheckMs_)));
}

void BulkRun::onWaitTimer()
{
    if (state_ != RunState::Waiting)
        return;
    if (clock_.now() < waitUntil_)
        return armWait();
    enter(RunState::Sending);
    step();
}

void BulkRun::showProgress()
{
    RunProgress p;
    p.visited = visitedCount_;
    p.total = toVisit_;
    const qint64 ms = runStart_.msecsTo(clock_.nowUtc());
    if (ms >= 1000 && visitedCount_ > 0) {
        p.perMinute = visitedCount_ * 60000.0 / double(ms);
        p.secondsLeft = qint64(double(toVisit_ - visitedCount_) * 60.0 / p.perMinute);
    }
    Q_EMIT progressed(p);
}

void BulkRun::endWith(const Stop& stop)
{
    saveOutcome(); // nothing stays unwritten while a box waits
    writeOutcomes();
    if (!stop.notice.isEmpty())
        Q_EMIT notice(stop.notice, false);
    finish(stop.finished, stop.reason);
}

std::optional<BulkRun::Stop> BulkRun::launchNext()
{
    if (winding_)
        return Stop{true, {}, {}}; // said already: it ends once every connection's message is answered
    cur_->address = nextAddress();
    if (cur_->address.isEmpty())
        return Stop{true, {}, {}};
    if (stopAsked_)
        return Stop{false, {}, QStringLiteral("Process Terminated!")};
    const QDate today = clock_.today();
    if (counts_.day() != today) {
        saveOutcome();
        writeOutcomes();
        (void)counts_.start(db_, today, plan_.user);
    }
    limit_.reset();
    if (!plan_.limitText.isEmpty()) {
        limit_ = wholeNumber(plan_.limitText);
        if (!limit_)
            return Stop{false, limitNotANumberText(plan_.limitText, plan_.limitEditable), {}};
        if (*limit_ <= double(counts_.ofUser()))
            return Stop{false, limitReachedBeforeText(today, plan_.limitText), {}};
        // The messages in flight on the other connections count as sent: one may still fail, and this
        // address goes then.
        if (*limit_ <= double(counts_.ofUser() + rowsInFlight())) {
            again_.push_front(cur_->address);
            cur_->address.clear();
            return std::nullopt;
        }
    }
    QString check;
    if (plan_.message.fromName.isEmpty())
        check = QStringLiteral("Please Enter Valid From Name !");
    else if (plan_.message.bodyEmpty)
        check = QStringLiteral("Please Enter Valid Body Message!");
    else if (plan_.message.server.isEmpty())
        check = QStringLiteral("Please Enter Valid Server Address!");
    if (!check.isEmpty())
        return Stop{false, {}, check};
    if (const std::optional<PacingWait> wait = heldBack()) {
        again_.push_front(cur_->address); // the same address comes again after the wait
        startWait(*wait);
        return std::nullopt;
    }
    visited_.insert(addressKey(cur_->address));
    ++sentInRun_;
    ++visitedCount_;
    if (QString fault = mail::recipientFault(cur_->address); !fault.isEmpty()) {
        // The message goes to exactly the stored text or nowhere: refused for good, and the run goes on.
        cur_->gate.reset();
        dropAhead();
        cur_->busy = true;
        cur_->submitter->endLater(SubmitResult{SendOutcome::Refused, fault, false, false, true});
        return std::nullopt;
    }
    if (plan_.pacing.paced())
        starts_.push_back(clock_.now());
    // The message's end waits until the outcome before it is written.
    if (ahead_ && ahead_->address == cur_->address) {
        // Handed over already, the same message: it goes on.
        cur_->gate = std::move(ahead_->gate);
        ahead_.reset();
        cur_->busy = true;
        if (!unwritten_)
            cur_->gate->open(true);
        return std::nullopt;
    }
    dropAhead();
    auto gate = std::make_shared<WriteGate>();
    if (!unwritten_)
        gate->open(true);
    cur_->gate = gate;
    cur_->busy = true;
    cur_->submitter->start(messageFor(cur_->address), endHeldBy(gate, cur_->address));
    return std::nullopt;
}

void BulkRun::afterLaunch()
{
    // While the message is on its way: the previous outcome is written
    // first, as the message's end waits for it; then the window hears of it,
    // and this address's rows are read as they are before its outcome.
    saveOutcome();
    Q_EMIT messageStarted(cur_->address, sentInRun_);
    showCounts();
    showProgress();
    cur_->probedDay = clock_.today();
    cur_->probed = store::probeAddress(db_, cur_->address, counts_.user(), cur_->probedDay);
    sendAhead();
}

void BulkRun::onFinished(Lane& lane, const SubmitResult& sent)
{
    if (dropped_ > 0 && &lane == lanes_.front().get()) {
        // A message held back: the server never took it.
        if (--dropped_ == 0 && state_ == RunState::Ending) {
            state_ = RunState::Idle;
            Q_EMIT ended(tally_);
        }
        return;
    }
    if (!takesOutcomes(state_))
        return;
    cur_ = &lane;
    lane.busy = false;
    const QString heldBackFor = cur_->gate ? cur_->gate->fault() : QString();
    cur_->gate.reset(); // the message has its outcome
    const QString address = cur_->address;
    SubmitResult result = sent;
    if (!heldBackFor.isEmpty() && result.outcome == SendOutcome::NotSent) {
        result.reason = QStringLiteral("the end of the message to %1 was held back, as its sending could not be "
                                       "noted: %2")
                            .arg(address, heldBackFor);
        result.shown = false;
    }
    if (result.connectionFailed && heldBackFor.isEmpty() &&
        std::count_if(lanes_.begin(), lanes_.end(), [](const std::unique_ptr<Lane>& l) { return !l->lost; }) > 1)
        return loseLane(address, result);
    const bool refusedMessage = result.outcome == SendOutcome::Refused && result.contentRefused;
    if (refusedMessage && lastRefusal_ && lastRefusal_->reply == result.reply)
        return endForRefusedMessage(address, result);
    std::optional<store::ListState> before;
    if (refusedMessage) {
        saveOutcome(); // nothing of this address is written yet: its rows read as before
        writeOutcomes();
        if (Result<store::ListState> state = store::readListState(db_, address))
            before = std::move(*state);
    }
    QString unrecorded; // why the outcome could not be kept
    const bool recorded = record(address, result, unrecorded);
    cur_->probed.reset();
    if (result.deferred)
        ++tally_.deferred;
    const RunDecision next = nextAfterOutcome({result.outcome, result.uncertain, result.deferred, result.addressFault,
                                               result.slowDown, recorded, !unrecorded.isEmpty()},
                                              standing());
    if (next.again)
        tryAgainLater(address, result);
    else
        slowDownTries_ = 0;
    sentInRun_ = next.sentInRun;
    if (recorded && refusedMessage && before)
        lastRefusal_ = MessageRefusal{result.reply, std::move(*before)};
    else if (!next.neutral)
        lastRefusal_.reset();

    // The next message leaves first; what the window shows and the write of
    // this outcome follow while it is on its way.
    std::optional<Stop> stop;
    if (next.action == RunAction::SendNext)
        stop = launchNext();
    const bool launched = next.action == RunAction::SendNext && !stop && state_ != RunState::Waiting && cur_->busy;
    if (launched) {
        // The message just started waits for this outcome before its end. A
        // signed or encrypted message after it takes long to make, on a thread
        // of its own: it is handed over first, so that it is made meanwhile.
        // Any other is made at once as it is handed over: it waits. (The mail
        // client's own rule for what it makes at once: quickToMake.)
        const MessageInput& m = plan_.message;
        if (m.dkim || m.sign || m.encrypt) {
            sendAhead();
            saveOutcome();
        } else {
            saveOutcome();
            sendAhead();
        }
    }
    refusedInRow_ = next.refusedInRow;
    deferredInRow_ = next.deferredInRow;
    if (!unrecorded.isEmpty()) {
        // Without its outcome the address would be sent again: say so, whatever happens next.
        result = {SendOutcome::NotSent, unsavedText(address, unrecorded), true};
        Q_EMIT notice(result.reason, true);
    }
    Q_EMIT outcome(address, result, recorded);
    if (launched) {
        afterLaunch();
        step(); // a connection the limit held back may go again
        return;
    }
    showCounts();
    if (stop)
        return endWith(*stop);
    if (state_ == RunState::Waiting) {
        Q_EMIT waiting(waitUntil_, waitWhy_);
        return;
    }
    if (next.action == RunAction::SendNext)
        saveOutcome(); // the limit holds this connection back while others' messages are in flight
    endAfter(next.action, address, result);
}

RunStanding BulkRun::standing() const
{
    RunStanding s;
    s.state = state_;
    s.stopAsked = stopAsked_;
    s.writesFailed = !unsaved_.empty() || (writer_ && writer_->failed());
    s.refusedInRow = refusedInRow_;
    s.deferredInRow = deferredInRow_;
    s.slowDownTries = slowDownTries_;
    s.slowDownRetries = plan_.pacing.slowDownRetries;
    s.sentInRun = sentInRun_;
    s.limit = limit_;
    return s;
}

bool BulkRun::record(const QString& address, const SubmitResult& result, QString& unrecorded)
{
    if (result.outcome != SendOutcome::NotSent) {
        const QDate today = clock_.today();
        if (!(cur_->probed && cur_->probedDay == today)) {
            saveOutcome();
            cur_->probed = store::probeAddress(db_, address, counts_.user(), today);
        }
        if (*cur_->probed) {
            // The write updates every row of the address, as the probe counted them.
            saveOutcome(); // one unwritten outcome at most
            unwritten_ = Unwritten{address, result.outcome == SendOutcome::Delivered, today, logEntry(address, result)};
            if (counts_.day() == today) {
                counts_.recorded(**cur_->probed, (*cur_->probed)->rows);
            } else {
                saveOutcome();
                writeOutcomes();
                (void)counts_.start(db_, today, counts_.user());
            }
            ++(result.outcome == SendOutcome::Delivered ? tally_.sent : tally_.refused);
            return true;
        }
        unrecorded = cur_->probed->error().message;
    } else if (result.uncertain) {
        const Status marked =
            recordUncertainLogged(db_, address, clock_.today(), result.reason, logEntry(address, result));
        if (!marked)
            unrecorded = marked.error().message; // the log keeps it possibly sent
        else if (outcomeLog_)
            outcomeLog_->settleGoing(address);
    } else {
        logAttempt(address, result);
        if (outcomeLog_)
            outcomeLog_->settleGoing(address); // the server did not take it
    }
    return false;
}

void BulkRun::tryAgainLater(const QString& address, const SubmitResult& result)
{
    // The server asked to slow down: the same address again after a pause, doubled each time.
    const qint64 pause = qint64(plan_.pacing.slowDownPauseSeconds) << slowDownTries_;
    ++slowDownTries_;
    resume_ = PacingWait{
        clock_.now().addSecs(pause),
        QStringLiteral("the server asked to slow down (%1 %2)").arg(result.replyCode).arg(result.replyText.trimmed())};
    visited_.remove(addressKey(address));
    again_.push_front(address);
    --visitedCount_;
}

void BulkRun::loseLane(const QString& address, const SubmitResult& result)
{
    cur_->lost = true;
    cur_->probed.reset();
    // Never taken: the address goes on the next connection free, as if not visited yet.
    visited_.remove(addressKey(address));
    again_.push_front(address);
    --sentInRun_;
    --visitedCount_;
    logAttempt(address, result);
    if (outcomeLog_)
        outcomeLog_->settleGoing(address);
    if (winding_ && !anyBusy())
        return finish(winding_->finished, winding_->reason);
    step();
}

void BulkRun::endAfter(RunAction action, const QString& address, const SubmitResult& result)
{
    switch (action) {
    case RunAction::Ignore:
    case RunAction::SendNext:
        return;
    case RunAction::EndForWrites:
        return finish(false, {}); // a write failed while this message was on its way: finish names it
    case RunAction::EndUncertain:
        return finish(false, uncertainText(address, result.reason));
    case RunAction::EndDeferredInRow:
        return finish(false, QStringLiteral("Sending stopped: the server turned %1 addresses in a row away for now; "
                                            "they stay pending. The last reply was: %2")
                                 .arg(kRefusalsInARow)
                                 .arg(result.reason));
    case RunAction::EndNotSent:
        return finish(
            false,
            result.shown
                ? stillPendingText(address)
                : QStringLiteral("Sending stopped: %1\nThe address %2 is still pending.").arg(result.reason, address));
    case RunAction::EndRefusedInRow:
        return finish(false,
                      QStringLiteral("Sending stopped: the server refused %1 messages in a row. The last reply was: %2")
                          .arg(kRefusalsInARow)
                          .arg(result.reason));
    case RunAction::EndAtLimit:
        return finish(false, limitReachedAfterText(clock_.today(), plan_.limitText));
    }
}

void BulkRun::endForRefusedMessage(const QString& address, const SubmitResult& refused)
{
    const MessageRefusal first = std::move(*lastRefusal_);
    lastRefusal_.reset();
    cur_->probed.reset();
    saveOutcome();
    writeOutcomes();
    // This address's refusal was never written; the one before is put back.
    QString reason = QStringLiteral("Sending stopped: the server refused the message for %1 and %2 with the same "
                                    "reply, so it refuses the message itself, not the addresses: %3")
                         .arg(first.before.address, address, refused.reason);
    if (const Status undone = store::restoreListState(db_, first.before)) {
        --tally_.refused;
        reason += QStringLiteral("\nBoth addresses are pending again.");
    } else {
        Q_EMIT notice(QStringLiteral("The refusal of %1 could not be undone: %2")
                          .arg(first.before.address, undone.error().message),
                      true);
        reason += QStringLiteral("\nThe address %1 is still pending.").arg(address);
    }
    (void)counts_.start(db_, clock_.today(), counts_.user()); // the undone refusal no longer counts
    SubmitResult result = refused;
    result.outcome = SendOutcome::NotSent;
    logAttempt(address, result);
    if (outcomeLog_)
        outcomeLog_->settleGoing(address);
    Q_EMIT outcome(address, result, false);
    showCounts();
    finish(false, reason);
}

void BulkRun::saveOutcome()
{
    if (!unwritten_)
        return;
    const Unwritten u = std::move(*unwritten_);
    unwritten_.reset();
    Status written;
    if (outcomeLog_) {
        store::LoggedOutcome logged{0, u.delivered, u.day, u.address, plan_.message.fromName, u.log};
        // This write lets the message in flight end: that its end goes is
        // noted in the same write, so a message costs one flush.
        const bool letsGo = cur_->gate && !cur_->gate->decided();
        written = letsGo ? outcomeLog_->append(logged, cur_->address, clock_.today()) : outcomeLog_->append(logged);
        if (written && letsGo)
            cur_->gate->markNoted();
        if (written)
            writer_->push(std::move(logged));
    } else {
        written = recordLogged(db_, u.address, u.delivered, plan_.message.fromName, u.day, u.log);
    }
    if (!written)
        unsaved_.push_back({u.address, written.error().message});
    // The message in flight may now end (or, the write failed, is held back).
    if (cur_->gate)
        cur_->gate->open(bool(written));
}

void BulkRun::finish(bool finished, const QString& reason)
{
    dropAhead();
    saveOutcome();
    // With messages on other connections still in flight, they are answered
    // and recorded first, and no more start; the reasons of each end are kept.
    Ending ending = winding_.value_or(Ending{});
    ending.finished = ending.finished && finished;
    if (ending.reason.isEmpty() || reason.contains(ending.reason))
        ending.reason = reason;
    else if (!reason.isEmpty() && !ending.reason.contains(reason))
        ending.reason += QLatin1Char('\n') + reason;
    if (anyBusy()) {
        winding_ = ending;
        return;
    }
    winding_.reset();
    finished = ending.finished;
    writeOutcomes();
    QString why = ending.reason;
    if (writeFailed_) {
        Q_EMIT notice(QStringLiteral("The outcomes of the last messages could not be written to the database: %1\n"
                                     "They are kept in %2 and written at the next start.")
                          .arg(writeFailed_->message, store::OutcomeLog::pathFor(db_.filePath())),
                      true);
        finished = false;
    }
    if (!unsaved_.empty()) {
        const std::vector<Unsaved> unsaved = std::exchange(unsaved_, {});
        for (const Unsaved& u : unsaved)
            Q_EMIT notice(unsavedText(u.address, u.reason), true);
        if (why.isEmpty())
            why = stillPendingText(unsaved.back().address);
        finished = false;
    }
    enter(RunState::Idle);
    stopAsked_ = false;
    waitTimer_.stop();
    for (const std::unique_ptr<Lane>& lane : lanes_)
        if (lane->ownClient)
            lane->ownClient->closeConnection();
    tally_.finished = finished;
    tally_.reason = why;
    // The database says what is left: an outcome counted but not kept leaves its address pending.
    const Result<qint64> left =
        plan_.selection ? store::countRunAddresses(db_, *plan_.selection) : Result<qint64>(qint64(-1));
    tally_.leftPending = left && *left >= 0 ? int(*left) : std::max(0, toVisit_ - tally_.sent - tally_.refused);
    tally_.runId = runId_;
    showProgress();
    // The run's summary row; a failure to write it leaves the outcomes as they are.
    store::SendLogEntry summary;
    summary.at = clock_.now();
    summary.user = plan_.user;
    summary.outcome = QLatin1String(store::SendLogOutcome::Run);
    summary.reply = summaryText(tally_);
    summary.runId = runId_;
    (void)store::appendSendLog(db_, summary);
    // The next run, or a single message, must not take the answer of a message held back for its own.
    if (dropped_ > 0) {
        enter(RunState::Ending);
        return;
    }
    Q_EMIT ended(tally_);
}

void BulkRun::abort()
{
    const bool wasRunning = takesOutcomes(state_);
    state_ = RunState::Aborted;
    waitTimer_.stop();
    // The messages in flight stop where they are: their ends, unless gone
    // already, are never sent.
    for (const std::unique_ptr<Lane>& lane : lanes_)
        lane->submitter->abort();
    holdBackInFlight();
    saveOutcome();
    writeOutcomes();
    for (const std::unique_ptr<Lane>& lane : lanes_) {
        if (!wasRunning || !lane->gate || !lane->gate->released())
            continue;
        SubmitResult closed{SendOutcome::NotSent, QStringLiteral("The window was closed before the server answered.")};
        closed.uncertain = true;
        (void)recordUncertainLogged(db_, lane->address, clock_.today(), closed.reason, logEntry(lane->address, closed));
    }
}

void BulkRun::enter(RunState next)
{
    if (state_ != RunState::Aborted) // nothing follows a closing window
        state_ = next;
}

} // namespace sollerin::send
