// The bulk run without a window, as `sollerin send` runs it: against a
// loopback server, with the user's stored profile and a stored template.

#include "mail/SmtpTestSupport.h"
#include "send/SendCommand.h"
#include "send/Outcome.h"
#include "support/TestEnv.h"

#include <QSignalSpy>
#include <QTextStream>

#include <gtest/gtest.h>

namespace sollerin::test {
namespace {

using sollerin::testing::TestServer;

// Runs the send command from its options to its exit code against a loopback server. A test starts
// the server first, because the account row stores its port, then adds an account, a template and
// contacts to the database and calls run, which waits for the command's done signal. The results
// are read from the exit code, the server's counters and messages, the contact rows, and the text
// collected from the two output streams. The test of uncertain addresses builds a database and
// command for each choice instead of calling run.
class SendCommandTest : public ::testing::Test {
protected:
    TestDb db;
    FixedClock clock;
    QString outText, errText;
    // The streams write into the strings above, so the strings must be declared first: members are
    // built in that order and destroyed in reverse.
    QTextStream out{&outText}, err{&errText};

    void addSender(int port, const QString& limit = {})
    {
        must(db.db().exec(QStringLiteral("INSERT INTO user (username, pw, mailserver, port, fromemail, mtxtsendlimit) "
                                         "VALUES ('ravi', '', '127.0.0.1', ?, 'news@example.org', ?)"),
                          {QString::number(port), limit}));
        // The angle brackets and the line break are there on purpose: the HTML part has to show
        // them as escaped text and a <br>.
        must(db.db().exec(QStringLiteral("INSERT INTO template (mtemplate, fromcompany, Message, fMySubject) "
                                         "VALUES ('monthly', 'Shop', ?, 'News')"),
                          {QStringLiteral("Hello <friend>,\nnew prices.")}));
    }
    // Joins status, RemoveItem and client with slashes, so one comparison checks all three.
    // COALESCE is needed because in SQL a NULL in a || chain makes the whole result NULL. A
    // pending contact reads "/N/", a sent one "SEND/N/Shop".
    QString state(const QString& address)
    {
        return db.value(QStringLiteral("SELECT COALESCE(status, '') || '/' || COALESCE(RemoveItem, '') || '/' || "
                                       "COALESCE(client, '') FROM EntryMaster WHERE EmailID = ?"),
                        {address});
    }
    int run(const QString& user, const QString& templateName = {},
            send::UncertainChoice uncertain = send::UncertainChoice::LeaveAlone)
    {
        send::SendCommand command(db.db(), clock, out, err);
        // The spy is connected before start, because the command may finish inside that call.
        QSignalSpy done(&command, &send::SendCommand::done);
        send::SendOptions options;
        options.user = user;
        options.templateName = templateName;
        options.uncertain = uncertain;
        command.start(options);
        // Waits only if the signal has not come yet; waiting after it would sit out the 60 s for a
        // second one. The -1 marks a timeout.
        if (done.isEmpty() && !done.wait(60000))
            return -1;
        return done.first().at(0).toInt();
    }
};

// Two contacts are pending for this user, one belongs to another user and one is already sent, so
// exactly two messages may go out. No template name is given, and the only stored template is
// used.
TEST_F(SendCommandTest, SendsTheUsersPendingAddressesWithTheStoredProfileAndTemplate)
{
    TestServer server;
    addSender(server.port());
    db.addContact(QStringLiteral("a@example.net"), QStringLiteral("ravi"));
    db.addContact(QStringLiteral("b@example.net"), QStringLiteral("ravi"));
    db.addContact(QStringLiteral("other@example.net"), QStringLiteral("mina"));
    db.addContact(QStringLiteral("done@example.net"), QStringLiteral("ravi"), QStringLiteral("General"),
                  QStringLiteral("SEND"));

    EXPECT_EQ(run(QStringLiteral("ravi")), send::kSendDone) << errText.toStdString();
    EXPECT_EQ(server.count(QStringLiteral("data")), 2);
    // The client column receives the template's company, which is how "Shop" gets into the
    // contact's row.
    EXPECT_EQ(state(QStringLiteral("a@example.net")), QStringLiteral("SEND/N/Shop"));
    EXPECT_EQ(state(QStringLiteral("b@example.net")), QStringLiteral("SEND/N/Shop"));
    EXPECT_EQ(state(QStringLiteral("other@example.net")), QStringLiteral("/N/"));
    EXPECT_EQ(server.envelope(1).value(QStringLiteral("from")).toString(), QStringLiteral("news@example.org"));
    const QJsonObject message = testing::describeMessage(server.message(1));
    EXPECT_EQ(message.value(QStringLiteral("headers")).toObject().value(QStringLiteral("subject")).toString(),
              QStringLiteral("News"));
    // The template's text goes as it is written, also in the HTML part.
    EXPECT_TRUE(testing::partOfType(message, QStringLiteral("text/html"))
                    .value(QStringLiteral("text"))
                    .toString()
                    .contains(QStringLiteral("Hello &lt;friend&gt;,<br>new prices.")))
        << QJsonDocument(message).toJson().toStdString();
    EXPECT_TRUE(outText.contains(QStringLiteral("a@example.net delivered")));
    EXPECT_TRUE(outText.contains(QStringLiteral("Delivered 2, refused 0")));
}

// Before it starts, the line the window asks with, counted as the run then visits.
TEST_F(SendCommandTest, SaysWhomItMailsWithTheCountItThenVisits)
{
    TestServer server;
    addSender(server.port());
    must(db.db().exec(QStringLiteral("UPDATE user SET mailserver = '127.0.0.1', port = ?, fromemail = "
                                     "'news@example.org' WHERE username = 'Admin'"),
                      {QString::number(server.port())}));
    db.addContact(QStringLiteral("a@example.net"), QStringLiteral("ravi"));
    db.addContact(QStringLiteral("b@example.net"), QStringLiteral("ravi"), QStringLiteral("Sales"));
    db.addContact(QStringLiteral("other@example.net"), QStringLiteral("mina"));
    db.addContact(QStringLiteral("done@example.net"), QStringLiteral("mina"), QStringLiteral("General"),
                  QStringLiteral("SEND"));
    const struct {
        const char* user;
        const char* line;
        int delivered;
    } cases[] = {{"ravi", "Send to 2 pending addresses of ravi?", 2},
                 {"Admin", "Send to 1 pending addresses of all users?", 1}}; // those of ravi are sent
    int before = 0;
    for (const auto& c : cases) {
        outText.clear();
        EXPECT_EQ(run(QString::fromLatin1(c.user), QStringLiteral("monthly")), send::kSendDone)
            << errText.toStdString();
        EXPECT_TRUE(outText.startsWith(QString::fromUtf8(c.line) + QLatin1Char('\n'))) << outText.toStdString();
        EXPECT_EQ(server.count(QStringLiteral("data")) - before, c.delivered) << c.user;
        before = server.count(QStringLiteral("data"));
    }
}

TEST_F(SendCommandTest, StopsAtTheDailyLimitWithTheRestPending)
{
    TestServer server;
    addSender(server.port(), QStringLiteral("1"));
    for (const char* a : {"a@example.net", "b@example.net", "c@example.net"})
        db.addContact(QString::fromLatin1(a), QStringLiteral("ravi"));

    // Names the template explicitly, unlike the test above, and expects an exit code that differs
    // from a completed run.
    EXPECT_EQ(run(QStringLiteral("ravi"), QStringLiteral("monthly")), send::kSendStopped);
    EXPECT_EQ(server.count(QStringLiteral("data")), 1);
    // Counts the pending rows instead of naming them, so the test does not fix which of the three
    // addresses goes first. NULL and an empty status both count as pending.
    EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM EntryMaster WHERE status IS NULL OR status = ''")),
              QStringLiteral("2"));
    EXPECT_FALSE(errText.isEmpty());
}

// Each row has one thing wrong, an unknown user or an unknown template, and the exit code must be
// the one for bad options.
TEST_F(SendCommandTest, RefusesWhatItCannotSendWith)
{
    TestServer server;
    addSender(server.port());
    db.addContact(QStringLiteral("a@example.net"), QStringLiteral("ravi"));
    struct Case {
        const char* user;
        const char* templateName;
    };
    // "admin" is no other spelling of "Admin", and there is no account of that name.
    for (const Case& c : {Case{"nobody", ""}, Case{"ravi", "no such template"}, Case{"admin", "monthly"}}) {
        // The text piles up over the runs, so without clearing it the first refusal would satisfy
        // the check for the later ones.
        errText.clear();
        EXPECT_EQ(run(QString::fromLatin1(c.user), QString::fromLatin1(c.templateName)), send::kSendBadOptions)
            << c.user;
        EXPECT_FALSE(errText.isEmpty()) << c.user;
    }
    // Checked once after the loop: no case may have sent anything or changed the pending contact.
    EXPECT_EQ(server.count(QStringLiteral("data")), 0);
    EXPECT_EQ(state(QStringLiteral("a@example.net")), QStringLiteral("/N/"));
}

// An address whose message may have arrived already waits for the operator's word.
TEST_F(SendCommandTest, UncertainAddressesWaitForTheOperatorsWord)
{
    struct Case {
        send::UncertainChoice choice;
        int messages; // to the marked address
        const char* state;
        bool listed;
    };
    for (const Case& c : {Case{send::UncertainChoice::LeaveAlone, 0, "/N/", true},
                          Case{send::UncertainChoice::SendAgain, 1, "SEND/N/Shop", false},
                          Case{send::UncertainChoice::CountAsSent, 0, "SEND/N/Shop", false}}) {
        // A new database and server for each choice keep one case's status and message count out
        // of the next. The fixture's helpers work on its own database, so the setup is written out
        // here.
        TestDb fresh;
        TestServer server;
        must(fresh.db().exec(QStringLiteral("INSERT INTO user (username, pw, mailserver, port, fromemail) "
                                            "VALUES ('ravi', '', '127.0.0.1', ?, 'news@example.org')"),
                             {QString::number(server.port())}));
        must(fresh.db().exec(QStringLiteral("INSERT INTO template (mtemplate, fromcompany, Message, fMySubject) "
                                            "VALUES ('monthly', 'Shop', 'Hello', 'News')")));
        fresh.addContact(QStringLiteral("maybe@example.net"), QStringLiteral("ravi"));
        // An unmarked address that is sent under each choice, which shows that an uncertain one
        // does not hold up the rest.
        fresh.addContact(QStringLiteral("plain@example.net"), QStringLiteral("ravi"));
        must(send::recordUncertain(fresh.db(), QStringLiteral("maybe@example.net"), clock.today(),
                                   QStringLiteral("no reply")));
        // The streams still belong to the fixture and are shared by the cases, so the old error
        // text has to go.
        errText.clear();
        send::SendCommand command(fresh.db(), clock, out, err);
        QSignalSpy done(&command, &send::SendCommand::done);
        send::SendOptions options;
        options.user = QStringLiteral("ravi");
        options.uncertain = c.choice;
        command.start(options);
        ASSERT_TRUE(!done.isEmpty() || done.wait(60000));
        EXPECT_EQ(done.first().at(0).toInt(), send::kSendDone) << errText.toStdString();
        // The 1 is the unmarked address: LeaveAlone and CountAsSent give 1 message, SendAgain
        // gives 2. This count is what tells SendAgain from CountAsSent, since both leave the same
        // state in the row.
        EXPECT_EQ(server.count(QStringLiteral("data")), 1 + c.messages) << int(c.choice);
        EXPECT_EQ(fresh.value(QStringLiteral("SELECT COALESCE(status, '') || '/' || COALESCE(RemoveItem, '') || '/' || "
                                             "COALESCE(client, '') FROM EntryMaster WHERE EmailID = ?"),
                              {QStringLiteral("maybe@example.net")}),
                  QString::fromLatin1(c.state))
            << int(c.choice);
        // Only LeaveAlone leaves a decision open, so only then must the error text name the
        // address, although the exit code still says done.
        EXPECT_EQ(errText.contains(QStringLiteral("maybe@example.net")), c.listed) << errText.toStdString();
    }
}

} // namespace
} // namespace sollerin::test
