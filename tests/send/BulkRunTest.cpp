// The single send and the bulk run against a real SMTP server on loopback:
// what arrives, what each outcome leaves in the database, and when a run stops.

#include "compose/Attachments.h"
#include "compose/ComposePanel.h"
#include "mail/ServerCertificate.h"
#include "send/MessageRequest.h"
#include "send/SendTestSupport.h"
#include "send/SendThread.h"
#include "store/SendLog.h"
#include "support/AnotherReader.h"
#include "support/Controls.h"
#include "support/Waits.h"

#include "db/SqlCipherDb.h"
#include "store/OutcomeLog.h"

#include <QFileInfo>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

namespace sollerin::test {
namespace {

using sollerin::testing::describeMessage;
using sollerin::testing::TestServer;

const QString kStopped = QStringLiteral("Sending stopped");

class BulkRun : public SendFixture { };

TEST_F(BulkRun, DeliversEveryPendingAddressAndMarksAllItsRows)
{
    TestServer server;
    addPending({QStringLiteral("one@example.net"), QStringLiteral("two@example.net")});
    t.database.addContact(QStringLiteral("sent@example.net"), QStringLiteral("Admin"), QStringLiteral("General"),
                          QStringLiteral("SEND"));
    open(server.port());
    // A second row of one address, added after the duplicate sweep of the window's load.
    t.database.addContact(QStringLiteral("ONE@example.net"), QStringLiteral("bob"), QStringLiteral("Other"));
    reloadInbox();
    ASSERT_EQ(test::child<widgets::GridView>(*w, "fg")->rows(), 4);
    press(test::child<QToolButton>(*w, "CommandButton1"));

    EXPECT_EQ(server.count(QStringLiteral("data")), 2);
    for (const QString& a : {QStringLiteral("one@example.net"), QStringLiteral("two@example.net")}) {
        for (const RowState& r : rows(a)) {
            EXPECT_EQ(r.status, QStringLiteral("SEND")) << a.toStdString();
            EXPECT_EQ(r.client, QStringLiteral("Sender"));
            EXPECT_EQ(r.sdate, today());
            EXPECT_EQ(r.removeItem, QStringLiteral("N"));
        }
    }
    EXPECT_EQ(rows(QStringLiteral("one@example.net")).size(), 2u);
    // The address on two rows went once; the third row of the run found the inbox empty.
    EXPECT_TRUE(t.dialogs.shown.empty()) << t.dialogs.lastText().toStdString();
    EXPECT_EQ(test::child<widgets::GridView>(*w, "fg")->rows(), 1);
    EXPECT_EQ(test::child<QLabel>(*w, "Label16")->text(), QStringLiteral("Message was delivered successfully"));
    // The status bar sums the run up; the bar counted the addresses visited.
    EXPECT_EQ(test::child<QLabel>(*w, "textStatus")->text(),
              QStringLiteral("Run finished: 2 sent, 0 refused, 0 deferred, 0 left pending."));
    const auto* bar = test::child<QProgressBar>(*w, "ProgressBar1");
    EXPECT_EQ(bar->maximum(), 2);
    EXPECT_EQ(bar->value(), 2);
    EXPECT_EQ(test::child<QLabel>(*w, "lblRunCount")->text(), QStringLiteral("2 of 2"));
    EXPECT_TRUE(test::child<QLineEdit>(*w, "txtTo")->text().isEmpty());
    EXPECT_EQ(test::child<QLabel>(*w, "lblTs")->text(), QStringLiteral("10:30:00"));
    EXPECT_EQ(test::child<QLabel>(*w, "lblTe")->text(), QStringLiteral("10:30:00"));
    EXPECT_FALSE(test::child<QProgressBar>(*w, "ProgressBar1")->isVisible());
    EXPECT_TRUE(test::child<QGroupBox>(*w, "Frame1")->isEnabled());
    EXPECT_TRUE(test::child<QGroupBox>(*w, "Frame2")->isEnabled());
    // Today's sends: three rows of everyone, as the panel shows them for "Admin".
    EXPECT_EQ(test::child<QLabel>(*w, "tSent")->text(), QStringLiteral("3"));

    // Each message went to its single address, from the stored sender.
    const QJsonObject envelope = server.envelope(1);
    EXPECT_EQ(envelope.value(QStringLiteral("from")).toString(), QStringLiteral("sender@example.org"));
    EXPECT_EQ(envelope.value(QStringLiteral("to")).toArray().size(), 1);
    // One connection served the whole run.
    EXPECT_EQ(server.count(QStringLiteral("connect")), 1);
}

// The run and the window's grids read and write on connections of their
// own; another program reading the file after a run leaves them whole, and
// the next run's outcomes land in the file.
TEST_F(BulkRun, AnotherProgramReadingTheFileAfterARunLeavesItWhole)
{
    TestServer server;
    addPending({QStringLiteral("one@example.net")});
    open(server.port());
    press(test::child<QToolButton>(*w, "CommandButton1"));
    ASSERT_EQ(server.count(QStringLiteral("data")), 1);
    EXPECT_TRUE(standsAnotherReader(t.database.db(), TestDb::key()));

    addPending({QStringLiteral("two@example.net")});
    reloadInbox();
    press(test::child<QToolButton>(*w, "CommandButton1"));
    ASSERT_EQ(server.count(QStringLiteral("data")), 2);
    EXPECT_TRUE(standsAnotherReader(t.database.db(), TestDb::key()));
    QString sent;
    EXPECT_TRUE(runShell(t.database.path(), TestDb::key(), t.database.db().pageSize(),
                         QStringLiteral("SELECT count(*) FROM EntryMaster WHERE status = 'SEND';"), &sent));
    EXPECT_EQ(sent, QStringLiteral("2"));
}

TEST_F(BulkRun, SendsToTheInboxRowsNotToATypedAddress)
{
    TestServer server;
    addPending({QStringLiteral("one@example.net"), QStringLiteral("two@example.net")});
    open(server.port());
    test::child<QLineEdit>(*w, "txtTo")->setText(QStringLiteral("typed@example.net"));
    press(test::child<QToolButton>(*w, "CommandButton1"));
    QStringList received;
    for (int i = 1; i <= server.count(QStringLiteral("data")); ++i)
        received << server.envelope(i).value(QStringLiteral("to")).toArray().first().toString();
    EXPECT_EQ(received, (QStringList{QStringLiteral("one@example.net"), QStringLiteral("two@example.net")}));
    EXPECT_TRUE(test::child<QLineEdit>(*w, "txtTo")->text().isEmpty());
}

// A run that ended without writing every outcome into the table (the program
// was killed, or the disk was full) left them in the outcome log: the next
// run writes them first and does not mail those addresses again, although
// the window still listed them.
TEST_F(BulkRun, OutcomesLeftInTheLogAreWrittenFirstAndNotSentAgain)
{
    TestServer server;
    const QString a = QStringLiteral("a@example.net"), b = QStringLiteral("b@example.net");
    addPending({a, b});
    open(server.port());
    {
        auto log = store::OutcomeLog::open(t.database.db(), t.database.path());
        ASSERT_TRUE(log);
        store::LoggedOutcome sent{0, true, QDate(2026, 12, 15), a, QStringLiteral("Earlier")};
        ASSERT_TRUE((*log)->append(sent));
    }
    press(test::child<QToolButton>(*w, "CommandButton1"));

    ASSERT_EQ(server.count(QStringLiteral("data")), 1);
    EXPECT_EQ(server.envelope(1).value(QStringLiteral("to")).toArray().first().toString(), b);
    EXPECT_EQ(rows(a)[0].status, QStringLiteral("SEND"));
    EXPECT_EQ(rows(a)[0].client, QStringLiteral("Earlier"));
    EXPECT_EQ(rows(b)[0].status, QStringLiteral("SEND"));
    EXPECT_EQ(QFileInfo(store::OutcomeLog::pathFor(t.database.path())).size(), 0);
}

// What one refused or failed submission leaves, and whether the run goes on.
struct OutcomeCase {
    const char* name;
    QStringList serverArgs; // "%1" stands for the first address
    bool closed; // no server listening
    bool failed; // the first address is marked "F"
    bool runGoesOn; // the second address is tried
};
// A temporary refusal of the first address alone (4xx at RCPT) lets the run
// go on with it pending; one of the server or the connection stops the run.

class Outcomes : public SendFixture, public ::testing::WithParamInterface<OutcomeCase> { };

TEST_P(Outcomes, RecordOnlyPermanentRefusals)
{
    const OutcomeCase& c = GetParam();
    const QString first = QStringLiteral("first@example.net"), second = QStringLiteral("second@example.net");
    QStringList args;
    for (const QString& a : c.serverArgs)
        args << QString(a).replace(QStringLiteral("%1"), first);
    TestServer server(args);
    addPending({first, second});
    open(c.closed ? closedPort() : server.port());
    press(test::child<QToolButton>(*w, "CommandButton1"));

    const std::vector<RowState> r = rows(first);
    ASSERT_EQ(r.size(), 1u);
    if (c.failed) {
        EXPECT_EQ(r[0].removeItem, QStringLiteral("F"));
        EXPECT_EQ(r[0].status, QStringLiteral("SEND"));
        EXPECT_EQ(r[0].sdate, today());
        EXPECT_TRUE(r[0].client.isEmpty());
    } else if (c.runGoesOn) {
        EXPECT_TRUE(pending(first));
        EXPECT_TRUE(t.dialogs.shown.empty()) << t.dialogs.lastText().toStdString();
    } else {
        EXPECT_TRUE(pending(first));
        EXPECT_EQ(test::child<QLabel>(*w, "Label16")->text(), QStringLiteral("Message not delivered..."));
        ASSERT_FALSE(t.dialogs.shown.empty());
        EXPECT_TRUE(t.dialogs.lastText().startsWith(kStopped)) << t.dialogs.lastText().toStdString();
        EXPECT_TRUE(t.dialogs.lastText().contains(first));
        EXPECT_EQ(t.dialogs.shown.back().icon, widgets::Dialogs::Icon::Warning);
        EXPECT_TRUE(test::child<QProgressBar>(*w, "ProgressBar1")->isVisible());
    }
    EXPECT_EQ(!pending(second), c.runGoesOn);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, Outcomes,
    ::testing::Values(OutcomeCase{"rcpt_550",
                                  {QStringLiteral("--rcpt-reply"), QStringLiteral("%1=550 5.1.1 No such user")},
                                  false,
                                  true,
                                  true},
                      OutcomeCase{"data_554_for_one",
                                  {QStringLiteral("--data-reply-for"), QStringLiteral("%1=554 5.6.0 Rejected")},
                                  false,
                                  true,
                                  true},
                      OutcomeCase{"rcpt_451",
                                  {QStringLiteral("--rcpt-reply"), QStringLiteral("%1=451 4.3.0 Try later")},
                                  false,
                                  false,
                                  true},
                      OutcomeCase{"rcpt_421",
                                  {QStringLiteral("--rcpt-reply"), QStringLiteral("%1=421 4.3.2 Shutting down")},
                                  false,
                                  false,
                                  false},
                      OutcomeCase{"data_451",
                                  {QStringLiteral("--data-reply"), QStringLiteral("451 4.3.0 Local problem")},
                                  false,
                                  false,
                                  false},
                      OutcomeCase{"mail_451",
                                  {QStringLiteral("--mail-reply"), QStringLiteral("451 4.3.0 Later")},
                                  false,
                                  false,
                                  false},
                      OutcomeCase{"sender_refused",
                                  {QStringLiteral("--mail-reply"), QStringLiteral("553 5.7.1 Not yours")},
                                  false,
                                  false,
                                  false},
                      OutcomeCase{"connection_refused", {}, true, false, false}),
    [](const ::testing::TestParamInfo<OutcomeCase>& testInfo) { return std::string(testInfo.param.name); });

// A server that answers every recipient alike stops the run after ten of
// them; refusals at RCPT stay refusals of their addresses.
struct InARowCase {
    const char* name;
    const char* reply; // to every RCPT
    int failed; // addresses marked "F" at the end
    const char* box;
};
class InARow : public SendFixture, public ::testing::WithParamInterface<InARowCase> { };

TEST_P(InARow, StopTheRun)
{
    const InARowCase& c = GetParam();
    QStringList all, args;
    for (int i = 0; i < 12; ++i) {
        all << QStringLiteral("r%1@example.net").arg(i, 2, 10, QLatin1Char('0'));
        args << QStringLiteral("--rcpt-reply") << all.last() + QLatin1Char('=') + QLatin1String(c.reply);
    }
    TestServer server(args);
    addPending(all);
    open(server.port());
    press(test::child<QToolButton>(*w, "CommandButton1"));
    int failed = 0;
    for (const QString& a : all)
        failed += pending(a) ? 0 : 1;
    EXPECT_EQ(failed, c.failed);
    // The next message's envelope may already be on its way when the tenth
    // reply arrives; the run stops it there, and nothing beyond goes out.
    const int envelopes = server.count(QStringLiteral("rcpt"));
    EXPECT_GE(envelopes, 10);
    EXPECT_LE(envelopes, 11);
    EXPECT_TRUE(t.dialogs.lastText().startsWith(QLatin1String(c.box))) << t.dialogs.lastText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Replies, InARow,
    ::testing::Values(InARowCase{"refused", "550 5.7.1 Refused", 10,
                                 "Sending stopped: the server refused 10 messages in a row"},
                      InARowCase{"deferred", "450 4.7.1 Slow down", 0,
                                 "Sending stopped: the server turned 10 addresses in a row away for now"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A greylisted address (4xx at RCPT) stays pending, is not tried again in the
// same run (not even from a second row of it), and is tried at the next run.
TEST_F(BulkRun, GreylistedAddressIsSkippedForTheRunAndTriedAtTheNext)
{
    const QString grey = QStringLiteral("grey@example.net");
    TestServer server({QStringLiteral("--rcpt-reply"), grey + QStringLiteral("=450 4.2.0 Greylisted, try later")});
    addPending({grey, QStringLiteral("one@example.net"), QStringLiteral("two@example.net")});
    open(server.port());
    t.database.addContact(grey, QStringLiteral("bob"), QStringLiteral("Other"));
    reloadInbox();
    const auto rcptsTo = [&server](const QString& address) {
        int n = 0;
        for (const QString& line : server.events())
            n += line.startsWith(QStringLiteral("rcpt ")) && line.endsWith(QLatin1Char(' ') + address) ? 1 : 0;
        return n;
    };
    press(test::child<QToolButton>(*w, "CommandButton1"));
    EXPECT_TRUE(t.dialogs.shown.empty()) << t.dialogs.lastText().toStdString();
    EXPECT_EQ(rcptsTo(grey), 1);
    EXPECT_EQ(rows(grey).size(), 2u);
    EXPECT_TRUE(pending(grey));
    EXPECT_FALSE(pending(QStringLiteral("one@example.net")));
    EXPECT_FALSE(pending(QStringLiteral("two@example.net")));
    EXPECT_EQ(server.count(QStringLiteral("data")), 2);

    reloadInbox();
    press(test::child<QToolButton>(*w, "CommandButton1"));
    EXPECT_EQ(rcptsTo(grey), 2);
    EXPECT_TRUE(pending(grey));
}

// Refusals at the end of the message's text: the same reply for two
// addresses in a row refuses the message itself, so the run stops and both
// are pending again, every row exactly as before; other refusals stay
// refusals of their address.
struct TextRefusalCase {
    const char* name;
    QStringList serverArgs;
    QStringList states; // of a, b, c after the run: "F", "SEND" or "" (pending)
    bool stops;
};
class TextRefusal : public SendFixture, public ::testing::WithParamInterface<TextRefusalCase> { };

TEST_P(TextRefusal, OfTheSameMessageTwiceInARowIsUndone)
{
    const TextRefusalCase& c = GetParam();
    const QStringList all{QStringLiteral("a@example.net"), QStringLiteral("b@example.net"),
                          QStringLiteral("c@example.net")};
    TestServer server(c.serverArgs);
    addPending(all);
    open(server.port());
    // A set-aside row of the first address, from another day: a refusal marks it too.
    t.database.addContact(all[0], QStringLiteral("bob"), QStringLiteral("Other"), {}, QStringLiteral("Y"),
                          QDate(2026, 1, 5), QDate(2026, 1, 5));
    reloadInbox();
    press(test::child<QToolButton>(*w, "CommandButton1"));

    for (int i = 0; i < all.size(); ++i) {
        const RowState r = rows(all[i]).front();
        const QString state = r.removeItem == QStringLiteral("F") ? r.removeItem : r.status;
        EXPECT_EQ(state, c.states[i]) << all[i].toStdString();
    }
    if (c.stops) {
        const RowState aside = rows(all[0]).back();
        EXPECT_TRUE(aside.status.isEmpty());
        EXPECT_EQ(aside.removeItem, QStringLiteral("Y"));
        EXPECT_EQ(aside.sdate, QStringLiteral("2026-01-05"));
        EXPECT_TRUE(t.dialogs.lastText().startsWith(kStopped)) << t.dialogs.lastText().toStdString();
        EXPECT_TRUE(t.dialogs.lastText().contains(QStringLiteral("554 5.6.0 Content rejected")));
        EXPECT_EQ(test::child<QLabel>(*w, "tSent")->text(), QStringLiteral("0"));
        EXPECT_EQ(test::child<widgets::GridView>(*w, "fg")->rows(), 4);
    } else {
        EXPECT_TRUE(t.dialogs.shown.empty()) << t.dialogs.lastText().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, TextRefusal,
    ::testing::Values(
        TextRefusalCase{"same_reply",
                        {QStringLiteral("--data-reply"), QStringLiteral("554 5.6.0 Content rejected")},
                        {QString(), QString(), QString()},
                        true},
        TextRefusalCase{"different_replies",
                        {QStringLiteral("--data-reply-for"), QStringLiteral("a@example.net=550 5.1.1 <a> unknown"),
                         QStringLiteral("--data-reply-for"), QStringLiteral("b@example.net=550 5.1.1 <b> unknown")},
                        {QStringLiteral("F"), QStringLiteral("F"), QStringLiteral("SEND")},
                        false},
        TextRefusalCase{"not_in_a_row",
                        {QStringLiteral("--data-reply-for"), QStringLiteral("a@example.net=554 5.6.0 Content rejected"),
                         QStringLiteral("--data-reply-for"),
                         QStringLiteral("c@example.net=554 5.6.0 Content rejected")},
                        {QStringLiteral("F"), QStringLiteral("SEND"), QStringLiteral("F")},
                        false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A box of the message step stops the run with nothing recorded.
// A run stopped by a server certificate that is not trusted shows it, as a
// single send does, and lets the operator trust exactly that one for that
// server. Nothing was sent meanwhile; the next run sends, and another
// certificate with the same name is refused.
TEST_F(BulkRun, AServersOwnCertificateIsOfferedForTrustWhenTheRunStops)
{
    const sollerin::testing::SelfSigned self;
    const mail::CertificateSummary first = mail::summarizeCertificate(self.der(1));
    ASSERT_TRUE(first.valid);
    TestServer server(sollerin::testing::tlsServer("starttls", self.pem(1), self.key(1)));
    const QStringList addresses{QStringLiteral("one@example.net"), QStringLiteral("two@example.net")};
    addPending(addresses);
    open(server.port());
    const QString serverKey = QStringLiteral("127.0.0.1:%1").arg(server.port());
    const auto storedTrust = [this] {
        return t.database.value(QStringLiteral("SELECT COALESCE(certserver, '') || ' ' || COALESCE(certsha256, '') "
                                               "FROM user WHERE username = 'Admin' COLLATE BINARY"));
    };

    t.dialogs.answers = {widgets::Dialogs::Answer::Yes, widgets::Dialogs::Answer::Yes}; // the run, the trust
    press(test::child<QToolButton>(*w, "CommandButton1"));
    EXPECT_EQ(server.count(QStringLiteral("mail")), 0);
    for (const QString& a : addresses)
        EXPECT_TRUE(pending(a)) << a.toStdString();
    ASSERT_EQ(t.dialogs.shown.size(), 2u) << t.dialogs.texts().join(QStringLiteral(" | ")).toStdString();
    const auto& offer = t.dialogs.shown[0];
    EXPECT_EQ(offer.title, QStringLiteral("Server Certificate"));
    EXPECT_EQ(offer.buttons, widgets::Dialogs::Buttons::YesNo);
    for (const QString& part : {first.subject, first.issuer, first.notAfter, mail::fingerprintText(first.sha256),
                                QStringLiteral("one@example.net is still pending")})
        EXPECT_TRUE(offer.text.contains(part)) << part.toStdString() << " in " << offer.text.toStdString();
    EXPECT_TRUE(t.dialogs.shown[1].text.contains(QStringLiteral("Start the run again")))
        << t.dialogs.shown[1].text.toStdString();
    EXPECT_EQ(storedTrust(), serverKey + QLatin1Char(' ') + QString::fromLatin1(first.sha256.toHex()));

    t.dialogs.reset();
    press(test::child<QToolButton>(*w, "CommandButton1"));
    EXPECT_TRUE(t.dialogs.shown.empty()) << t.dialogs.lastText().toStdString();
    EXPECT_EQ(server.count(QStringLiteral("data")), 2);
    for (const QString& a : addresses)
        EXPECT_FALSE(pending(a)) << a.toStdString();

    // The same server (as the profile names it) now shows another certificate of the same name.
    TestServer impostor(sollerin::testing::tlsServer("starttls", self.pem(2), self.key(2)));
    test::must(t.database.db().exec(
        QStringLiteral("UPDATE user SET port = ?, certserver = ? WHERE username = 'Admin' COLLATE BINARY"),
        {QString::number(impostor.port()), QStringLiteral("127.0.0.1:%1").arg(impostor.port())}));
    addPending({QStringLiteral("three@example.net")});
    reloadInbox();
    t.dialogs.reset();
    t.dialogs.answers = {widgets::Dialogs::Answer::Yes, widgets::Dialogs::Answer::No}; // the run, the trust
    press(test::child<QToolButton>(*w, "CommandButton1"));
    EXPECT_EQ(impostor.count(QStringLiteral("mail")), 0);
    EXPECT_TRUE(pending(QStringLiteral("three@example.net")));
    ASSERT_EQ(t.dialogs.shown.size(), 1u) << t.dialogs.texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(t.dialogs.shown[0].text.contains(QStringLiteral("other than the one trusted")))
        << t.dialogs.shown[0].text.toStdString();
    EXPECT_TRUE(storedTrust().endsWith(QString::fromLatin1(first.sha256.toHex())));
}

TEST_F(BulkRun, MissingSenderRecordsNothing)
{
    TestServer server;
    addPending({QStringLiteral("a@example.net"), QStringLiteral("b@example.net")});
    open(server.port());
    test::must(t.database.db().exec(QStringLiteral("UPDATE user SET fromemail = NULL")));
    test::child<QLineEdit>(*w, "txtFromEmail")->clear();
    press(test::child<QToolButton>(*w, "CommandButton1"));
    ASSERT_GE(t.dialogs.shown.size(), 1u);
    EXPECT_EQ(t.dialogs.shown[0].text, QStringLiteral("Please input From, the format can be sender@example.com or "
                                                      "Sender<sender@example.com>"));
    EXPECT_EQ(t.dialogs.shown[0].icon, widgets::Dialogs::Icon::None);
    EXPECT_EQ(t.dialogs.shown[0].title, QStringLiteral("Sollerin"));
    EXPECT_TRUE(pending(QStringLiteral("a@example.net")));
    EXPECT_TRUE(pending(QStringLiteral("b@example.net")));
    EXPECT_EQ(server.count(QStringLiteral("connect")), 0);

    // The single send records nothing either, also after a delivered one.
    t.dialogs.reset();
    test::child<QLineEdit>(*w, "txtFromEmail")->setText(QStringLiteral("sender@example.org"));
    test::child<QLineEdit>(*w, "txtTo")->setText(QStringLiteral("a@example.net"));
    press(test::child<QToolButton>(*w, "cmdSend"));
    EXPECT_FALSE(pending(QStringLiteral("a@example.net")));
    test::child<QLineEdit>(*w, "txtFromEmail")->clear();
    test::child<QLineEdit>(*w, "txtTo")->setText(QStringLiteral("b@example.net"));
    press(test::child<QToolButton>(*w, "cmdSend"));
    EXPECT_TRUE(pending(QStringLiteral("b@example.net")));
    EXPECT_EQ(test::child<QLabel>(*w, "Label16")->text(), QStringLiteral("Message not delivered..."));
}

TEST_F(BulkRun, AttachmentThatVanishesStopsTheRunWithTheAddressPending)
{
    TestServer server;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("price list.txt"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("prices\n");
    }
    addPending({QStringLiteral("a@example.net"), QStringLiteral("b@example.net"), QStringLiteral("c@example.net")});
    open(server.port());
    w->compose().attachments().add(file);
    // The file goes away once the first message has left. The run made the
    // message to the second address while the first was on its way, with
    // the file; the third is made after that, without it.
    QObject::connect(
        sender().smtp(), &mail::SmtpClient::sending, w.get(),
        [file](qint64 sent, qint64 total) {
            if (sent == total)
                QFile::remove(file);
        },
        Qt::DirectConnection);
    press(test::child<QToolButton>(*w, "CommandButton1"));
    EXPECT_FALSE(pending(QStringLiteral("a@example.net")));
    EXPECT_FALSE(pending(QStringLiteral("b@example.net")));
    EXPECT_TRUE(pending(QStringLiteral("c@example.net")));
    EXPECT_EQ(server.count(QStringLiteral("data")), 2);
    ASSERT_GE(t.dialogs.shown.size(), 2u);
    EXPECT_EQ(t.dialogs.shown[0].text, QStringLiteral("Cannot open the attachment:") + file);
    EXPECT_EQ(t.dialogs.lastText(), QStringLiteral("Sending stopped. The address c@example.net is still pending."));
    for (const auto& box : t.dialogs.shown)
        EXPECT_EQ(box.icon, widgets::Dialogs::Icon::Warning) << box.text.toStdString();
    const QJsonObject m = describeMessage(server.message(1));
    bool named = false;
    for (const QJsonValue& part : m.value(QStringLiteral("parts")).toArray())
        named =
            named || part.toObject().value(QStringLiteral("filename")).toString() == QStringLiteral("price list.txt");
    EXPECT_TRUE(named);
}

// The address table refuses the outcomes (each is durable in the outcome log
// before the next message may end): the run stops and says so, and the next
// start writes every outcome the server had; nothing it had stays pending.
TEST_F(BulkRun, OutcomesTheTableRefusesStopTheRunAndWaitInTheLog)
{
    TestServer server;
    const QStringList all{QStringLiteral("a@example.net"), QStringLiteral("b@example.net"),
                          QStringLiteral("c@example.net"), QStringLiteral("d@example.net")};
    addPending(all);
    open(server.port());
    ASSERT_TRUE(t.database.db().exec(
        QStringLiteral("CREATE TRIGGER refuse_b BEFORE UPDATE ON EntryMaster WHEN OLD.EmailID = 'b@example.net' "
                       "BEGIN SELECT RAISE(ABORT, 'disk says no'); END")));
    press(test::child<QToolButton>(*w, "CommandButton1"));

    QStringList received;
    for (int i = 1; i <= server.count(QStringLiteral("data")); ++i)
        received << server.envelope(i).value(QStringLiteral("to")).toArray().first().toString();
    EXPECT_TRUE(received.contains(all[1]));
    QStringList texts;
    for (const auto& box : t.dialogs.shown)
        texts << box.text;
    EXPECT_TRUE(t.dialogs.lastText().startsWith(
        QStringLiteral("The outcomes of the last messages could not be written to the database: disk says no")))
        << texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(t.dialogs.lastText().endsWith(QStringLiteral("written at the next start.")));
    EXPECT_EQ(t.dialogs.shown.back().icon, widgets::Dialogs::Icon::Warning);

    // The next start, with the table writable again.
    ASSERT_TRUE(t.database.db().exec(QStringLiteral("DROP TRIGGER refuse_b")));
    auto taken = store::completeLoggedOutcomes(t.database.db(), t.database.path());
    ASSERT_TRUE(taken) << taken.error().message.toStdString();
    for (const QString& a : all)
        EXPECT_EQ(pending(a), !received.contains(a)) << a.toStdString();
    EXPECT_TRUE(test::child<QGroupBox>(*w, "Frame1")->isEnabled());

    // A single send writes its outcome at once, and says when it cannot.
    const QString e = QStringLiteral("e@example.net");
    addPending({e});
    ASSERT_TRUE(t.database.db().exec(
        QStringLiteral("CREATE TRIGGER refuse_e BEFORE UPDATE ON EntryMaster WHEN OLD.EmailID = 'e@example.net' "
                       "BEGIN SELECT RAISE(ABORT, 'disk says no'); END")));
    t.dialogs.reset();
    test::child<QLineEdit>(*w, "txtTo")->setText(e);
    press(test::child<QToolButton>(*w, "cmdSend"));
    EXPECT_EQ(t.dialogs.lastText(), QStringLiteral("The outcome for e@example.net could not be saved: disk says no"));
    EXPECT_EQ(t.dialogs.shown.back().icon, widgets::Dialogs::Icon::Warning);
    EXPECT_TRUE(pending(e));
}

// While the table still refuses them, outcomes waiting in the log keep a
// single send from going out: its address may be one of them.
TEST_F(BulkRun, ASingleSendWaitsForOutcomesLeftInTheLog)
{
    TestServer server;
    const QString a = QStringLiteral("a@example.net");
    addPending({a});
    open(server.port());
    {
        auto log = store::OutcomeLog::open(t.database.db(), t.database.path());
        ASSERT_TRUE(log);
        store::LoggedOutcome sent{0, true, QDate(2026, 12, 16), a, QStringLiteral("Sender")};
        ASSERT_TRUE((*log)->append(sent));
    }
    ASSERT_TRUE(t.database.db().exec(
        QStringLiteral("CREATE TRIGGER refuse_a BEFORE UPDATE ON EntryMaster WHEN OLD.EmailID = 'a@example.net' "
                       "BEGIN SELECT RAISE(ABORT, 'disk says no'); END")));
    test::child<QLineEdit>(*w, "txtTo")->setText(a);
    press(test::child<QToolButton>(*w, "cmdSend"));
    EXPECT_EQ(server.count(QStringLiteral("data")), 0);
    EXPECT_TRUE(t.dialogs.lastText().startsWith(
        QStringLiteral("Nothing was sent: the outcomes of the last run could not be written: disk says no")))
        << t.dialogs.lastText().toStdString();
    EXPECT_EQ(t.dialogs.shown.back().icon, widgets::Dialogs::Icon::Warning);

    ASSERT_TRUE(t.database.db().exec(QStringLiteral("DROP TRIGGER refuse_a")));
    press(test::child<QToolButton>(*w, "cmdSend"));
    EXPECT_EQ(server.count(QStringLiteral("data")), 1) << "the operator's single send goes out once the log is written";
    EXPECT_FALSE(pending(a));
}

TEST_F(BulkRun, EmptyInboxAsksForAnAddressAndNothingElse)
{
    TestServer server;
    open(server.port());
    press(test::child<QToolButton>(*w, "CommandButton1"));
    ASSERT_EQ(t.dialogs.shown.size(), 1u);
    EXPECT_EQ(t.dialogs.lastText(), QStringLiteral("Please Select/Enter Valid Email Address!"));
    EXPECT_EQ(t.dialogs.shown[0].icon, widgets::Dialogs::Icon::Information);
    EXPECT_EQ(test::child<QLabel>(*w, "lblTs")->text(), QStringLiteral("Start Time"));

    // With an address typed but no data row, the run ends silently.
    t.dialogs.reset();
    test::child<QLineEdit>(*w, "txtTo")->setText(QStringLiteral("typed@example.net"));
    press(test::child<QToolButton>(*w, "CommandButton1"));
    EXPECT_TRUE(t.dialogs.shown.empty());
    EXPECT_EQ(server.count(QStringLiteral("connect")), 0);
}

// The profile's pace holds the run back: the window stays live and says
// until when and why it waits, and the Stop box ends the wait.
TEST_F(BulkRun, PaceWaitIsShownAndStopEndsIt)
{
    TestServer server;
    addPending({QStringLiteral("a@example.net"), QStringLiteral("b@example.net"), QStringLiteral("c@example.net")});
    open(server.port());
    test::must(t.database.db().exec(QStringLiteral("UPDATE user SET pacepermin = '2' WHERE username = 'Admin'")));
    test::child<QToolButton>(*w, "CommandButton1")->click();
    auto* status = test::child<QLabel>(*w, "textStatus");
    // The clock of the test stands still: the wait lasts until the stop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text().startsWith(QStringLiteral("Waiting")); }, 30000))
        << status->text().toStdString();
    EXPECT_EQ(status->text(), QStringLiteral("Waiting until 10:30:30: at most 2 messages a minute"));
    EXPECT_EQ(test::child<QLabel>(*w, "Label16")->text(), QStringLiteral("Waiting until 10:30:30"));
    EXPECT_EQ(test::child<QLabel>(*w, "lblRunCount")->text(), QStringLiteral("1 of 3"));
    EXPECT_TRUE(sender().running());
    test::child<QCheckBox>(*w, "chkStop")->setChecked(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sender().running(); }, 10000));
    EXPECT_EQ(server.count(QStringLiteral("data")), 1);
    EXPECT_TRUE(pending(QStringLiteral("b@example.net")));
    EXPECT_TRUE(pending(QStringLiteral("c@example.net")));
    EXPECT_EQ(t.dialogs.lastText(), QStringLiteral("Process Terminated!"));
    EXPECT_EQ(status->text(), QStringLiteral("Run stopped: 1 sent, 0 refused, 0 deferred, 2 left pending."));
}

TEST_F(BulkRun, StopBoxEndsTheRunAfterTheMessageInFlight)
{
    // The server takes its time with each message: the tick lands while the first is in flight.
    TestServer server({QStringLiteral("--data-delay"), QStringLiteral("0.5")});
    addPending({QStringLiteral("a@example.net"), QStringLiteral("b@example.net"), QStringLiteral("c@example.net")});
    open(server.port());
    QObject::connect(sender().smtp(), &mail::SmtpClient::connected, w.get(),
                     [this] { test::child<QCheckBox>(*w, "chkStop")->setChecked(true); });
    press(test::child<QToolButton>(*w, "CommandButton1"));
    EXPECT_FALSE(pending(QStringLiteral("a@example.net")));
    EXPECT_TRUE(pending(QStringLiteral("b@example.net")));
    EXPECT_EQ(t.dialogs.lastText(), QStringLiteral("Process Terminated!"));
    EXPECT_FALSE(test::child<QCheckBox>(*w, "chkStop")->isChecked());
    EXPECT_TRUE(test::child<QProgressBar>(*w, "ProgressBar1")->isVisible());
    EXPECT_EQ(test::child<widgets::GridView>(*w, "fg")->rows(), 3);
    // The message to b, made while a's was on its way, never got its end.
    EXPECT_EQ(server.count(QStringLiteral("data")), 1);

    // A single send right after the run has its own answer, not the one of the message held back.
    QObject::disconnect(sender().smtp(), &mail::SmtpClient::connected, w.get(), nullptr);
    test::child<QLineEdit>(*w, "txtTo")->setText(QStringLiteral("c@example.net"));
    press(test::child<QToolButton>(*w, "cmdSend"));
    EXPECT_FALSE(pending(QStringLiteral("c@example.net")));
    EXPECT_TRUE(pending(QStringLiteral("b@example.net")));
    EXPECT_EQ(server.count(QStringLiteral("data")), 2);
}

// The reply to a whole message is lost: the run stops naming the address,
// which stays pending; the next run asks once what to do with it.
struct LostReplyCase {
    const char* name;
    widgets::Dialogs::Answer answer;
    int messages; // received by the end
    bool sent; // the address counts as sent
};
class LostReply : public SendFixture, public ::testing::WithParamInterface<LostReplyCase> { };

TEST_P(LostReply, IsAskedAboutAtTheNextRun)
{
    const LostReplyCase& c = GetParam();
    TestServer server({QStringLiteral("--drop-after-data"), QStringLiteral("1")});
    addPending({QStringLiteral("a@example.net")});
    open(server.port());
    press(test::child<QToolButton>(*w, "CommandButton1"));
    EXPECT_TRUE(t.dialogs.lastText().contains(QStringLiteral("a@example.net may have received the message")))
        << t.dialogs.lastText().toStdString();
    EXPECT_TRUE(pending(QStringLiteral("a@example.net")));

    t.dialogs.reset();
    t.dialogs.answers.push_back(c.answer);
    reloadInbox();
    press(test::child<QToolButton>(*w, "CommandButton1"));
    ASSERT_FALSE(t.dialogs.shown.empty());
    EXPECT_TRUE(t.dialogs.shown[0].text.contains(QStringLiteral("a@example.net")));
    EXPECT_EQ(server.count(QStringLiteral("data")), c.messages);
    EXPECT_EQ(pending(QStringLiteral("a@example.net")), !c.sent);
}

INSTANTIATE_TEST_SUITE_P(Answers, LostReply,
                         ::testing::Values(LostReplyCase{"send_again", widgets::Dialogs::Answer::Yes, 2, true},
                                           LostReplyCase{"count_as_sent", widgets::Dialogs::Answer::No, 1, true},
                                           LostReplyCase{"leave_alone", widgets::Dialogs::Answer::Cancel, 1, false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(BulkRun, StopBoxTickedBeforeTheRunSendsNothing)
{
    TestServer server;
    addPending({QStringLiteral("a@example.net")});
    open(server.port());
    test::child<QCheckBox>(*w, "chkStop")->setChecked(true);
    press(test::child<QToolButton>(*w, "CommandButton1"));
    EXPECT_EQ(server.count(QStringLiteral("data")), 0);
    EXPECT_TRUE(pending(QStringLiteral("a@example.net")));
    EXPECT_EQ(t.dialogs.lastText(), QStringLiteral("Process Terminated!"));
    EXPECT_FALSE(test::child<QCheckBox>(*w, "chkStop")->isChecked());
}

// The window is closed while the server takes its time over the reply to
// a message. One close waits for that reply, records it and then closes the
// window; a second close does not wait: the server never gets the message,
// which is marked as possibly sent (the next run asks about it).
struct CloseCase {
    const char* name;
    const char* button; // cmdSend or CommandButton1
    bool closeTwice;
    bool delivered; // the server has the message and the address is recorded as sent
};
class CloseMidSend : public SendFixture, public ::testing::WithParamInterface<CloseCase> { };

TEST_P(CloseMidSend, RecordsTheMessageInFlightFirst)
{
    const CloseCase& c = GetParam();
    const QString a = QStringLiteral("a@example.net"), b = QStringLiteral("b@example.net");
    TestServer server({QStringLiteral("--data-delay"), QStringLiteral("2")});
    addPending({a, b});
    open(server.port());
    test::child<QLineEdit>(*w, "txtTo")->setText(a);
    QSignalSpy unloaded(w.get(), &app::MainWindow::unloaded);
    bool stayedOpen = false;
    QObject::connect(sender().smtp(), &mail::SmtpClient::connected, w.get(), [&] {
        w->close();
        stayedOpen = w->isVisible();
        if (c.closeTwice)
            QTimer::singleShot(500, w.get(), [this] { w->close(); });
    });
    click(test::child<QToolButton>(*w, c.button));
    ASSERT_TRUE(unloaded.wait(20000));
    EXPECT_TRUE(stayedOpen);
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(t.dialogs.shown.empty()) << t.dialogs.lastText().toStdString();
    w.reset();
    EXPECT_EQ(server.count(QStringLiteral("data")), c.delivered ? 1 : 0);

    // The window closed its connection: a new one reads what it left.
    auto db = db::SqlCipherDb::open(t.database.path(), TestDb::key());
    ASSERT_TRUE(db);
    const auto state = [&db](const QString& sql, const QString& address) {
        return (*db)->getValue(sql, {address}).valueOr(QStringLiteral("?"));
    };
    const QString status = QStringLiteral("SELECT COALESCE(status, '') FROM EntryMaster WHERE EmailID = ?");
    EXPECT_EQ(state(status, a), c.delivered ? QStringLiteral("SEND") : QString());
    EXPECT_EQ(state(status, b), QString()) << "nothing more was sent";
    EXPECT_EQ(state(QStringLiteral("SELECT COUNT(*) FROM UncertainSend WHERE EmailID = ?"), a),
              c.delivered ? QStringLiteral("0") : QStringLiteral("1"));
}

INSTANTIATE_TEST_SUITE_P(Closes, CloseMidSend,
                         ::testing::Values(CloseCase{"run", "CommandButton1", false, true},
                                           CloseCase{"single_send", "cmdSend", false, true},
                                           CloseCase{"run_closed_twice", "CommandButton1", true, false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Stop ends a single send whose server never answers the DATA command: the
// message is held back, the address stays pending, at once, not after the
// server's time-out.
TEST_F(BulkRun, StopEndsASingleSendStuckOnASilentServer)
{
    const QString a = QStringLiteral("a@example.net");
    TestServer server({QStringLiteral("--data-command-delay"), QStringLiteral("600")});
    addPending({a});
    open(server.port());
    test::child<QLineEdit>(*w, "txtTo")->setText(a);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, w.get(), [&] {
        if (server.count(QStringLiteral("data-wait")) == 1) {
            poll.stop();
            test::child<QCheckBox>(*w, "chkStop")->setChecked(true);
        }
    });
    poll.start(20);
    QElapsedTimer took;
    took.start();
    press(test::child<QToolButton>(*w, "cmdSend"));
    EXPECT_LT(took.elapsed(), 15000);
    EXPECT_EQ(server.count(QStringLiteral("data-wait")), 1);
    EXPECT_EQ(server.count(QStringLiteral("data")), 0);
    EXPECT_TRUE(pending(a));
    EXPECT_EQ(t.database.value(QStringLiteral("SELECT COUNT(*) FROM UncertainSend")), QStringLiteral("0"));
    EXPECT_EQ(t.dialogs.lastText(), QStringLiteral("Process Terminated!"));
    EXPECT_FALSE(test::child<QCheckBox>(*w, "chkStop")->isChecked());
    EXPECT_EQ(test::child<QLabel>(*w, "Label16")->text(), QStringLiteral("Message not delivered..."));
    EXPECT_TRUE(test::child<QGroupBox>(*w, "Frame1")->isEnabled());
}

// The server takes 2 s over each message. While one is in flight the window
// shows it: the frames greyed, the progress bar and the Stop box, the
// address in To, what the connection does in the status bar and the run's
// state beside the progress bar; the Send frame keeps its width throughout.
TEST_F(BulkRun, WindowShowsTheMessageInFlight)
{
    const QStringList addresses{QStringLiteral("a@example.net"), QStringLiteral("b@example.net")};
    TestServer server({QStringLiteral("--data-command-delay"), QStringLiteral("2")});
    addPending(addresses);
    open(server.port());
    w->resize(1366, 768);
    QTest::qWait(50);
    auto* frame = test::child<QGroupBox>(*w, "frameRun");
    const int frameWidth = frame->width();
    // SOLLERIN_RUN_SNAPSHOT=file.png keeps a picture of the window during the first message.
    const QString snapshot = qEnvironmentVariable("SOLLERIN_RUN_SNAPSHOT");
    struct Seen {
        QString to, status, runText;
        bool greyed, progressShown, stopShown, drawn;
        int progress, frameWidth;
    };
    std::vector<Seen> seen;
    const auto look = [&] {
        seen.push_back(
            {test::child<QLineEdit>(*w, "txtTo")->text(), test::child<QLabel>(*w, "textStatus")->text(),
             test::child<QLabel>(*w, "Label16")->text(),
             !test::child<QGroupBox>(*w, "Frame1")->isEnabled() && !test::child<QGroupBox>(*w, "Frame2")->isEnabled(),
             test::child<QProgressBar>(*w, "ProgressBar1")->isVisible(),
             test::child<QCheckBox>(*w, "chkStop")->isVisible() && test::child<QCheckBox>(*w, "chkStop")->isEnabled(),
             w->updatesEnabled(), test::child<QProgressBar>(*w, "ProgressBar1")->value(), frame->width()});
        if (seen.size() == 1 && !snapshot.isEmpty())
            w->grab().save(snapshot);
    };
    // Looks once per message, well inside the 2 s the server waits before its reply to DATA.
    int waits = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, w.get(), [&] {
        const int now = server.count(QStringLiteral("data-wait"));
        if (now > waits) {
            waits = now;
            QTimer::singleShot(800, w.get(), look);
        }
    });
    poll.start(20);
    press(test::child<QToolButton>(*w, "CommandButton1"));
    ASSERT_EQ(server.count(QStringLiteral("data")), 2);
    ASSERT_EQ(seen.size(), 2u);
    const QStringList working{QStringLiteral("Connecting 127.0.0.1 ..."), QStringLiteral("Connected"),
                              QStringLiteral("Sending...."), QStringLiteral("Disconnecting...")};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Seen& s = seen[size_t(i)];
        EXPECT_EQ(s.to, addresses[i]);
        EXPECT_TRUE(working.contains(s.status)) << s.status.toStdString();
        EXPECT_EQ(s.runText, QStringLiteral("Sending..."));
        EXPECT_TRUE(s.greyed && s.progressShown && s.stopShown && s.drawn);
        EXPECT_EQ(s.progress, i + 1) << "the bar counts the addresses visited, the one in flight with them";
        EXPECT_EQ(s.frameWidth, frameWidth);
    }
    // The run's last state is shown whole (or in full to a screen reader), in the same width.
    auto* state = test::child<QLabel>(*w, "Label16");
    EXPECT_EQ(state->accessibleDescription(), QStringLiteral("Message was delivered successfully"));
    EXPECT_GE(state->contentsRect().width(), state->fontMetrics().horizontalAdvance(state->text()));
    EXPECT_EQ(frame->width(), frameWidth);
}

// Sending to each recipient's own mail server (no server given), every
// failure is told in its box; the status bar ends empty.
TEST_F(BulkRun, StatusBarEndsEmptyAfterSendingToEachRecipient)
{
    TestServer server;
    open(server.port());
    sender().smtp()->setMxResolver([&](const QString& domain) {
        if (domain == QLatin1String("one.test"))
            return std::vector<mail::MailExchanger>{{QStringLiteral("127.0.0.1"), server.port()}};
        return std::vector<mail::MailExchanger>{};
    });
    test::child<QLineEdit>(*w, "txtServer")->setText(QStringLiteral(" "));
    test::child<QLineEdit>(*w, "txtTo")->setText(QStringLiteral("a@one.test, b@nowhere.test"));
    press(test::child<QToolButton>(*w, "cmdSend"));
    EXPECT_EQ(server.count(QStringLiteral("data")), 1);
    EXPECT_TRUE(t.dialogs.lastText().contains(QStringLiteral("No mail server found for nowhere.test")))
        << t.dialogs.lastText().toStdString();
    EXPECT_EQ(test::child<QLabel>(*w, "textStatus")->text(), QString());
}

// A single send leaves its row in the send log too, without a run id:
// delivered with the Message-ID the server got, refused with the reply.
TEST_F(BulkRun, SingleSendsAreLogged)
{
    const QString good = QStringLiteral("one@example.net"), bad = QStringLiteral("bad@example.net");
    TestServer server({QStringLiteral("--rcpt-reply"), bad + QStringLiteral("=550 5.1.1 No such user")});
    addPending({good, bad});
    open(server.port());
    for (const QString& a : {good, bad}) {
        test::child<QLineEdit>(*w, "txtTo")->setText(a);
        press(test::child<QToolButton>(*w, "cmdSend"));
    }
    const auto sent = store::sendLogOf(t.database.db(), good).valueOr({});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].outcome, QLatin1String(store::SendLogOutcome::Sent));
    EXPECT_TRUE(sent[0].runId.isEmpty());
    QFile eml(server.message(1));
    ASSERT_TRUE(eml.open(QIODevice::ReadOnly));
    const QByteArray header = "message-id: <" + sent[0].messageId.toLatin1().toLower() + '>';
    EXPECT_TRUE(eml.readAll().toLower().contains(header));
    const auto refused = store::sendLogOf(t.database.db(), bad).valueOr({});
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].outcome, QLatin1String(store::SendLogOutcome::Refused));
    EXPECT_EQ(refused[0].code, 550);
    EXPECT_EQ(refused[0].user, QStringLiteral("Admin"));
}

TEST_F(BulkRun, SingleSendChecksInOrder)
{
    TestServer server;
    open(server.port());
    struct Step {
        std::function<void()> change;
        const char* text;
    };
    const Step steps[] = {
        {[this] { test::child<QLineEdit>(*w, "txtTo")->clear(); }, "Please Select/Enter Valid Email Address!"},
        {[this] {
             test::child<QLineEdit>(*w, "txtTo")->setText(QStringLiteral("x@example.net"));
             test::child<QLineEdit>(*w, "txtFromName")->clear();
         },
         "Please Enter Valid From Name !"},
        {[this] {
             test::child<QLineEdit>(*w, "txtFromName")->setText(QStringLiteral("S"));
             test::child<widgets::HtmlEditor>(*w, "htmlEditor")->clear();
         },
         "Please Enter Valid Body Message!"},
        {[this] {
             test::child<widgets::HtmlEditor>(*w, "htmlEditor")->setHtml(QStringLiteral("<p>x</p>"));
             test::child<QLineEdit>(*w, "txtServer")->clear();
         },
         "Please Enter Valid Server Address!"},
    };
    for (const Step& s : steps) {
        s.change();
        t.dialogs.reset();
        press(test::child<QToolButton>(*w, "cmdSend"));
        EXPECT_EQ(t.dialogs.lastText(), QString::fromLatin1(s.text));
    }
    EXPECT_EQ(server.count(QStringLiteral("connect")), 0);
}

// The window closes while a fast run raises its signals quicker than the
// window takes them: nothing the engines raised before the abort reaches the
// window after it (it may be closing its database by then).
TEST_F(BulkRun, AbortedEnginesTellNothingRaisedBeforeTheAbort)
{
    TestServer server;
    QStringList addresses;
    for (int i = 0; i < 300; ++i)
        addresses << QStringLiteral("r%1@example.net").arg(i);
    addPending(addresses);
    send::SendThread engines(t.database.db(), t.clock, {t.settings.dataFolder, t.settings.caFile, {}});
    int heard = 0;
    int outcomes = 0;
    const auto hear = [&heard] { ++heard; };
    QObject::connect(&engines, &send::SendThread::messageStarted, hear);
    QString firstReason;
    QObject::connect(&engines, &send::SendThread::outcome, [&](const QString&, const send::SubmitResult& result) {
        ++heard;
        if (outcomes++ == 0)
            firstReason = result.reason;
    });
    QObject::connect(&engines, &send::SendThread::statusChanged, hear);
    QObject::connect(&engines, &send::SendThread::progressChanged, hear);
    QObject::connect(&engines, &send::SendThread::countsChanged, hear);
    QObject::connect(&engines, &send::SendThread::runProgressed, hear);
    QObject::connect(&engines, &send::SendThread::notice, hear);
    QObject::connect(&engines, &send::SendThread::runNotice, hear);
    QObject::connect(&engines, &send::SendThread::runEnded, hear);

    engines.startRun(loopbackPlan(server.port(), addresses));
    ASSERT_TRUE(test::eventually([&outcomes] { return outcomes > 0; }));
    ASSERT_TRUE(firstReason.isEmpty()) << firstReason.toStdString();

    // The window is busy while the server takes a few more messages: what
    // the engines raise meanwhile waits for it.
    const int taken = server.count(QStringLiteral("data"));
    QDeadlineTimer deadline(kSendTimeoutMs);
    while (server.count(QStringLiteral("data")) < taken + 5 && !deadline.hasExpired())
        QThread::msleep(2);
    ASSERT_GE(server.count(QStringLiteral("data")), taken + 5);
    engines.abort();
    const int atAbort = heard;
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, atAbort) << "the engines were heard after the abort";
    EXPECT_FALSE(engines.runRunning());
    EXPECT_LT(server.count(QStringLiteral("data")), int(addresses.size()));
}

} // namespace
} // namespace sollerin::test
