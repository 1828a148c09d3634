// The bounce mailbox: reports read by the parser, then a real Dovecot on
// loopback read over IMAPS and STARTTLS, with the database changed as the
// reports say and every message put away.
#include "bounces/BounceRead.h"
#include "db/BackupRestore.h"
#include "db/DatabaseStart.h"
#include "mail/ImapMailbox.h"
#include "mail/ListHeaders.h"
#include "store/DeliverySettings.h"
#include "send/Outcome.h"
#include "store/SendLog.h"

#include "bounces/BounceMessages.h"
#include "mail/ImapTestServer.h"
#include "app/MainWindow.h"
#include "bounces/BounceMenu.h"
#include "support/TestEnv.h"
#include "support/Waits.h"

#include <QAction>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryFile>
#include <QTest>
#include <QTimeZone>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

namespace sollerin::bounces {
namespace {

using mail::ReportKind;
using testing::crlf;

// One message and what the reader must make of it. The expected texts are compared as Latin-1
// strings, and "" matches a null QString as well as an empty one.
struct ParseCase {
    const char* name;
    QByteArray message;
    ReportKind kind;
    const char* messageId;
    const char* status; // of the worst failure; "" for none
    // Looked for inside the diagnostic of the worst failure, and only when there is one.
    const char* diagnosticPart;
    const char* address; // feedback and unsubscribe
};

// Runs on bytes alone, with no database or server: whether a report concerns mail that was really
// sent is decided later, by applyReport().
TEST(BounceParseTest, ReadsEachFormItKnowsAndNothingElse)
{
    using namespace testing;
    const ParseCase cases[] = {
        {"rfc3464 permanent",
         deliveryReport(QStringLiteral("m1@ours.test"), QStringLiteral("gone@example.test"), QStringLiteral("failed"),
                        QStringLiteral("5.1.1"), QStringLiteral("550 5.1.1 <gone@example.test>: User unknown")),
         ReportKind::Delivery, "m1@ours.test", "5.1.1", "User unknown (in reply to RCPT TO command)", ""},
        {"rfc3464 delayed, headers only",
         deliveryReport(QStringLiteral("m2@ours.test"), QStringLiteral("slow@example.test"), QStringLiteral("delayed"),
                        QStringLiteral("4.4.1"), QStringLiteral("421 4.4.1 Connection timed out"), true),
         ReportKind::Delivery, "m2@ours.test", "4.4.1", "421 4.4.1 Connection timed out", ""},
        {"rfc3464 delivered",
         deliveryReport(QStringLiteral("m3@ours.test"), QStringLiteral("ok@example.test"), QStringLiteral("delivered"),
                        QStringLiteral("2.0.0"), QStringLiteral("250 OK")),
         ReportKind::Delivery, "m3@ours.test", "", "", ""},
        {"exim failure", eximFailure(QStringLiteral("m4@ours.test"), QStringLiteral("gone@example.test")),
         ReportKind::Delivery, "m4@ours.test", "5.1.1", "550 5.1.1 <gone@example.test>: Recipient address rejected",
         ""},
        {"exim delay", eximDelay(QStringLiteral("m5@ours.test"), QStringLiteral("slow@example.test")),
         ReportKind::Delivery, "m5@ours.test", "4.2.0", "451 4.2.0 Mailbox busy", ""},
        {"qmail failure", qmailFailure(QStringLiteral("m6@ours.test"), QStringLiteral("gone@example.test")),
         ReportKind::Delivery, "m6@ours.test", "5.0.0", "Remote host said: 550 No such mailbox here", ""},
        {"feedback report", feedbackReport(QStringLiteral("m7@ours.test"), QStringLiteral("Angry@Example.test")),
         ReportKind::Feedback, "m7@ours.test", "", "", "angry@example.test"},
        {"unsubscribe subject",
         personalMail(QStringLiteral("Lea <lea@example.test>"), QStringLiteral("sender@ours.test"),
                      QStringLiteral("Unsubscribe"), QStringLiteral("Thanks.")),
         ReportKind::Unsubscribe, "", "", "", "lea@example.test"},
        {"unsubscribe body",
         personalMail(QStringLiteral("lea@example.test"), QStringLiteral("sender@ours.test"),
                      QStringLiteral("Re: offer"), QStringLiteral("\nunsubscribe\n\n> quoted offer")),
         ReportKind::Unsubscribe, "", "", "", "lea@example.test"},
        {"to the unsubscribe address, tagged",
         personalMail(QStringLiteral("quiet@example.test"), QStringLiteral("leave+Zk93@ours.test"),
                      QStringLiteral("please remove me"), QStringLiteral("No more mail, please.")),
         ReportKind::Unsubscribe, "", "", "", "quiet@example.test"},
        {"a reply that only mentions it",
         personalMail(QStringLiteral("lea@example.test"), QStringLiteral("sender@ours.test"),
                      QStringLiteral("Question"), QStringLiteral("How do I unsubscribe my colleague?")),
         ReportKind::Unknown, "", "", "", ""},
        {"bounce that quotes no Message-ID",
         crlf(QStringLiteral("From: MAILER-DAEMON@mx.example.test\nSubject: Undeliverable\n\n"
                             "Your message could not be delivered.\n550 5.1.1 unknown\n")),
         ReportKind::Unknown, "", "", "", ""},
        {"not mail at all", QByteArray("\x00\x01garbage", 9), ReportKind::Unknown, "", "", "", ""},
    };
    // The checks in the loop are EXPECTs, so one wrong row does not keep the later ones from being
    // tried.
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The list holds the addresses at which any mail from a person counts as an unsubscribe
        // request; the tagged row depends on it.
        const mail::BounceReport r = mail::readBounceReport(c.message, {QStringLiteral("leave@ours.test")});
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.originalMessageId, QLatin1String(c.messageId));
        // Null when the report holds no failure, as in the delivered, feedback and unsubscribe
        // rows, so it must be tested before use.
        const mail::RecipientStatus* worst = mail::worstFailure(r);
        EXPECT_EQ(worst ? worst->status : QString(), QLatin1String(c.status));
        if (worst) {
            EXPECT_TRUE(worst->diagnostic.contains(QLatin1String(c.diagnosticPart))) << worst->diagnostic.toStdString();
        }
        EXPECT_EQ(r.address, QLatin1String(c.address));
    }
}

TEST(BounceParseTest, UidSetsJoinRuns)
{
    // The input is sorted and its duplicate 2 dropped, giving 1, 2, 3, 7, 9, 10. Neighbours then
    // become ranges, also when there are just two of them: 1:3, 7 and 9:10.
    EXPECT_EQ(mail::uidSet({7, 1, 2, 3, 9, 10, 2}), QByteArray("1:3,7,9:10"));
}

