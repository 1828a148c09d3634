// The daily limit: the panel's three labels, the two limit texts and a
// limit that is not a number.

#include "send/DayStatus.h"
#include "send/SendTestSupport.h"
#include "support/Controls.h"

namespace sollerin::test {
namespace {

using sollerin::testing::TestServer;

TEST(LimitText, LeadingAndWholeNumbers)
{
    struct Case {
        const char* text;
        double leading;
        bool whole;
    };
    const Case cases[] = {{"12", 12, true}, {"12abc", 12, false}, {"abc", 0, false},  {"", 0, false},
                          {" 7 ", 7, true}, {"-3", -3, true},     {"2.5", 2.5, true}, {"0", 0, true}};
    for (const Case& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(send::leadingNumber(text), c.leading) << c.text;
        EXPECT_EQ(send::wholeNumber(text).has_value(), c.whole) << c.text;
    }
}

TEST(LimitText, TheTwoMessagesDifferAsShown)
{
    const QDate day(2026, 12, 16);
    EXPECT_EQ(send::limitReachedBeforeText(day, QStringLiteral("5")),
              QStringLiteral("Reached the Send Limit for the Day '16/12/2026' Maximum Send Limit: 5"));
    EXPECT_EQ(send::limitReachedAfterText(day, QStringLiteral("5")),
              QStringLiteral("Reached the SendLimit for the Day '16/12/2026'Maximum Send Limit: 5"));
}

class DayStatus : public SendFixture { };

TEST_F(DayStatus, PanelCountsTodaysSends)
{
    TestServer server;
    const QDate today = t.clock.today();
    t.database.addContact(QStringLiteral("a@x.net"), QStringLiteral("Admin"), QStringLiteral("G"),
                          QStringLiteral("SEND"), QStringLiteral("N"), today, today);
    t.database.addContact(QStringLiteral("b@x.net"), QStringLiteral("bob"), QStringLiteral("G"), QStringLiteral("SEND"),
                          QStringLiteral("F"), today, today);
    t.database.addContact(QStringLiteral("c@x.net"), QStringLiteral("bob"), QStringLiteral("G"), QStringLiteral("SEND"),
                          QStringLiteral("N"), today, today.addDays(-1));
    open(server.port(), QStringLiteral("12abc"));
    w->showDayStatus();
    EXPECT_EQ(test::child<QLabel>(*w, "tLimit")->text(), QStringLiteral("12"));
    EXPECT_EQ(test::child<QLabel>(*w, "tSent")->text(), QStringLiteral("2")); // everyone's, failed ones too
    EXPECT_EQ(test::child<QLabel>(*w, "tPending")->text(), QStringLiteral("10"));

    test::child<QComboBox>(*w, "cmbUser2")->setCurrentText(QStringLiteral("bob"));
    test::child<QLineEdit>(*w, "txtSendLimit")->clear();
    w->showDayStatus();
    EXPECT_EQ(test::child<QLabel>(*w, "tSent")->text(), QStringLiteral("1"));
    // No limit: nothing is pending against one (the limit less the sends would read -1).
    EXPECT_EQ(test::child<QLabel>(*w, "tLimit")->text(), QStringLiteral("0"));
    EXPECT_EQ(test::child<QLabel>(*w, "tPending")->text(), QString());

    test::child<QComboBox>(*w, "cmbUser2")->setCurrentText(QString());
    w->showDayStatus();
    EXPECT_EQ(test::child<QComboBox>(*w, "cmbUser2")->currentText(), QStringLiteral("Admin"));
}

struct LimitCase {
    const char* name;
    const char* limit;
    int sentEarlier; // sends of "Admin" recorded today before the run
    int pendingAdmin; // pending rows owned by "Admin"
    int pendingOther; // pending rows owned by "bob", after those of Admin
    int expectSent; // messages the run sends
    const char* message; // the box that ends the run; empty when it runs out of rows
};

class Limits : public SendFixture, public ::testing::WithParamInterface<LimitCase> { };

TEST_P(Limits, StopTheRunWithTheirText)
{
    const LimitCase& c = GetParam();
    TestServer server;
    const QDate today = t.clock.today();
    for (int i = 0; i < c.sentEarlier; ++i)
        t.database.addContact(QStringLiteral("old%1@x.net").arg(i), QStringLiteral("Admin"), QStringLiteral("G"),
                              QStringLiteral("SEND"), QStringLiteral("N"), today, today);
    for (int i = 0; i < c.pendingAdmin; ++i)
        t.database.addContact(QStringLiteral("a%1@x.net").arg(i), QStringLiteral("Admin"));
    for (int i = 0; i < c.pendingOther; ++i)
        t.database.addContact(QStringLiteral("o%1@x.net").arg(i), QStringLiteral("bob"));
    open(server.port(), QString::fromLatin1(c.limit));
    press(test::child<QToolButton>(*w, "CommandButton1"));
    EXPECT_EQ(server.count(QStringLiteral("data")), c.expectSent);
    EXPECT_EQ(t.dialogs.lastText(), QString::fromLatin1(c.message)) << c.name;
    if (*c.message) {
        EXPECT_EQ(t.dialogs.shown.size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Limits,
    ::testing::Values(
        LimitCase{"zero", "0", 0, 3, 0, 0, "Reached the Send Limit for the Day '16/12/2026' Maximum Send Limit: 0"},
        LimitCase{"five_already_sent", "5", 5, 3, 0, 0,
                  "Reached the Send Limit for the Day '16/12/2026' Maximum Send Limit: 5"},
        LimitCase{"two_of_three", "2", 0, 3, 0, 2,
                  "Reached the Send Limit for the Day '16/12/2026' Maximum Send Limit: 2"},
        // Rows of other users do not count for "Admin": the test after sending trips.
        LimitCase{"others_rows", "1", 0, 0, 3, 2,
                  "Reached the SendLimit for the Day '16/12/2026'Maximum Send Limit: 1"},
        LimitCase{"not_a_number", "ten", 0, 2, 0, 0,
                  "The Send Limit \"ten\" is not a number, so nothing was sent. Enter the number of messages allowed "
                  "per day, or leave the Send Limit empty for no limit."},
        LimitCase{"no_limit", "", 0, 3, 0, 3, ""}),
    [](const ::testing::TestParamInfo<LimitCase>& testInfo) { return std::string(testInfo.param.name); });

// A user who cannot change the Send Limit is not told to change it; the
// text names who can. Admin keeps the text that says what to enter.
TEST_F(DayStatus, LimitThatIsNoNumberIsExplainedToWhoeverRuns)
{
    for (const bool admin : {true, false}) {
        SCOPED_TRACE(admin);
        t.dialogs.reset();
        const QString user = admin ? QStringLiteral("Admin") : QStringLiteral("ravi");
        if (!admin)
            t.database.addUser(user, QStringLiteral("pw"));
        addPending({user + QStringLiteral("@x.net")}, user);
        open(closedPort(), QStringLiteral("12abc"), QStringLiteral("127.0.0.1"), user);
        press(test::child<QToolButton>(*w, "CommandButton1"));
        EXPECT_TRUE(pending(user + QStringLiteral("@x.net")));
        EXPECT_EQ(t.dialogs.lastText(),
                  admin ? QStringLiteral("The Send Limit \"12abc\" is not a number, so nothing was sent. Enter the "
                                         "number of messages allowed per day, or leave the Send Limit empty for no "
                                         "limit.")
                        : QStringLiteral("The Send Limit \"12abc\" is not a number, so nothing was sent. Only Admin "
                                         "can change the Send Limit: ask Admin to enter the number of messages you "
                                         "may send per day."));
        w.reset();
    }
}

TEST_F(DayStatus, ZeroLimitShowsNothingPending)
{
    TestServer server;
    addPending({QStringLiteral("a@x.net")});
    open(server.port(), QStringLiteral("0"));
    press(test::child<QToolButton>(*w, "CommandButton1"));
    EXPECT_EQ(test::child<QLabel>(*w, "tPending")->text(), QStringLiteral("0"));
    EXPECT_TRUE(pending(QStringLiteral("a@x.net")));
}

} // namespace
} // namespace sollerin::test
