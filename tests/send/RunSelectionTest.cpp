// Whom a bulk run mails: the window's run takes its addresses from the
// database by the filter and asks whom it is about to mail with the count it
// then visits (`sollerin send` says the same: SendCommandTest); neither
// starts on a disk without room for the outcomes.

#include "send/RunStart.h"
#include "send/SendCommand.h"
#include "send/SendTestSupport.h"

#include <QSignalSpy>

namespace sollerin::test {
namespace {

using sollerin::testing::TestServer;

// Pending rows of two users, and a sent one.
void addTwoUsers(TestDb& db)
{
    db.addContact(QStringLiteral("a1@example.net"), QStringLiteral("Admin"), QStringLiteral("General"));
    db.addContact(QStringLiteral("a2@example.net"), QStringLiteral("Admin"), QStringLiteral("Sales"));
    db.addContact(QStringLiteral("b1@example.net"), QStringLiteral("bob"), QStringLiteral("Sales"), {},
                  QStringLiteral("N"), QDate(2026, 12, 16), {}, QStringLiteral("France"), QStringLiteral("Lyon"));
    db.addContact(QStringLiteral("b2@example.net"), QStringLiteral("bob"), QStringLiteral("General"));
    db.addContact(QStringLiteral("done@example.net"), QStringLiteral("bob"), QStringLiteral("Sales"),
                  QStringLiteral("SEND"));
}

struct WindowRunCase {
    const char* name;
    const char* user; // the user box when Send is pressed
    const char* category;
    const char* country;
    const char* limit; // of the user's profile
    widgets::Dialogs::Answer answer;
    const char* question;
    int delivered;
    const char* summary; // the status bar after the run; "" when no run started
};

class WindowRun : public SendFixture, public ::testing::WithParamInterface<WindowRunCase> { };

TEST_P(WindowRun, AsksWhomItMailsWithTheCountItThenVisits)
{
    const WindowRunCase& c = GetParam();
    TestServer server;
    addTwoUsers(t.database);
    test::must(t.database.db().exec(
        QStringLiteral("INSERT INTO user (username, pw, mailserver, port, fromemail, mtxtsendlimit) "
                       "VALUES ('bob', '', '127.0.0.1', ?, 'Sender <sender@example.org>', ?)"),
        {QString::number(server.port()), QString::fromUtf8(c.limit)}));
    open(server.port(), QString::fromUtf8(c.limit));
    // Added after the grids were loaded: the inbox does not show it, the run takes it.
    t.database.addContact(QStringLiteral("late@example.net"), QStringLiteral("Admin"), QStringLiteral("Sales"));
    test::child<QComboBox>(*w, "cmbUser2")->setCurrentText(QString::fromUtf8(c.user));
    test::child<QComboBox>(*w, "cmbCategory2")->setCurrentText(QString::fromUtf8(c.category));
    test::child<QComboBox>(*w, "cmbCountry2")->setCurrentText(QString::fromUtf8(c.country));
    reloadInbox();
    t.dialogs.answers = {c.answer};
    press(test::child<QToolButton>(*w, "CommandButton1"));

    ASSERT_EQ(runQuestions, QStringList{QString::fromUtf8(c.question)});
    EXPECT_EQ(server.count(QStringLiteral("data")), c.delivered);
    if (*c.summary)
        EXPECT_EQ(test::child<QLabel>(*w, "textStatus")->text(), QString::fromUtf8(c.summary));
    else
        EXPECT_TRUE(t.dialogs.shown.empty()) << t.dialogs.lastText().toStdString();
}

using Answer = widgets::Dialogs::Answer;

INSTANTIATE_TEST_SUITE_P(
    Filters, WindowRun,
    ::testing::Values(
        // "Admin" mails everyone: the category typed narrows nothing and is not named.
        WindowRunCase{"admin_with_a_category", "Admin", "Sales", "", "", Answer::Yes,
                      "Send to 5 pending addresses of all users?", 5,
                      "Run finished: 5 sent, 0 refused, 0 deferred, 0 left pending."},
        WindowRunCase{"admin_says_no", "Admin", "Sales", "France", "", Answer::No,
                      "Send to 5 pending addresses of all users?", 0, ""},
        WindowRunCase{"user_and_category", "bob", "Sales", "", "", Answer::Yes,
                      "Send to 1 pending addresses of bob, category Sales?", 1,
                      "Run finished: 1 sent, 0 refused, 0 deferred, 0 left pending."},
        WindowRunCase{"user_and_country", "bob", "", "France", "", Answer::Yes,
                      "Send to 1 pending addresses of bob, country France?", 1,
                      "Run finished: 1 sent, 0 refused, 0 deferred, 0 left pending."},
        // Stopped by the limit: what is left is counted in the database, the row the grid never showed too.
        WindowRunCase{"admin_stopped_by_the_limit", "Admin", "", "", "2", Answer::Yes,
                      "Send to 5 pending addresses of all users?", 2,
                      "Run stopped: 2 sent, 0 refused, 0 deferred, 3 left pending."}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(RunQuestion, NamesOnlyWhatNarrowsTheSelection)
{
    const struct {
        store::GridFilter filter;
        const char* text;
    } cases[] = {
        {{QStringLiteral("Sales"),
          QStringLiteral("Admin"),
          QStringLiteral("France"),
          QStringLiteral("Lyon"),
          QDate(2026, 12, 1),
          {}},
         "Send to 3 pending addresses of all users?"},
        {{QStringLiteral("Sales"), QStringLiteral("bob"), QStringLiteral("France"), QStringLiteral("Lyon"), {}, {}},
         "Send to 3 pending addresses of bob, category Sales, country France, city Lyon?"},
        {{{}, QStringLiteral("bob"), {}, QStringLiteral("Lyon"), QDate(2026, 12, 1), QDate(2026, 12, 16)},
         "Send to 3 pending addresses of bob, city Lyon, entered from 01/12/2026, entered until 16/12/2026?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(send::runQuestion(3, c.filter), QString::fromUtf8(c.text));
}

// The disk of the database has 40 KiB free: neither the window nor the
// command line starts, with the same words, and nobody is mailed.
class LittleRoom : public SendFixture { };

TEST_F(LittleRoom, NeitherTheWindowNorTheCommandLineStarts)
{
    TestServer server;
    addPending({QStringLiteral("one@example.net"), QStringLiteral("two@example.net")});
    open(server.port());
    // Mounted over the database's folder: the open database goes on, the disk it reports is the small one.
    SmallDisk disk(t.database.folder(), "1m");
    if (!disk.mounted())
        GTEST_SKIP() << SmallDisk::kNotPermitted;
    disk.leaveFree(40 * 1024);
    const Status room = send::roomToRun(t.database.path());
    ASSERT_FALSE(room);
    EXPECT_TRUE(room.error().is(ErrorKind::System, ENOSPC));

    press(test::child<QToolButton>(*w, "CommandButton1"));
    EXPECT_TRUE(runQuestions.isEmpty()) << "asked before the disk was checked";
    ASSERT_EQ(t.dialogs.shown.size(), 1u);
    EXPECT_EQ(t.dialogs.shown[0].text, room.error().message);
    press(test::child<QToolButton>(*w, "cmdSend"));
    EXPECT_EQ(t.dialogs.lastText(), room.error().message);
    for (const FakeDialogs::Shown& box : t.dialogs.shown)
        EXPECT_EQ(box.icon, widgets::Dialogs::Icon::Warning) << box.text.toStdString();
    EXPECT_NE(test::child<QLabel>(*w, "Label16")->text(), QStringLiteral("Message was delivered successfully"));

    QString outText, errText;
    QTextStream out{&outText}, err{&errText};
    must(t.database.db().exec(QStringLiteral("INSERT INTO template (mtemplate, fromcompany, Message, fMySubject) "
                                             "VALUES ('monthly', 'Shop', 'Hello', 'News')")));
    send::SendCommand command(t.database.db(), t.clock, out, err);
    QSignalSpy done(&command, &send::SendCommand::done);
    send::SendOptions options;
    options.user = QStringLiteral("Admin");
    command.start(options);
    ASSERT_TRUE(!done.isEmpty() || done.wait(60000));
    EXPECT_EQ(done.first().at(0).toInt(), send::kSendStopped);
    EXPECT_EQ(errText.trimmed(), room.error().message);
    EXPECT_EQ(server.count(QStringLiteral("mail")), 0);
    EXPECT_TRUE(pending(QStringLiteral("one@example.net")));
}

} // namespace
} // namespace sollerin::test