// Contacts of ravi (two of them also Admin's), and the messages sent to
// some of them: m1@ours.test to gone@example.test, and so on.
class BounceDbTest : public ::testing::Test {
protected:
    // Runs before each test, on a new database, so no test sees the flags or log rows of another.
    BounceDbTest()
    {
        db_.addUser(QStringLiteral("ravi"), QStringLiteral("pw"));
        // The starting point of the tests: these rows read "N/SEND" in flags() until a report
        // changes them.
        for (const char* address :
             {"gone@example.test", "gone2@example.test", "gone3@example.test", "slow@example.test",
              "angry@example.test", "lea@example.test", "quiet@example.test", "kept@example.test"})
            db_.addContact(QLatin1String(address), QStringLiteral("ravi"), QStringLiteral("General"),
                           QStringLiteral("SEND"));
        // Another user's row of the same address changes too.
        db_.addContact(QStringLiteral("gone@example.test"), QStringLiteral("Admin"), QStringLiteral("Other"),
                       QStringLiteral("SEND"));
        db_.addContact(QStringLiteral("angry@example.test"), QStringLiteral("Admin"), QStringLiteral("Other"));
        // Numbers the message ids in the order of the loop below, which is not the order in which
        // the contacts were added: m4 is slow@, m5 is angry@, m6 is kept@, m7 is lea@ and m8 is
        // quiet@. The tests quote these ids, so a change to the order of the list changes which
        // address a report hits.
        int n = 0;
        for (const char* address :
             {"gone@example.test", "gone2@example.test", "gone3@example.test", "slow@example.test",
              "angry@example.test", "kept@example.test", "lea@example.test", "quiet@example.test"}) {
            // The log row is what ties a report to an address: the Message-ID quoted in the report
            // is looked for here, and a request without a token needs a row for its sender.
            store::SendLogEntry sent;
            sent.at = QDateTime(QDate(2026, 12, 15), QTime(9, 0), QTimeZone::utc());
            sent.user = QStringLiteral("ravi");
            sent.address = QLatin1String(address);
            sent.outcome = QLatin1String(store::SendLogOutcome::Sent);
            sent.code = 250;
            sent.messageId = QStringLiteral("m%1@ours.test").arg(++n);
            test::must(store::appendSendLog(db_.db(), sent));
        }
        // Never mailed: in the list, with no message sent yet.
        db_.addContact(QStringLiteral("never@example.test"), QStringLiteral("ravi"));
    }

    QString flags(const QString& address)
    {
        // COALESCE is needed because NULL joined with || gives NULL, and group_concat() leaves
        // NULLs out: a row with an empty column would vanish from the result.
        return db_.value(QStringLiteral("SELECT group_concat(COALESCE(RemoveItem, '') || '/' || COALESCE(status, ''),"
                                        " ' ') FROM EntryMaster WHERE EmailID = ?"),
                         {address});
    }

    // Gives "outcome code reply" for each log row that a report has added. The Sent rows written
    // by the constructor are left out, so an address without reports gives an empty list.
    QStringList log(const QString& address)
    {
        QStringList rows;
        for (const auto& e : store::sendLogOf(db_.db(), address).valueOr({}))
            if (e.outcome != QLatin1String(store::SendLogOutcome::Sent))
                rows << e.outcome + QLatin1Char(' ') + QString::number(e.code) + QLatin1Char(' ') + e.reply;
        return rows;
    }

    // The key of the unsubscribe tokens. Tokens made in a test and the check in applyReport() must
    // use the same one, so both take it from the database here.
    QByteArray secret() { return store::installationSecret(db_.db()).valueOr({}); }

    test::TestDb db_;
    // Gives the time that applyReport() and the readings are handed.
    test::FixedClock clock_;
};

