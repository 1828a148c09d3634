// The single send and the bulk run against a real SMTP server on loopback:
// what arrives, what each outcome leaves in the database, and when a run stops.

#include "compose/Attachments.h"
#include "compose/ComposePanel.h"
#include "send/MessageRequest.h"
#include "send/SendTestSupport.h"
#include "support/Controls.h"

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
    EXPECT_EQ(test::child<QLabel>(*w, "textStatus")->text(), QStringLiteral("Message was delivered successfully"));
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

// What one refused or failed submission leaves, and whether the run goes on.
struct OutcomeCase {
    const char* name;
    QStringList serverArgs; // "%1" stands for the first address
    bool closed; // no server listening
    bool failed; // the first address is marked "F"
    bool runGoesOn; // the second address is tried
};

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
    } else {
        EXPECT_TRUE(pending(first));
        EXPECT_EQ(test::child<QLabel>(*w, "Label16")->text(), QStringLiteral("Message not delivered..."));
        ASSERT_FALSE(t.dialogs.shown.empty());
        EXPECT_TRUE(t.dialogs.lastText().startsWith(kStopped)) << t.dialogs.lastText().toStdString();
        EXPECT_TRUE(t.dialogs.lastText().contains(first));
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
                      OutcomeCase{"data_554",
                                  {QStringLiteral("--data-reply"), QStringLiteral("554 5.6.0 Rejected")},
                                  false,
                                  true,
                                  true},
                      OutcomeCase{"rcpt_451",
                                  {QStringLiteral("--rcpt-reply"), QStringLiteral("%1=451 4.3.0 Try later")},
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
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

TEST_F(BulkRun, TenRefusalsInARowStopTheRun)
{
    TestServer server({QStringLiteral("--data-reply"), QStringLiteral("554 5.7.1 Refused")});
    QStringList all;
    for (int i = 0; i < 12; ++i)
        all << QStringLiteral("r%1@example.net").arg(i, 2, 10, QLatin1Char('0'));
    addPending(all);
    open(server.port());
    press(test::child<QToolButton>(*w, "CommandButton1"));
    int failed = 0;
    for (const QString& a : all)
        failed += pending(a) ? 0 : 1;
    EXPECT_EQ(failed, 10);
    EXPECT_TRUE(
        t.dialogs.lastText().startsWith(QStringLiteral("Sending stopped: the server refused 10 messages in a row")))
        << t.dialogs.lastText().toStdString();
}

// A box of the message step stops the run with nothing recorded.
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
    addPending({QStringLiteral("a@example.net"), QStringLiteral("b@example.net")});
    open(server.port());
    w->compose().attachments().add(file);
    // The file goes away once the first message has left, before the run
    // (on a thread of its own) prepares the next one.
    QObject::connect(
        sender().smtp(), &mail::SmtpClient::sending, w.get(),
        [file](qint64 sent, qint64 total) {
            if (sent == total)
                QFile::remove(file);
        },
        Qt::DirectConnection);
    press(test::child<QToolButton>(*w, "CommandButton1"));
    EXPECT_FALSE(pending(QStringLiteral("a@example.net")));
    EXPECT_TRUE(pending(QStringLiteral("b@example.net")));
    ASSERT_GE(t.dialogs.shown.size(), 2u);
    EXPECT_EQ(t.dialogs.shown[0].text, QStringLiteral("Cannot open the attachment:") + file);
    EXPECT_EQ(t.dialogs.lastText(), QStringLiteral("Sending stopped. The address b@example.net is still pending."));
    const QJsonObject m = describeMessage(server.message(1));
    bool named = false;
    for (const QJsonValue& part : m.value(QStringLiteral("parts")).toArray())
        named =
            named || part.toObject().value(QStringLiteral("filename")).toString() == QStringLiteral("price list.txt");
    EXPECT_TRUE(named);
}

// An outcome the database refuses to take: every address the server received
// is either recorded or named in a box, and the run goes no further.
TEST_F(BulkRun, OutcomeThatCannotBeSavedStopsTheRun)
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
    EXPECT_FALSE(received.contains(all[3])) << "the run went on after the failure";
    QStringList texts;
    for (const auto& box : t.dialogs.shown)
        texts << box.text;
    EXPECT_TRUE(texts.contains(QStringLiteral("The outcome for b@example.net could not be saved: disk says no")))
        << texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(t.dialogs.lastText(), QStringLiteral("Sending stopped. The address b@example.net is still pending."));
    EXPECT_TRUE(pending(all[1]));
    for (const QString& a : received) {
        if (a != all[1]) {
            EXPECT_FALSE(pending(a)) << a.toStdString() << " was sent but its outcome is missing";
        }
    }
    EXPECT_TRUE(test::child<QGroupBox>(*w, "Frame1")->isEnabled());

    // A single send says so as well.
    t.dialogs.reset();
    test::child<QLineEdit>(*w, "txtTo")->setText(all[1]);
    press(test::child<QToolButton>(*w, "cmdSend"));
    EXPECT_EQ(t.dialogs.lastText(), QStringLiteral("The outcome for b@example.net could not be saved: disk says no"));
    EXPECT_TRUE(pending(all[1]));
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
                         [](const auto& info) { return std::string(info.param.name); });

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

TEST_F(BulkRun, ClosingTheWindowEndsTheRunAtOnce)
{
    TestServer server;
    addPending({QStringLiteral("a@example.net"), QStringLiteral("b@example.net")});
    open(server.port());
    // The window closes while the first message is on its way.
    QObject::connect(sender().smtp(), &mail::SmtpClient::connected, w.get(), [this] { w->close(); });
    press(test::child<QToolButton>(*w, "CommandButton1"));
    EXPECT_LE(server.count(QStringLiteral("data")), 1);
    EXPECT_TRUE(t.dialogs.shown.empty());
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

} // namespace
} // namespace sollerin::test
