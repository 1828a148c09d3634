#include "send/SendCommand.h"

#include "mail/SmtpClient.h"
#include "send/BulkRun.h"
#include "send/MergeFields.h"
#include "send/RunStart.h"
#include "send/TemplateBody.h"
#include "store/Accounts.h"
#include "store/MailboxQueries.h"
#include "store/Profiles.h"

#include <QCoreApplication>
#include <QTimer>

namespace sollerin::send {

SendCommand::SendCommand(store::Db& db, const core::Clock& clock, QTextStream& out, QTextStream& err)
    : db_(db), clock_(clock), out_(out), err_(err)
{ }

// Defined here, where the classes only declared in the header are complete: the unique_ptr members
// need the full types to delete them.
SendCommand::~SendCommand() = default;

// Flushes both streams before the exit code is announced, so the text is out even if the receiver
// of done() ends the process. With this as its context, the timer's call is dropped when the
// command is destroyed first.
void SendCommand::finish(int exitCode)
{
    out_.flush();
    err_.flush();
    // done() always comes after start() has returned.
    QTimer::singleShot(0, this, [this, exitCode] { Q_EMIT done(exitCode); });
}

Status SendCommand::settleUncertain(UncertainChoice choice, const QString& fromName)
{
    const Result<QStringList> uncertain = store::uncertainAddresses(db_);
    if (!uncertain)
        return uncertain.error();
    if (uncertain->isEmpty())
        return {};
    switch (choice) {
    case UncertainChoice::SendAgain:
        out_ << QStringLiteral("Sending again to %1 addresses whose message may have arrived already.")
                    .arg(uncertain->size())
             << Qt::endl;
        return store::forgetUncertain(db_);
    case UncertainChoice::CountAsSent:
        out_ << QStringLiteral("Counting %1 addresses as sent.").arg(uncertain->size()) << Qt::endl;
        return store::recordUncertainAsSent(db_, fromName);
    case UncertainChoice::LeaveAlone:
        break;
    }
    err_ << QStringLiteral("These addresses may have received their message already (the server's reply was lost); "
                           "they stay pending and are not sent until you choose --uncertain send-again or "
                           "--uncertain count-as-sent:")
         << Qt::endl;
    for (const QString& address : *uncertain)
        err_ << QStringLiteral("  ") << address << Qt::endl;
    return {};
}

void SendCommand::start(const SendOptions& options)
{
    const auto refuse = [this](const QString& text) {
        err_ << text << Qt::endl;
        finish(kSendBadOptions);
    };
    // Only "Admin" spelled so is the account of everyone's addresses; "admin" is another.
    const QString user = store::isAdmin(options.user) ? options.user : store::accountNamed(db_, options.user);
    if (user.isEmpty())
        return refuse(QStringLiteral("There is no user \"%1\".").arg(options.user));
    const Result<store::SenderProfile> profile = store::loadProfile(db_, user);
    if (!profile)
        return refuse(profile.error().numbered());

    QString templateName = options.templateName;
    if (templateName.isEmpty()) {
        // Without a name, the only stored template; two names are enough to know there is no such.
        const Result<QStringList> names = store::firstTwoTemplateNames(db_);
        if (!names || names->size() != 1)
            return refuse(QStringLiteral("Name the template to send with --template."));
        templateName = names->first();
    }
    const Result<store::TemplateRow> stored = store::loadTemplateRow(db_, templateName);
    if (!stored)
        return refuse(stored.error().numbered());
    if (stored->name.isEmpty())
        return refuse(QStringLiteral("There is no template \"%1\".").arg(templateName));

    MessageInput m;
    m.fromName = stored->fromCompany;
    m.fromEmail = profile->fromEmail;
    m.cc = stored->header.cc;
    m.replyTo = stored->header.replyTo;
    m.subject = stored->header.subject;
    // The body and attachments the window shows once the template is loaded.
    setTemplateBody(m, *stored);
    m.charset = options.charset;
    m.server = profile->server;
    m.port = profile->port;
    m.username = profile->username;
    m.password = profile->password;
    m.auth = !profile->username.isEmpty();
    m.ssl = options.ssl;
    m.security = profile->security;
    m.certServer = profile->certServer;
    m.certSha256 = profile->certSha256;
    // A field the contacts do not have, or a malformed one, stops the run before it starts.
    const Result<QString> refusal = mergeRefusal(db_, m);
    if (!refusal)
        return refuse(refusal.error().numbered());
    if (!refusal->isEmpty()) {
        err_ << *refusal << Qt::endl;
        return finish(kSendBadMessage);
    }
    if (!options.previewAddress.isEmpty()) {
        // The message as that contact receives it; nothing is sent.
        const Result<store::ContactValues> contact =
            contactOf(db_, options.previewAddress.trimmed(), store::isAdmin(user) ? QString() : user);
        if (!contact)
            return refuse(contact.error().numbered());
        MergeTexts texts;
        out_ << previewText(previewFor(m, *contact, texts));
        return finish(kSendDone);
    }

    if (Status settled = settleUncertain(options.uncertain, stored->fromCompany); !settled)
        return refuse(settled.error().numbered());

    if (Status room = roomToRun(db_.filePath()); !room) {
        err_ << room.error().message << Qt::endl;
        return finish(kSendStopped);
    }
    // The user's pending addresses ("Admin": everyone's), taken and counted by the same selection.
    store::GridFilter selection;
    selection.user = user;
    Result<QStringList> addresses = store::runAddresses(db_, selection);
    if (!addresses)
        return refuse(addresses.error().numbered());
    const Result<qint64> count = store::countRunAddresses(db_, selection);
    if (!count)
        return refuse(count.error().numbered());

    BulkRunPlan plan;
    plan.message = std::move(m);
    plan.addresses = std::move(*addresses);
    plan.selection = selection;
    plan.user = user;
    plan.limitText = profile->sendLimit;
    if (!readPacing(profile->perMinute, profile->perHour, plan.pacing))
        return refuse(badPacingText(user));
    total_ = int(plan.addresses.size());

    smtp_ = std::make_unique<mail::SmtpClient>();
    preparer_ =
        std::make_unique<MessagePreparer>(options.dataFolder, options.caFile, QCoreApplication::applicationDirPath());
    run_ = std::make_unique<BulkRun>(db_, clock_, *smtp_, *preparer_);
    connect(&run_->submitter(), &Submitter::notice, this, [this](const QString& text) { err_ << text << Qt::endl; });
    connect(run_.get(), &BulkRun::notice, this, [this](const QString& text) { err_ << text << Qt::endl; });
    connect(run_.get(), &BulkRun::outcome, this,
            [this](const QString& address, const SubmitResult& result, bool recorded) {
                QString what = QStringLiteral("not sent: ") + result.reason;
                if (result.outcome == SendOutcome::Delivered)
                    what = QStringLiteral("delivered");
                else if (result.outcome == SendOutcome::Refused)
                    what = QStringLiteral("refused: ") + result.reason;
                else if (result.deferred)
                    what = QStringLiteral("deferred: ") + result.reason;
                out_ << address << ' ' << what << (recorded ? "" : " (still pending)") << Qt::endl;
            });
    connect(run_.get(), &BulkRun::waiting, this, [this](const QDateTime& until, const QString& why) {
        out_ << QStringLiteral("Waiting until %1: %2").arg(until.time().toString(QStringLiteral("HH:mm:ss")), why)
             << Qt::endl;
    });
    connect(run_.get(), &BulkRun::ended, this, &SendCommand::onEnded);
    out_ << runQuestion(*count, selection) << Qt::endl;
    run_->start(std::move(plan));
}

// finished alone decides both the wording and the exit code; the counts do not enter. With 8
// delivered, 2 refused and finished true, the exit code is 0.
void SendCommand::onEnded(const BulkRunEnd& end)
{
    if (!end.reason.isEmpty())
        err_ << end.reason << Qt::endl;
    out_ << QStringLiteral("Delivered %1, refused %2, deferred %3, %4.")
                .arg(end.sent)
                .arg(end.refused)
                .arg(end.deferred)
                .arg(end.finished ? QStringLiteral("every pending address visited")
                                  : QStringLiteral("stopped early: the rest stays pending"))
         << Qt::endl;
    finish(end.finished ? kSendDone : kSendStopped);
}

} // namespace sollerin::send