// Reports anyone could write name nobody; the same reports about mail we sent
// (its Message-ID, its recipient's token, or from an address we mailed) count.
TEST_F(BounceDbTest, OnlyReportsAboutMailWeSentSetAnAddressAside)
{
    using namespace testing;
    const QByteArray token = mail::unsubscribeToken(secret(), QStringLiteral("never@example.test"));
    const QByteArray otherToken = mail::unsubscribeToken(secret(), QStringLiteral("kept@example.test"));
    const QByteArray foreignToken = mail::unsubscribeToken(QByteArray(32, 'x'), QStringLiteral("never@example.test"));
    struct Case {
        const char* name;
        QByteArray message;
        Applied applied;
        const char* setAside; // the address whose rows turn "Y"; "" for none
    };
    // In the third case the report names kept@ but quotes m5, which went to angry@: the message
    // decides and the named address is ignored. The requests from never@ differ in their token
    // alone, and that must match the sender. lea@ needs none because m7 was sent to it. A token is
    // accepted in the subject as well as in the first line of the body.
    const Case cases[] = {
        {"complaint quoting no Message-ID", feedbackReport({}, QStringLiteral("kept@example.test")),
         Applied::NotUnderstood, ""},
        {"complaint about a message never sent",
         feedbackReport(QStringLiteral("forged@ours.test"), QStringLiteral("never@example.test")),
         Applied::NotUnderstood, ""},
        {"complaint about a message we sent, naming another recipient",
         feedbackReport(QStringLiteral("m5@ours.test"), QStringLiteral("kept@example.test")), Applied::Complaint,
         "angry@example.test"},
        {"request from an address never mailed",
         personalMail(QStringLiteral("never@example.test"), QStringLiteral("leave@ours.test"),
                      QStringLiteral("unsubscribe"), QStringLiteral("stop")),
         Applied::NotUnderstood, ""},
        {"request with another address's token",
         personalMail(QStringLiteral("never@example.test"), QStringLiteral("leave@ours.test"),
                      QStringLiteral("unsubscribe ") + QString::fromLatin1(otherToken), QString()),
         Applied::NotUnderstood, ""},
        {"request with a token of another key",
         personalMail(QStringLiteral("never@example.test"), QStringLiteral("leave@ours.test"),
                      QStringLiteral("unsubscribe ") + QString::fromLatin1(foreignToken), QString()),
         Applied::NotUnderstood, ""},
        {"request with its sender's token in the subject",
         personalMail(QStringLiteral("Never <never@example.test>"), QStringLiteral("leave@ours.test"),
                      QStringLiteral("unsubscribe ") + QString::fromLatin1(token), QString()),
         Applied::Unsubscribed, "never@example.test"},
        {"request with its sender's token as the first line",
         personalMail(QStringLiteral("never@example.test"), QStringLiteral("sender@ours.test"),
                      QStringLiteral("Re: Winter offer"), QStringLiteral("Unsubscribe ") + QString::fromLatin1(token)),
         Applied::Unsubscribed, "never@example.test"},
        {"request without a token from an address mailed",
         personalMail(QStringLiteral("lea@example.test"), QStringLiteral("sender@ours.test"),
                      QStringLiteral("unsubscribe"), QStringLiteral("bye")),
         Applied::Unsubscribed, "lea@example.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same two steps as in a real reading: the bytes are parsed first, and the result is
        // then checked against the log and applied.
        const mail::BounceReport report = mail::readBounceReport(c.message, {QStringLiteral("leave@ours.test")});
        auto applied = applyReport(db_.db(), report, QStringLiteral("ravi"), clock_.now(), secret());
        // Stops the test on an error, because the value read in the next line exists only on
        // success.
        ASSERT_TRUE(applied.ok()) << applied.error().message.toStdString();
        EXPECT_EQ(*applied, c.applied);
        QStringList setAside = db_.value(QStringLiteral("SELECT group_concat(DISTINCT EmailID) FROM EntryMaster"
                                                        " WHERE RemoveItem = 'Y'"))
                                   .split(QLatin1Char(','), Qt::SkipEmptyParts);
        // Compares the complete list, so a case also fails if it sets aside an address besides the
        // expected one.
        EXPECT_EQ(setAside, *c.setAside ? QStringList{QLatin1String(c.setAside)} : QStringList());
        // Clears the flags so that the next case starts with no address set aside. The log rows
        // stay, which does no harm here because the cases check only the flags.
        test::must(db_.db().exec(QStringLiteral("UPDATE EntryMaster SET RemoveItem = 'N'")));
    }
}

// Postfix warns that a message is delayed, then returns it when its queue
// lifetime is over, both with the 4.4.1 of the last attempt: the second is a
// failure, and the earlier warning does not hide it.
TEST_F(BounceDbTest, AMessageTheServerGaveUpOnIsAFailureWhateverItsStatus)
{
    // The address m4 was sent to in the constructor.
    const QString to = QStringLiteral("slow@example.test");
    // Both notices are about the same message and recipient and differ only in the `expired`
    // argument.
    const mail::BounceReport delayed =
        mail::readBounceReport(testing::postfixNotice(QStringLiteral("m4@ours.test"), to, false));
    const mail::BounceReport expired =
        mail::readBounceReport(testing::postfixNotice(QStringLiteral("m4@ours.test"), to, true));
    for (const mail::BounceReport* r : {&delayed, &expired}) {
        ASSERT_EQ(r->kind, mail::ReportKind::Delivery);
        EXPECT_EQ(r->originalMessageId, QStringLiteral("m4@ours.test"));
        // An ASSERT, because the next line and the givenUp() checks use the pointer.
        ASSERT_NE(mail::worstFailure(*r), nullptr);
        // The same status for both, so the status alone cannot tell the warning from the return.
        EXPECT_EQ(mail::worstFailure(*r)->status, QStringLiteral("4.4.1"));
    }
    // givenUp() must rest on something other than the status; the notices carry it in the Action
    // field, "delayed" against "failed".
    EXPECT_FALSE(mail::worstFailure(delayed)->givenUp());
    EXPECT_TRUE(mail::worstFailure(expired)->givenUp());

    // A database error becomes NotUnderstood, which none of the calls below expects, so it shows
    // as a failed comparison.
    const auto apply = [&](const mail::BounceReport& r) {
        return applyReport(db_.db(), r, QStringLiteral("ravi"), clock_.now(), secret()).valueOr(Applied::NotUnderstood);
    };
    // A delay is logged but leaves the address in use, so the flag stays N.
    EXPECT_EQ(apply(delayed), Applied::Delayed);
    EXPECT_EQ(flags(to), QStringLiteral("N/SEND"));
    EXPECT_EQ(apply(delayed), Applied::Delayed) << "the same warning read again";
    EXPECT_EQ(apply(expired), Applied::Bounced);
    EXPECT_EQ(flags(to), QStringLiteral("F/SEND"));
    // The 0 is the reply code, as the diagnostic names none. The status 4.4.1 is put before the
    // text because the text does not contain it.
    const QString reply = QStringLiteral("0 4.4.1 connect to mail.example.test[192.0.2.7]:25: Connection refused");
    // The delay was applied twice but is logged once, and the bounce follows it as a row of its
    // own.
    EXPECT_EQ(log(to), (QStringList{QStringLiteral("delayed ") + reply, QStringLiteral("bounced ") + reply}));
}

// Adds a mail server for each test to the contacts and sent messages of BounceDbTest.
class BounceMailboxTest : public BounceDbTest {
protected:
    // Skipping in SetUp() keeps the test body from running, so a machine on which the server
    // cannot be started reports a skipped test with the reason and not a failure.
    void SetUp() override
    {
        if (!server_.running())
            GTEST_SKIP() << server_.whyNot().toStdString();
    }

    // A plan that works as it stands; tests change single fields to provoke a fault. The mail
    // folder and the folder for finished messages keep their defaults.
    BounceReadPlan plan(bool startTls = false)
    {
        BounceReadPlan p;
        p.mailbox.user = QStringLiteral("ravi");
        p.mailbox.host = QStringLiteral("127.0.0.1");
        // The port and startTls must agree: the plain port with startTls set, or the TLS port
        // without. One of the fault cases mixes them on purpose.
        p.mailbox.port = startTls ? server_.imapPort() : server_.imapsPort();
        p.mailbox.startTls = startTls;
        p.mailbox.login = testing::ImapTestServer::user();
        p.mailbox.password = testing::ImapTestServer::password();
        p.mailbox.unsubscribeAddress = QStringLiteral("leave@ours.test");
        // The server's certificate is made for the test, so it can be verified only against this
        // file.
        p.caFile = server_.caFile();
        p.timeoutSeconds = 10;
        return p;
    }

    testing::ImapTestServer server_{QStringLiteral(SOLLERIN_TEST_DIR "/mail/make_certs.sh")};
};

// Takes one message of each form through the whole path: fetched, parsed, applied to the contacts,
// logged, counted and moved. The second reading at the end shows that nothing is left to apply.
TEST_F(BounceMailboxTest, ReadsAppliesAndMovesEveryReportOnce)
{
    using namespace testing;
    server_.deliver(QStringLiteral("1.eml"),
                    deliveryReport(QStringLiteral("m1@ours.test"), QStringLiteral("gone@example.test"),
                                   QStringLiteral("failed"), QStringLiteral("5.1.1"),
                                   QStringLiteral("550 5.1.1 <gone@example.test>: User unknown")));
    server_.deliver(QStringLiteral("2.eml"),
                    eximFailure(QStringLiteral("m2@ours.test"), QStringLiteral("gone2@example.test")));
    server_.deliver(QStringLiteral("3.eml"),
                    qmailFailure(QStringLiteral("m3@ours.test"), QStringLiteral("gone3@example.test")));
    server_.deliver(QStringLiteral("4.eml"),
                    eximDelay(QStringLiteral("m4@ours.test"), QStringLiteral("slow@example.test")));
    server_.deliver(QStringLiteral("5.eml"),
                    feedbackReport(QStringLiteral("m5@ours.test"), QStringLiteral("angry@example.test")));
    server_.deliver(QStringLiteral("6.eml"),
                    personalMail(QStringLiteral("lea@example.test"), QStringLiteral("sender@ours.test"),
                                 QStringLiteral("unsubscribe"), QStringLiteral("bye")));
    // The subject "stop" is no request by itself; this mail counts because of the address it was
    // sent to.
    server_.deliver(QStringLiteral("7.eml"),
                    personalMail(QStringLiteral("quiet@example.test"), QStringLiteral("leave@ours.test"),
                                 QStringLiteral("stop"), QStringLiteral("No more.")));
    // Ordinary mail: counted as not understood and still moved, so it is not fetched again at the
    // next reading.
    server_.deliver(QStringLiteral("8.eml"),
                    personalMail(QStringLiteral("friend@example.test"), QStringLiteral("sender@ours.test"),
                                 QStringLiteral("Lunch?"), QStringLiteral("At noon.")));
    // A report about a message we never sent changes nothing.
    server_.deliver(QStringLiteral("9.eml"),
                    deliveryReport(QStringLiteral("forged@elsewhere.test"), QStringLiteral("kept@example.test"),
                                   QStringLiteral("failed"), QStringLiteral("5.1.1"), QStringLiteral("550 no")));

    // The engine, off this thread, as the window runs it.
    BounceReader reader(db_.db(), clock_);
    // Set up before start(), so the signal cannot be missed.
    QSignalSpy finished(&reader, &BounceReader::finished);
    ASSERT_TRUE(reader.start({plan()}));
    EXPECT_FALSE(reader.start({plan()})) << "one reading at a time";
    // wait() runs the event loop, which the signal from the other thread needs to arrive.
    ASSERT_TRUE(finished.wait(30000)) << server_.log().toStdString();
    const auto summary = finished.first().first().value<BounceSummary>();
    EXPECT_EQ(summary.error, QString());
    // The counts add up to the nine messages: 3 bounced, 1 delayed, 3 unsubscribed and 2 not
    // understood.
    EXPECT_EQ(summary.read, 9);
    EXPECT_EQ(summary.bounced, 3);
    EXPECT_EQ(summary.delayed, 1);
    // The complaint of angry@ is counted here together with the requests of lea@ and quiet@.
    EXPECT_EQ(summary.unsubscribed, 3);
    EXPECT_EQ(summary.notUnderstood, 2);
    // By the time finished() has arrived, the reader must be free for another reading.
    EXPECT_FALSE(reader.busy());

    // The mailbox is ravi's, yet the row of Admin changes too: a bounce concerns the address,
    // whoever has it in a list.
    EXPECT_EQ(flags(QStringLiteral("gone@example.test")), QStringLiteral("F/SEND F/SEND"));
    EXPECT_EQ(flags(QStringLiteral("gone2@example.test")), QStringLiteral("F/SEND"));
    EXPECT_EQ(flags(QStringLiteral("gone3@example.test")), QStringLiteral("F/SEND"));
    EXPECT_EQ(flags(QStringLiteral("slow@example.test")), QStringLiteral("N/SEND"));
    EXPECT_EQ(flags(QStringLiteral("angry@example.test")), QStringLiteral("Y/SEND Y/SEND"));
    EXPECT_EQ(flags(QStringLiteral("lea@example.test")), QStringLiteral("Y/SEND"));
    EXPECT_EQ(flags(QStringLiteral("quiet@example.test")), QStringLiteral("Y/SEND"));
    EXPECT_EQ(flags(QStringLiteral("kept@example.test")), QStringLiteral("N/SEND"));

    // The first 550 is the logged code, the second begins the server's own text. The text already
    // holds 5.1.1, so no status is put before it, and the folded second line of the diagnostic has
    // been joined with a space.
    EXPECT_EQ(log(QStringLiteral("gone@example.test")),
              QStringList{QStringLiteral("bounced 550 550 5.1.1 <gone@example.test>: User unknown "
                                         "(in reply to RCPT TO command)")});
    // Here the text has no enhanced status, so the derived 5.0.0 is placed before it.
    EXPECT_EQ(log(QStringLiteral("gone3@example.test")),
              QStringList{QStringLiteral("bounced 550 5.0.0 Remote host said: 550 No such mailbox here")});
    EXPECT_EQ(log(QStringLiteral("slow@example.test")),
              QStringList{QStringLiteral("delayed 451 451 4.2.0 Mailbox busy, try again later")});
    EXPECT_EQ(log(QStringLiteral("angry@example.test")), QStringList{QStringLiteral("complaint 0 Complaint (abuse)")});
    EXPECT_EQ(log(QStringLiteral("lea@example.test")),
              QStringList{QStringLiteral("unsubscribed 0 Unsubscribe request: unsubscribe")});
    // The forged report must leave no trace in the history either, not just leave the flag alone.
    EXPECT_EQ(log(QStringLiteral("kept@example.test")), QStringList());

    // The inbox is empty and all nine messages are in the other folder, including the two not
    // understood. The folder is Sollerin/Processed in the mailbox settings; the test server lists
    // it with a dot.
    EXPECT_EQ(server_.messages(), QStringList());
    EXPECT_EQ(server_.messages(QStringLiteral("Sollerin.Processed")).size(), 9);

    // Read again: nothing new, nothing applied twice.
    const BounceSummary again = readBounces(db_.db(), clock_, plan());
    EXPECT_EQ(again.error, QString());
    EXPECT_EQ(again.read, 0);
    // The history still has its one bounce after the second reading.
    EXPECT_EQ(log(QStringLiteral("gone@example.test")).size(), 1);
}

// With no folder to move to, the mark on the message is all that keeps it from being read again.
TEST_F(BounceMailboxTest, WithoutAFolderToMoveToMessagesAreFlaggedAndNotReadAgain)
{
    server_.deliver(QStringLiteral("1.eml"),
                    testing::eximFailure(QStringLiteral("m2@ours.test"), QStringLiteral("gone2@example.test")));
    // The reading over STARTTLS; the test above uses the TLS port.
    BounceReadPlan p = plan(true);
    p.mailbox.doneFolder.clear();
    const BounceSummary first = readBounces(db_.db(), clock_, p);
    EXPECT_EQ(first.error, QString());
    EXPECT_EQ(first.bounced, 1);
    // An ASSERT, because the checks below take the first element of the list.
    ASSERT_EQ(server_.messages().size(), 1);
    // A Maildir file name carries its flags after ":2,", and S stands for seen.
    EXPECT_TRUE(server_.messages().first().contains(QLatin1String(":2,")) &&
                server_.messages().first().contains(QLatin1Char('S')))
        << server_.messages().first().toStdString();
    EXPECT_EQ(readBounces(db_.db(), clock_, p).read, 0);
}

// The same message waits on the server through all the faults, so a reading that got further than
// it should would change the contact or move the message.
TEST_F(BounceMailboxTest, FaultsEndTheReadingWithTheReasonAndChangeNothing)
{
    server_.deliver(QStringLiteral("1.eml"),
                    testing::eximFailure(QStringLiteral("m2@ours.test"), QStringLiteral("gone2@example.test")));
    struct Fault {
        const char* name;
        // Changes one thing in a working plan, so the error can come only from that.
        std::function<void(BounceReadPlan&)> change;
        const char* words;
    };
    // The five faults stop the reading at different points: reaching the server, setting up TLS,
    // checking the certificate, logging in and opening the folder. Each must give a message of its
    // own, which is why a fragment of the wording is compared.
    const Fault faults[] = {
        {"wrong password", [](BounceReadPlan& p) { p.mailbox.password = QStringLiteral("nope"); }, "refused the login"},
        {"certificate not trusted", [](BounceReadPlan& p) { p.caFile.clear(); }, "could not be verified"},
        {"plain port for IMAPS", [this](BounceReadPlan& p) { p.mailbox.port = server_.imapPort(); }, "failed"},
        {"nobody listening", [](BounceReadPlan& p) { p.mailbox.port = 1; }, "could not be reached"},
        {"no such folder", [](BounceReadPlan& p) { p.mailbox.folder = QStringLiteral("Nowhere"); },
         "folder Nowhere could not be opened"},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        // A new plan for each case, so one fault does not carry over into the next.
        BounceReadPlan p = plan();
        f.change(p);
        const BounceSummary s = readBounces(db_.db(), clock_, p);
        EXPECT_EQ(s.read, 0);
        EXPECT_TRUE(s.error.contains(QLatin1String(f.words))) << s.error.toStdString();
    }
    // Checked once after all the cases: the contact is still in use and the message still lies in
    // the inbox.
    EXPECT_EQ(flags(QStringLiteral("gone2@example.test")), QStringLiteral("N/SEND"));
    EXPECT_EQ(server_.messages().size(), 1);
}

// `sollerin bounces`, the program itself, on the database of the test.
TEST_F(BounceMailboxTest, TheCommandReadsTheUsersMailboxAndExitsWithWhatHappened)
{
    server_.deliver(QStringLiteral("1.eml"),
                    testing::eximFailure(QStringLiteral("m2@ours.test"), QStringLiteral("gone2@example.test")));
    const QString ini = db_.folder() + QStringLiteral("/settings.ini");
    {
        // The block ends the life of the QSettings object, which writes the file at that point at
        // the latest. The program reads it as a separate process, so it must be complete before
        // the first run.
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue(QStringLiteral("database/folder"), db_.folder());
        settings.setValue(QStringLiteral("database/password"), test::TestDb::key());
        settings.setValue(QStringLiteral("mail/caFile"), server_.caFile());
    }
    // Returns the exit code, or -1 if the program did not start or did not end within a minute.
    // Both output streams go into `out`, so the checks do not depend on which one a message was
    // written to.
    const auto run = [&](const QString& user, QString* out) {
        QProcess process;
        process.start(QStringLiteral(SOLLERIN_APP_BINARY),
                      {QStringLiteral("bounces"), QStringLiteral("--user"), user, QStringLiteral("--settings"), ini});
        if (!process.waitForFinished(60000))
            return -1;
        *out = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        return process.exitCode();
    };
    QString out;
    // The exit codes tell the outcomes apart: 2 when no mailbox is set, 3 when the reading failed,
    // 0 when it went through.
    EXPECT_EQ(run(QStringLiteral("ravi"), &out), 2) << "no mailbox set yet";
    EXPECT_TRUE(out.contains(QLatin1String("No bounce mailbox is set for ravi"))) << out.toStdString();

    // Only the password is wrong, so the program gets through to the login before it fails. The
    // message stays unread for the last run.
    store::BounceMailboxRow wrong = plan().mailbox;
    wrong.password = QStringLiteral("nope");
    test::must(store::saveBounceMailbox(db_.db(), wrong));
    EXPECT_EQ(run(QStringLiteral("ravi"), &out), 3);
    EXPECT_TRUE(out.contains(QLatin1String("refused the login"))) << out.toStdString();

    // Saving again for the same user replaces the row with the wrong password.
    test::must(store::saveBounceMailbox(db_.db(), plan().mailbox));
    // Run as Admin, the program reads the mailbox of ravi, and the line it prints begins with the
    // name of the mailbox's user.
    EXPECT_EQ(run(QStringLiteral("Admin"), &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("ravi: Read 1 message(s): 1 bounced"))) << out.toStdString();
    // Read through the connection of the test, so the change made by the other process has reached
    // the database file.
    EXPECT_EQ(flags(QStringLiteral("gone2@example.test")), QStringLiteral("F/SEND"));
}

// The window: the mailbox set up through its dialog, read from the menu
// without holding the window up, the summary in a box and the grids reloaded.
TEST_F(BounceMailboxTest, TheWindowSetsTheMailboxUpAndReadsItFromTheMenu)
{
    // This context has a database of its own, apart from the fixture's db_. The user, the contact
    // and the sent message are therefore entered again; without the log row the report would count
    // as not understood.
    test::TestContext t;
    t.database.addUser(QStringLiteral("ravi"), QStringLiteral("pw"));
    t.database.addContact(QStringLiteral("gone2@example.test"), QStringLiteral("ravi"), QStringLiteral("General"),
                          QStringLiteral("SEND"));
    store::SendLogEntry sent;
    sent.at = QDateTime(QDate(2026, 12, 15), QTime(9, 0), QTimeZone::utc());
    sent.user = QStringLiteral("ravi");
    sent.address = QStringLiteral("gone2@example.test");
    sent.outcome = QLatin1String(store::SendLogOutcome::Sent);
    sent.messageId = QStringLiteral("m2@ours.test");
    test::must(store::appendSendLog(t.database.db(), sent));
    t.settings.caFile = server_.caFile();
    server_.deliver(QStringLiteral("1.eml"),
                    testing::eximFailure(QStringLiteral("m2@ours.test"), QStringLiteral("gone2@example.test")));

    auto window = test::openMainWindow(t, QStringLiteral("ravi"));
    BounceMenu& menu = window->bounces();
    // Triggered before a mailbox exists, so this must end in a notice and start no reading.
    menu.readAction()->trigger();
    EXPECT_TRUE(t.dialogs.lastText().contains(QLatin1String("No bounce mailbox is set for ravi")));
    EXPECT_EQ(t.dialogs.shown.back().icon, widgets::Dialogs::Icon::Information) << "a notice, not a failure";

    BounceMailboxDialog* dialog = menu.editMailbox();
    ASSERT_NE(dialog, nullptr);
    auto* user = dialog->findChild<QComboBox*>(QStringLiteral("cboUser"));
    EXPECT_EQ(user->currentText(), QStringLiteral("ravi"));
    EXPECT_FALSE(user->isEnabled()) << "a user sets up only their own mailbox";
    // The fields are found by their object names, so renaming one in the dialog makes findChild()
    // return null here. The folders are not filled in, which lets the check further down see the
    // default.
    dialog->findChild<QLineEdit*>(QStringLiteral("txtHost"))->setText(QStringLiteral("127.0.0.1"));
    dialog->findChild<QSpinBox*>(QStringLiteral("spnPort"))->setValue(server_.imapsPort());
    dialog->findChild<QLineEdit*>(QStringLiteral("txtLogin"))->setText(testing::ImapTestServer::user());
    dialog->findChild<QLineEdit*>(QStringLiteral("txtPassword"))->setText(testing::ImapTestServer::password());
    ASSERT_TRUE(dialog->save());
    auto stored = store::loadBounceMailbox(t.database.db(), QStringLiteral("ravi"));
    // Two conditions in one: the query succeeded, and it found a row for ravi.
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->password, testing::ImapTestServer::password());
    EXPECT_EQ((*stored)->doneFolder, QStringLiteral("Sollerin/Processed"));

    // Connected before the action is triggered, for the same reason as in the reader test.
    QSignalSpy finished(&menu.reader(), &BounceReader::finished);
    menu.readAction()->trigger();
    EXPECT_FALSE(menu.readAction()->isEnabled()) << "one reading at a time";
    ASSERT_TRUE(finished.wait(30000));
    // The action is enabled again by the time finished() has been handled, so the next reading can
    // be started from the menu.
    EXPECT_TRUE(menu.readAction()->isEnabled());
    EXPECT_EQ(t.dialogs.shown.back().title, QStringLiteral("Bounce mailbox"));
    // The window adds no user name before the summary, unlike the program run as Admin.
    EXPECT_TRUE(t.dialogs.lastText().startsWith(QLatin1String("Read 1 message(s): 1 bounced")))
        << t.dialogs.lastText().toStdString();
    EXPECT_EQ(t.database.value(QStringLiteral("SELECT RemoveItem FROM EntryMaster WHERE EmailID = ?"),
                               {QStringLiteral("gone2@example.test")}),
              QStringLiteral("F"));
}

