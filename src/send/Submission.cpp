/*
 * Sends one composed message through the SMTP client and returns the outcome only when the
 * submission has ended. EmailsendBulk() checks the input, loads the client with server, sender,
 * certificates, attachments and body, then makes either one submission for all recipients or one
 * for each. sendAndWait() starts a submission and keeps the window's events running until a client
 * signal sets m_bFinished. The same signals set m_bError and m_sLastError, from which the status
 * texts are made. Since events run during the wait, the window may close in the middle of a send,
 * so aborted_ is checked again after each wait.
 */
#include "send/Submission.h"

#include "app/MainWindow.h"
#include "mail/SmtpClient.h"
#include "rules/AddressList.h"
#include "ui_frmBrimtack.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

namespace sollerin::send {

namespace {

const QString kExampleAddress = QStringLiteral("sender@example.com");
const QString kExampleNamed = QStringLiteral("Sender<sender@example.com>");
const QString kDelivered = QStringLiteral("Message was delivered successfully");
// While a submission waits, the window's events run at least this often (ms).
constexpr qint64 kEventsIntervalMs = 10;

QString trimmed(QString text, const QString& set)
{
    rules::trimChars(text, set);
    return text;
}

} // namespace

void fnParseAddr(const QString& source, const QString& fromName, const QString& reply, QString& name, QString& addr,
                 QString& replyto)
{
    const qsizetype p = source.indexOf(QLatin1Char('<'));
    if (p > 0) {
        name = source.left(p);
        addr = source.mid(p);
        replyto = addr;
    } else {
        name = fromName;
        addr = source;
        replyto = reply;
    }
    const QString set = QStringLiteral(" ,;<>\"'");
    rules::trimChars(name, set);
    rules::trimChars(addr, set);
    rules::trimChars(replyto, set);
}

// Connected once for the life of this object; every submission reports through these four slots.
Submission::Submission(app::MainWindow& window, mail::SmtpClient& smtp) : w_(window), smtp_(smtp)
{
    connect(&smtp_, &mail::SmtpClient::connected, this, &Submission::m_oSmtp_OnConnected);
    connect(&smtp_, &mail::SmtpClient::sending, this, &Submission::m_oSmtp_OnSending);
    connect(&smtp_, &mail::SmtpClient::closed, this, &Submission::m_oSmtp_OnClosed);
    connect(&smtp_, &mail::SmtpClient::error, this, &Submission::m_oSmtp_OnError);
}

void Submission::setStatus(const QString& text)
{
    if (w_.ui().textStatus->text() != text)
        w_.ui().textStatus->setText(text);
}

void Submission::box(const QString& text)
{
    if (beforeBox_)
        beforeBox_();
    w_.setUpdatesEnabled(true); // a run may have paused painting; the window shows behind the box
    w_.ctx().dialogs.message(&w_, text, app::kProgramTitle, widgets::Dialogs::Icon::None);
}

// The trailing true goes with a text that was already shown in a box. Failures that only reach the
// status bar are returned without it.
SubmitResult Submission::refuse(const QString& text)
{
    box(text);
    return {SendOutcome::NotSent, text, true};
}

SubmitResult Submission::EmailsendBulk()
{
    return EmailsendBulk(readComposeInput(w_));
}

SubmitResult Submission::EmailsendBulk(const ComposeInput& in)
{
    // Nothing in this class lowers aborted_ again, so after abort() each further send ends here,
    // before any box could open over a closing window.
    if (aborted_)
        return {SendOutcome::NotSent, QStringLiteral("The window was closed.")};
    const QString F = in.fromEmail.trimmed();
    const QString T = in.to.trimmed();
    const QString C = in.cc.trimmed();
    const QString V = in.server.trimmed();
    QString R = T + QLatin1Char(',') + C;
    rules::trimChars(R, QStringLiteral(","));

    if (F.isEmpty())
        return refuse(QStringLiteral("Please input From, the format can be ") + kExampleAddress +
                      QStringLiteral(" or ") + kExampleNamed);
    if (T.isEmpty() && C.isEmpty())
        return refuse(QStringLiteral("Please input To or Cc, the format can be ") + kExampleAddress +
                      QStringLiteral(" or ") + kExampleNamed +
                      QStringLiteral(", please use comma(,) to separate multiple addresses"));

    bool portOk = false;
    const qint32 port = in.port.trimmed().toInt(&portOk);
    // An empty port or one like "25a" ends here, while " 25 " passes as 25. The client has not
    // been touched yet.
    if (!portOk) {
        const QString reason = QStringLiteral("The port \"%1\" is not a whole number.").arg(in.port);
        setStatus(reason);
        return {SendOutcome::NotSent, reason};
    }
    smtp_.reset();
    smtp_.setFirstModeOption(1);
    smtp_.setServerAddress(V);
    smtp_.setServerPort(port);
    smtp_.applyServerSettings();
    smtp_.setUserName(in.username);
    smtp_.setPassword(in.password);

    smtp_.setServerAddress(V);
    smtp_.setReplyTo(in.replyTo.trimmed());
    if (!V.isEmpty()) {
        if (in.auth) {
            smtp_.setUserName(in.username.trimmed());
            smtp_.setPassword(in.password.trimmed());
        }
        if (in.ssl && smtp_.startSecureTransport() != 0)
            return refuse(QStringLiteral("failed to load SSL library!"));
    }

    if (in.charset.isEmpty()) {
        const QString reason = QStringLiteral("No character set is selected under Encoding.");
        setStatus(reason);
        return {SendOutcome::NotSent, reason};
    }
    // Has to come before the HTML is built, which reads the character set back from the client.
    smtp_.setCharset(in.charset);

    QString name, addr, replyto;
    fnParseAddr(F, in.fromName, in.replyTo, name, addr, replyto);
    // Replaces the reply-to set above: an address in angle brackets in From takes precedence over
    // the reply field.
    smtp_.setReplyTo(replyto);
    smtp_.setFromName(name);
    smtp_.setFromAddress(addr);

    mail::SmtpCertificate& signer = smtp_.signerCertificate();
    // Cleared even when this message is not signed, so that no certificate of an earlier message
    // stays behind.
    signer.clear();
    if (in.sign) {
        if (!signer.findBySubject(addr, mail::SmtpCertificate::CurrentUserStore, QStringLiteral("my")))
            return refuse(signer.lastErrorText() + QLatin1Char(':') + addr);
        // A certificate alone can be found without its key, but a signature can only be made with
        // the private key.
        if (!signer.hasPrivateKey())
            return refuse(QStringLiteral(
                "Signer certificate has not private key, this certificate can not be used to sign email!"));
    }

    smtp_.addRecipients(T, 0);
    smtp_.addRecipients(C, 0);

    smtp_.recipientCertificates().clear();
    if (in.encrypt) {
        mail::SmtpCertificate certificate(smtp_.dataFolder());
        // Goes over To and Cc together, as each recipient needs a certificate of their own to read
        // the message. One without a certificate refuses the whole message before anything is
        // sent.
        for (const QString& raw : rules::splitAddressList(R, QStringLiteral(","))) {
            const QString item = trimmed(raw, QStringLiteral(" ,;"));
            if (item.isEmpty())
                continue;
            // The address book is searched first, then the user's own store. The error text shown
            // is that of the second search.
            if (!certificate.findBySubject(item, mail::SmtpCertificate::CurrentUserStore,
                                           QStringLiteral("AddressBook")) &&
                !certificate.findBySubject(item, mail::SmtpCertificate::CurrentUserStore, QStringLiteral("my")))
                return refuse(certificate.lastErrorText() + QLatin1Char(':') + item);
            smtp_.recipientCertificates().add(certificate);
        }
    }

    for (const QString& path : in.attachments) {
        QString error;
        if (!attach(path, error))
            return refuse(error + QLatin1Char(':') + path);
    }

    smtp_.setSecondModeOption(1);
    smtp_.setBodyText(in.bodyText);
    const QString html = QStringLiteral("<html><title>") + in.subject +
                         QStringLiteral("</title><meta HTTP-EQUIV=\"Content-Type\" Content=\"text-html; charset=") +
                         smtp_.charset() +
                         QStringLiteral("\"><META content=\"MSHTML 6.00.2900.2769\" name=GENERATOR><body>") +
                         in.bodyHtml + QStringLiteral("</body></html>");
    smtp_.importHtmlBody(html, QCoreApplication::applicationDirPath());
    smtp_.setSubject(in.subject);

    // One submission serves when there is a single recipient or a server is given. Several
    // recipients without a server get one submission each.
    if (!R.contains(QLatin1Char(',')) || !V.isEmpty()) {
        setStatus(QStringLiteral("Connecting ") + V + QStringLiteral(" ..."));
        SubmitResult result = sendAndWait();
        // The window is closing: its status bar is left alone.
        if (aborted_)
            return result;
        setStatus(m_bError ? m_sLastError : kDelivered);
        return result;
    }
    SubmitResult result = EmailsendEach(R);
    if (!aborted_)
        setStatus(QString());
    return result;
}

// Keeps files already read, by path, so that a run sending the same attachment does not read it
// for each message. A kept copy counts only while the file is readable and its size and
// modification time are unchanged; a file saved again is read again.
bool Submission::attach(const QString& path, QString& error)
{
    const QFileInfo info(path);
    auto cached = files_.find(path);
    if (cached == files_.end() || !info.isFile() || !info.isReadable() || cached->size != info.size() ||
        cached->modified != info.lastModified()) {
        ReadFile file;
        if (!mail::readAttachment(path, file.attachment, error)) {
            // A failed reading also drops the older copy, so it cannot be attached later in place
            // of the file.
            files_.remove(path);
            return false;
        }
        file.size = info.size();
        file.modified = info.lastModified();
        cached = files_.insert(path, std::move(file));
    }
    smtp_.addAttachment(cached->attachment);
    return true;
}

// Sends to one recipient after another; just the recipients change between submissions, the rest
// of the message stays loaded. One delivered and one refused gives Delivered, two refused give the
// last refusal, and one delivered and one not sent give NotSent.
SubmitResult Submission::EmailsendEach(const QString& recipients)
{
    bool anyDelivered = false, anyRefused = false;
    // Delivered stands for "no failure yet" here, which lets the loop keep the first NotSent and
    // ignore later ones.
    SubmitResult notSent{SendOutcome::Delivered, {}};
    SubmitResult refused;
    for (const QString& raw : rules::splitAddressList(recipients, QStringLiteral(","))) {
        const QString item = trimmed(raw, QStringLiteral(" ,;"));
        if (item.isEmpty())
            continue;
        smtp_.clearRecipients();
        smtp_.addRecipients(item, 0);
        setStatus(QStringLiteral("Connecting server for ") + item + QStringLiteral("..."));
        const SubmitResult one = sendAndWait();
        if (aborted_)
            return one;
        const QString status = m_bError ? QString(QStringLiteral("Failed to delivery to ") + item + QLatin1Char(':') +
                                                  m_sLastError)
                                        : QString(QStringLiteral("Message was delivered to ") + item +
                                                  QStringLiteral(" successfully"));
        setStatus(status);
        box(status);
        if (one.outcome == SendOutcome::Delivered)
            anyDelivered = true;
        else if (one.outcome == SendOutcome::Refused)
            anyRefused = true, refused = one;
        else if (notSent.outcome == SendOutcome::Delivered)
            notSent = one;
    }
    // One recipient that could not be reached keeps the send pending; only
    // refusals of every recipient not delivered count as a refusal.
    if (notSent.outcome == SendOutcome::NotSent)
        return notSent;
    if (anyRefused && !anyDelivered)
        return refused;
    if (anyDelivered || anyRefused)
        return {SendOutcome::Delivered, {}};
    // Reached when the list held nothing but separators and blanks.
    return {SendOutcome::NotSent, QStringLiteral("No recipient address was given.")};
}

SubmitResult Submission::sendAndWait()
{
    // Reset before send(), so that an end or error reported while it runs is not wiped out and
    // then waited for.
    m_bFinished = false;
    m_bError = false;
    w_.ui().ProgressBar1->setValue(0);
    smtp_.send();
    if (whileSending_)
        whileSending_();
    waitUntilFinished();
    if (aborted_)
        return {SendOutcome::NotSent, QStringLiteral("The window was closed.")};
    return lastOutcome();
}

void Submission::waitUntilFinished()
{
    // The wait wakes when the submission ends, and at least every few
    // milliseconds: queued calls, the component's events among them, run at
    // every wake; input, timers, painting and layout every few milliseconds,
    // so that a run of quick messages does not spend its time laying out the
    // window after each one.
    if (!sinceEvents_.isValid())
        sinceEvents_.start();
    for (;;) {
        // Delivers queued calls alone, for all objects, which is much cheaper than a full round of
        // events.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        if (m_bFinished || aborted_)
            break;
        // The timer runs on from one submission to the next. With messages of 3 ms each, a full
        // round of events comes about every fourth message instead of after each one.
        if (sinceEvents_.hasExpired(kEventsIntervalMs)) {
            QCoreApplication::processEvents();
            sinceEvents_.restart();
            continue;
        }
        // After 4 ms the wait is at most 6 ms. At exactly 10 ms the interval has not yet expired
        // and 0 would be left, so it is raised to 1.
        smtp_.waitForSubmissions(int(std::max<qint64>(kEventsIntervalMs - sinceEvents_.elapsed(), 1)));
    }
    // What the last events queued in turn runs before the outcome counts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// The client's result decides the outcome, not m_bError; that flag cannot tell a refused recipient
// from a message that failed otherwise.
SubmitResult Submission::lastOutcome() const
{
    const mail::SmtpResult r = smtp_.lastResult();
    switch (r.outcome) {
    case mail::SmtpOutcome::Delivered:
        return {SendOutcome::Delivered, {}};
    case mail::SmtpOutcome::RecipientRefused:
        return {SendOutcome::Refused, m_sLastError};
    case mail::SmtpOutcome::NotDelivered:
        break;
    }
    return {SendOutcome::NotSent, m_sLastError};
}

// Just raises the flag: a wait in progress leaves its loop at the next check, and the callers
// return without showing anything more.
void Submission::abort()
{
    aborted_ = true;
}

void Submission::m_oSmtp_OnConnected()
{
    setStatus(QStringLiteral("Connected"));
}

void Submission::m_oSmtp_OnSending(qint32 lSent, qint32 lTotal)
{
    QProgressBar* bar = w_.ui().ProgressBar1;
    // For 2000 bytes, 0 sets the range, 500 moves the bar and 2000 announces the end. Zero is
    // tested first, so a total of 0 counts as a start.
    if (lSent == 0) {
        setStatus(QStringLiteral("Sending...."));
        bar->setRange(0, lTotal);
        bar->setValue(0);
    } else if (lSent == lTotal) {
        setStatus(QStringLiteral("Disconnecting..."));
        bar->setValue(lTotal);
    } else {
        bar->setValue(lSent);
    }
}

void Submission::m_oSmtp_OnClosed()
{
    m_bFinished = true;
}

// Ends the wait by itself, without needing closed() as well. If closed() does follow, m_bError
// stays set until the next submission begins.
void Submission::m_oSmtp_OnError(qint32 lError, const QString& ErrDescription)
{
    Q_UNUSED(lError);
    m_bError = true;
    m_sLastError = ErrDescription;
    m_bFinished = true;
}

} // namespace sollerin::send