// A server of the test's own that lies about its messages or sends slowly.
class HostileMailboxTest : public BounceDbTest {
protected:
    using Server = testing::HostileImapServer;
    static QString certs() { return QStringLiteral(SOLLERIN_TEST_DIR "/mail/make_certs.sh"); }

    // A plan for the TLS port without an unsubscribe address. The time limits keep their defaults
    // unless a test sets shorter ones.
    static BounceReadPlan plan(const Server& server)
    {
        BounceReadPlan p;
        p.mailbox.user = QStringLiteral("ravi");
        p.mailbox.host = QStringLiteral("127.0.0.1");
        p.mailbox.port = server.port();
        p.mailbox.login = QStringLiteral("bounce");
        p.mailbox.password = QStringLiteral("pw");
        p.caFile = server.caFile();
        return p;
    }

    // exitCode stays -1 if the program could not be started or was ended by a signal.
    struct Ran {
        int exitCode = -1;
        QString output;
        long peakKb = 0; // the largest resident size the process had
    };
    // The program itself, as a process of its own.
    static Ran runProgram(const QStringList& arguments)
    {
        // The process is started and waited for by hand because wait4() reports the memory use of
        // exactly this child.
        Ran ran;
        // The output goes to a file and not a pipe: nothing reads while wait4() blocks, and a
        // child with much to say would stall on a full pipe.
        QTemporaryFile out;
        if (!out.open())
            return ran;
        std::vector<QByteArray> words{QByteArrayLiteral(SOLLERIN_APP_BINARY)};
        for (const QString& a : arguments)
            words.push_back(a.toLocal8Bit());
        // The pointers refer to the buffers in `words`, so that list must be complete before this
        // one is filled and must live until the process has been started.
        std::vector<char*> argv;
        argv.reserve(words.size() + 1);
        for (QByteArray& w : words)
            argv.push_back(w.data());
        // posix_spawn() finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Both streams share one open file and so one position, which keeps their output from
        // overwriting each other.
        posix_spawn_file_actions_adddup2(&actions, out.handle(), 1);
        posix_spawn_file_actions_adddup2(&actions, out.handle(), 2);
        pid_t pid = 0;
        // Returns an error number directly, with 0 for success. The first argument is used as a
        // path, without a search through PATH.
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        // Released before the result is looked at, so the early return below leaks nothing.
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return ran;
        int status = 0;
        rusage usage{};
        // Waits for the end of the child and collects it, so no zombie process is left.
        if (::wait4(pid, &status, 0, &usage) != pid)
            return ran;
        ran.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ran.peakKb = usage.ru_maxrss;
        // The child wrote through the same open file and left the position at the end, so reading
        // has to start over.
        out.seek(0);
        ran.output = QString::fromUtf8(out.readAll());
        return ran;
    }
};

// A message of 1 GiB, said so, and one of 1 GiB said to be 3 kB: neither is
// held in memory (the program stays well under the size of one), both are
// counted, named and put away with the rest.
TEST_F(HostileMailboxTest, MessagesOverTheCapAreNeitherHeldNorReadAgain)
{
    using testing::eximFailure;
    Server::Script script;
    // After the UID and the text come the size the server states and the size it really sends. UID
    // 2 can be refused on its stated size alone; UID 3 states 3000 bytes and can be recognised
    // only when its text arrives. The ordinary messages before and after them show that the
    // reading goes on.
    script.messages = {
        {1, eximFailure(QStringLiteral("m2@ours.test"), QStringLiteral("gone2@example.test"))},
        {2, eximFailure(QStringLiteral("m1@ours.test"), QStringLiteral("gone@example.test")), qint64(1) << 30,
         qint64(1) << 30},
        {3, eximFailure(QStringLiteral("m4@ours.test"), QStringLiteral("slow@example.test")), 3000, qint64(1) << 30},
        {4, testing::qmailFailure(QStringLiteral("m3@ours.test"), QStringLiteral("gone3@example.test"))},
    };
    Server server(certs(), script);
    ASSERT_TRUE(server.running()) << server.whyNot().toStdString();
    // The program takes the mailbox from the database, so the plan itself is not passed to it.
    test::must(store::saveBounceMailbox(db_.db(), plan(server).mailbox));
    const QString ini = db_.folder() + QStringLiteral("/settings.ini");
    {
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue(QStringLiteral("database/folder"), db_.folder());
        settings.setValue(QStringLiteral("database/password"), test::TestDb::key());
        settings.setValue(QStringLiteral("mail/caFile"), server.caFile());
    }
    const QStringList command = {QStringLiteral("bounces"), QStringLiteral("--user"), QStringLiteral("ravi"),
                                 QStringLiteral("--settings"), ini};
    const Ran ran = runProgram(command);
    EXPECT_EQ(ran.exitCode, 0) << ran.output.toStdString();
    // The two oversized messages are included in the four read, and the two bounces are UIDs 1 and
    // 4.
    EXPECT_TRUE(ran.output.contains(QLatin1String("Read 4 message(s): 2 bounced"))) << ran.output.toStdString();
    // For UID 3 the size given is the 1,073,741,824 bytes really sent, not the 3000 first stated.
    EXPECT_TRUE(ran.output.contains(QLatin1String("2 message(s) over 25 MB were put away unread: "
                                                  "UID 2 (1073741824 bytes), UID 3 (1073741824 bytes).")))
        << ran.output.toStdString();
#ifndef __SANITIZE_ADDRESS__ // which keeps freed memory resident by design
    // Both sides are in kilobytes: 640 * 1024 is 640 MB, while one of the large texts alone would
    // take 1,048,576 kB.
    EXPECT_LT(ran.peakKb, 640 * 1024) << "the program held a text it was not to keep";
#endif
    // The limit leaves room for the text of UID 3 and the small messages. With UID 2 fetched as
    // well, the total could reach about 2 GiB.
    EXPECT_LT(server.textSent(), (qint64(1) << 30) + 1'000'000) << "the message said to be of 1 GiB was fetched";
    EXPECT_EQ(flags(QStringLiteral("gone2@example.test")), QStringLiteral("F/SEND"));
    EXPECT_EQ(flags(QStringLiteral("gone3@example.test")), QStringLiteral("F/SEND"));
    // The reports inside the large messages are not applied, even though their beginnings look
    // like ordinary bounces.
    EXPECT_EQ(flags(QStringLiteral("gone@example.test")), QStringLiteral("N/SEND N/SEND"));
    EXPECT_EQ(flags(QStringLiteral("slow@example.test")), QStringLiteral("N/SEND"));
    // The unread ones are put away as well, or each later reading would meet them again.
    EXPECT_EQ(server.putAway(), (std::set<quint64>{1, 2, 3, 4}));
    EXPECT_TRUE(runProgram(command).output.contains(QLatin1String("Read 0 message(s)")));
}

// A server that sends too slowly, or not slowly enough to be stopped that way
// but for longer than the reading may take, ends the reading with the reason.
TEST_F(HostileMailboxTest, ASlowServerEndsTheReadingInTime)
{
    struct Case {
        const char* name;
        Server::Drip drip;
        int bytesPerSecond;
        qint64 sentSize;
        const char* words;
    };
    // The first two cases are slow enough to break the 2 second limit on a stalled server. The
    // third keeps a steady pace that passes that limit, but 20,000,000 bytes at 20,000 a second
    // would take 1000 seconds, so the limit on the whole reading has to end it. The wording shows
    // which of the two limits was hit.
    const Case cases[] = {
        {"greeting at 2 bytes a second", Server::Drip::FromGreeting, 2, -1, "did not answer in time"},
        {"message text at 2 bytes a second", Server::Drip::FromMessageText, 2, -1, "did not answer in time"},
        {"20 MB at 20 kB a second", Server::Drip::FromMessageText, 20'000, 20'000'000, "took longer than it may"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server::Script script;
        script.messages = {{1,
                            testing::eximFailure(QStringLiteral("m2@ours.test"), QStringLiteral("gone2@example.test")),
                            -1, c.sentSize}};
        script.drip = c.drip;
        script.dripBytesPerSecond = c.bytesPerSecond;
        Server server(certs(), script);
        ASSERT_TRUE(server.running()) << server.whyNot().toStdString();
        BounceReadPlan p = plan(server);
        // Must be shorter than the deadline below, or the stalled cases would end with the message
        // of the third.
        p.timeoutSeconds = 2;
        p.deadlineSeconds = 4;
        QElapsedTimer took;
        took.start();
        const BounceSummary s = readBounces(db_.db(), clock_, p);
        // Twice the deadline, which leaves room for a slow machine and still catches a reading
        // that ignores its limits.
        EXPECT_LT(took.elapsed(), 8000);
        EXPECT_TRUE(s.error.contains(QLatin1String(c.words))) << s.error.toStdString();
        // A message that was cut off is not counted, and its report is not applied.
        EXPECT_EQ(s.read, 0);
        EXPECT_EQ(flags(QStringLiteral("gone2@example.test")), QStringLiteral("N/SEND"));
    }
}

// UIDs at the top of their range, up to the one below a next UID of
// 4,294,967,295, are found by one search and read.
TEST_F(HostileMailboxTest, UidsAtTheTopOfTheRangeAreReadWithOneSearch)
{
    Server::Script script;
    // A wide gap lies between UID 7 and the other two. Going through it in ranges would take many
    // searches, which the count further down rules out.
    script.messages = {
        {7, testing::eximFailure(QStringLiteral("m1@ours.test"), QStringLiteral("gone@example.test"))},
        {4294967293u, testing::eximFailure(QStringLiteral("m2@ours.test"), QStringLiteral("gone2@example.test"))},
        {4294967294u, testing::qmailFailure(QStringLiteral("m3@ours.test"), QStringLiteral("gone3@example.test"))},
    };
    // The largest value a 32-bit UID can have, so arithmetic one step past the last message still
    // fits but a further step would wrap to 0.
    script.uidNext = 4294967295u;
    Server server(certs(), script);
    ASSERT_TRUE(server.running()) << server.whyNot().toStdString();
    BounceReadPlan p = plan(server);
    p.deadlineSeconds = 20;
    const BounceSummary s = readBounces(db_.db(), clock_, p);
    EXPECT_EQ(s.error, QString());
    EXPECT_EQ(s.bounced, 3);
    // Counted before the second reading, which sends a search of its own.
    EXPECT_EQ(server.count("SEARCH"), 1);
    EXPECT_EQ(server.putAway(), (std::set<quint64>{7, 4294967293u, 4294967294u}));
    // The joining of neighbours must work at the top of the range as well: the last two form a
    // range and 7 stays alone.
    EXPECT_EQ(mail::uidSet({4294967294u, 4294967293u, 7}), QByteArray("7,4294967293:4294967294"));
    EXPECT_EQ(readBounces(db_.db(), clock_, p).read, 0);
}

// The window closed while the server holds a reading up: the close does not
// wait for the server, and no summary follows.
TEST_F(HostileMailboxTest, ClosingTheWindowEndsAReadingInHand)
{
    Server::Script script;
    script.messages = {{1, testing::eximFailure(QStringLiteral("m2@ours.test"), QStringLiteral("gone2@example.test"))}};
    // The server sends the message text so slowly that the reading is still under way when the
    // window closes.
    script.drip = Server::Drip::FromMessageText;
    Server server(certs(), script);
    ASSERT_TRUE(server.running()) << server.whyNot().toStdString();
    test::TestContext t;
    t.database.addUser(QStringLiteral("ravi"), QStringLiteral("pw"));
    t.settings.caFile = server.caFile();
    // Saved before the action is triggered, which would otherwise end in the notice that no
    // mailbox is set.
    test::must(store::saveBounceMailbox(t.database.db(), plan(server).mailbox));
    auto window = test::openMainWindow(t, QStringLiteral("ravi"));
    window->bounces().readAction()->trigger();
    // Waits until the server has been asked for the message text. Closing earlier could catch the
    // reading before it had begun and prove nothing.
    ASSERT_TRUE(test::eventually([&server] { return server.count("BODY.PEEK") > 0; }));
    ASSERT_EQ(server.count("BODY.PEEK"), 1);
    QElapsedTimer closing;
    closing.start();
    window->close();
    // Destroying the window is part of the measured time, so a destructor that waited for the
    // server would fail the check.
    window.reset();
    EXPECT_LT(closing.elapsed(), 3000);
    // The dialogs are recorded in the context, which outlives the window, so a summary shown
    // during the close would still be found here. The title is the one the summary box has.
    for (const auto& shown : t.dialogs.shown)
        EXPECT_NE(shown.title, QStringLiteral("Bounce mailbox"));
}

// Reports read after a copy was made, and the operator's word on a lost
// reply, reach that copy when it is restored: the addresses set aside then
// are set aside in it, and the history of each holds the report once.
TEST(BounceRestoreTest, ReportsReadAfterTheCopyWasMadeReachItWhenItIsRestored)
{
    test::TestDb t;
    // The position in the table fixes the message id: the first row is sent as m1, the second as
    // m2, and the reports quote these numbers. A row added in between shifts the ids after it.
    const struct {
        const char* address;
        QByteArray report; // empty: the reply was lost, and the operator counts it as sent
        const char* state; // RemoveItem/status/client
        QStringList history;
    } cases[] = {
        {"gone@example.test",
         testing::deliveryReport(QStringLiteral("m1@ours.test"), QStringLiteral("gone@example.test"),
                                 QStringLiteral("failed"), QStringLiteral("5.1.1"),
                                 QStringLiteral("550 5.1.1 <gone@example.test>: User unknown")),
         "F/SEND/Shop",
         {QStringLiteral("sent"), QStringLiteral("bounced")}},
        {"angry@example.test",
         testing::feedbackReport(QStringLiteral("m2@ours.test"), QStringLiteral("angry@example.test")),
         "Y/SEND/Shop",
         {QStringLiteral("sent"), QStringLiteral("complaint")}},
        {"lea@example.test",
         testing::personalMail(QStringLiteral("lea@example.test"), QStringLiteral("sender@ours.test"),
                               QStringLiteral("Unsubscribe"), QStringLiteral("Thanks.")),
         "Y/SEND/Shop",
         {QStringLiteral("sent"), QStringLiteral("unsubscribed")}},
        {"maybe@example.test", {}, "N/SEND/Shop", {QStringLiteral("uncertain")}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString address = QLatin1String(c.address);
        t.addContact(address, QStringLiteral("Admin"));
        // The values are evaluated from left to right, so ++n in the time has already happened
        // when the id uses n: the first entry gets 09:00:01 and m1. The different seconds keep the
        // entries in order.
        store::SendLogEntry sent{
            QDateTime(QDate(2026, 12, 15), QTime(9, 0), QTimeZone::utc()).addSecs(++n),
            QStringLiteral("Admin"),
            address,
            QLatin1String(c.report.isEmpty() ? store::SendLogOutcome::Uncertain : store::SendLogOutcome::Sent),
            c.report.isEmpty() ? 0 : 250,
            QString(),
            QStringLiteral("m%1@ours.test").arg(n),
            QString()};
        // A lost reply is recorded as uncertain with code 0, the others as sent with 250. Client
        // and status of the uncertain one are settled only by the operator's decision below.
        if (c.report.isEmpty())
            test::must(
                send::recordUncertainLogged(t.db(), address, QDate(2026, 12, 15), QStringLiteral("no reply"), sent));
        else
            test::must(send::recordLogged(t.db(), address, true, QStringLiteral("Shop"), QDate(2026, 12, 15), sent));
    }
    // The copy must be made at this point: after the mails were sent, so that the reports have
    // messages to refer to, and before any report or decision, so that these have to be carried
    // over.
    const Result<QString> copy = t.db().keepBackup(QStringLiteral("import"));
    ASSERT_TRUE(copy && !copy->isEmpty());
    for (const auto& c : cases) {
        if (c.report.isEmpty())
            continue;
        // No unsubscribe address is passed, so the request of lea@ counts by its subject. The time
        // is a day after the sending, which places the report after the sent entry in the history.
        const Result<Applied> applied = applyReport(t.db(), mail::readBounceReport(c.report), QStringLiteral("Admin"),
                                                    QDateTime(QDate(2026, 12, 16), QTime(9, 0), QTimeZone::utc()),
                                                    store::installationSecret(t.db()).valueOr({}));
        ASSERT_TRUE(applied) << applied.error().message.toStdString();
        // A report that was not understood would change nothing, and the comparison after the
        // restore would then test the wrong thing.
        ASSERT_NE(*applied, Applied::NotUnderstood) << c.address;
    }
    // Settles the lost reply as sent for the client Shop, which gives maybe@ the same status and
    // client as the others. Its history keeps the one entry "uncertain".
    test::must(store::recordUncertainAsSent(t.db(), QStringLiteral("Shop")));
    // The restore works on the database file by its path, so this connection is closed first.
    t.db().close();

    const Result<db::Restored> restored = db::restoreBackup(t.path(), test::TestDb::key(), *copy);
    ASSERT_TRUE(restored) << restored.error().message.toStdString();
    // An empty list means that every later change found its place in the restored copy.
    EXPECT_TRUE(restored->notCarriedOver.isEmpty());
    // Opened afresh from the file, so the checks see what was stored and nothing held by the
    // earlier connection.
    auto db = db::openForStart(t.path(), test::TestDb::key(), db::QuickCheck::Now);
    ASSERT_TRUE(db);
    for (const auto& c : cases) {
        // A NULL in any of the three columns makes the whole text NULL, so a missing client or
        // status fails the comparison too.
        EXPECT_EQ((*db)
                      ->getValue(QStringLiteral("SELECT RemoveItem || '/' || status || '/' || client FROM EntryMaster"
                                                " WHERE EmailID = ?"),
                                 {QLatin1String(c.address)})
                      .valueOr({}),
                  QLatin1String(c.state))
            << c.address;
        QStringList history;
        for (const store::SendLogEntry& e : store::sendLogOf(**db, QLatin1String(c.address)).valueOr({}))
            history << e.outcome;
        // Compares the whole list in order, so a report carried over twice fails as surely as one
        // that was lost.
        EXPECT_EQ(history, c.history) << c.address;
    }
    // The copy was made while the reply of maybe@ was still open, so an empty table shows that the
    // operator's decision was carried over and will not be asked for again.
    EXPECT_EQ((*db)->getValue(QStringLiteral("SELECT COUNT(*) FROM UncertainSend")).valueOr({}), QStringLiteral("0"));
}

} // namespace
} // namespace sollerin::bounces
