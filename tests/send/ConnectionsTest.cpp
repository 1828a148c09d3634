// A bulk run over several connections to a loopback server: each address is
// mailed once, on one connection, with at most one message in flight on
// each; a connection the server refuses or drops, a stop and the daily
// limit end or narrow the run as they do over one.

#include "mail/PostfixPeer.h"
#include "mail/SmtpClient.h"
#include "mail/SmtpTestSupport.h"
#include "send/BulkRun.h"
#include "send/SendTestSupport.h"
#include "store/DeliverySettings.h"
#include "support/TestEnv.h"

#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace sollerin::test {
namespace {

using sollerin::testing::PostfixPeer;
using sollerin::testing::TestServer;

class Connections : public ::testing::Test {
protected:
    TestDb db;
    FixedClock clock;
    mail::SmtpClient smtp;
    send::MessagePreparer preparer{db.folder(), {}, db.folder()};
    QStringList notices;
    QStringList steps; // "start ADDRESS", then "outcome ADDRESS" or "uncertain ADDRESS", in the run's order
    std::function<void(const QDateTime& until)> onWaiting; // runs at each wait of the run

    QStringList addresses(int n)
    {
        QStringList all;
        for (int i = 1; i <= n; ++i) {
            all << QStringLiteral("reader%1@example.net").arg(i);
            db.addContact(all.back(), QStringLiteral("Admin"));
        }
        return all;
    }
    // `onStarted` runs as each message sets out.
    send::BulkRunEnd run(send::BulkRunPlan plan,
                         const std::function<void(send::BulkRun&, const QString&)>& onStarted = {})
    {
        send::BulkRun bulk(db.db(), clock, smtp, preparer);
        QObject::connect(&bulk, &send::BulkRun::notice, &bulk, [this](const QString& text) { notices << text; });
        QObject::connect(&bulk, &send::BulkRun::messageStarted, &bulk,
                         [this](const QString& address, int) { steps << QStringLiteral("start ") + address; });
        QObject::connect(&bulk, &send::BulkRun::outcome, &bulk,
                         [this](const QString& address, const send::SubmitResult& result, bool) {
                             steps << (result.uncertain ? QStringLiteral("uncertain ") : QStringLiteral("outcome ")) +
                                          address;
                         });
        if (onWaiting)
            QObject::connect(&bulk, &send::BulkRun::waiting, &bulk,
                             [this](const QDateTime& until, const QString&) { onWaiting(until); });
        if (onStarted)
            QObject::connect(
                &bulk, &send::BulkRun::messageStarted, &bulk,
                [&](const QString& address, int) { onStarted(bulk, address); }, Qt::DirectConnection);
        return runToEnd(bulk, std::move(plan));
    }
    // A run of `n` addresses over four connections to the server.
    send::BulkRunPlan overFour(const TestServer& server, int n)
    {
        send::BulkRunPlan plan = loopbackPlan(server.port(), addresses(n));
        plan.connections = 4;
        return plan;
    }
    QString status(const QString& address)
    {
        return db.value(QStringLiteral("SELECT COALESCE(status, '') FROM EntryMaster WHERE EmailID = ?"), {address});
    }
    bool uncertain(const QString& address)
    {
        return db.value(QStringLiteral("SELECT COUNT(*) FROM UncertainSend WHERE EmailID = ?"), {address}) ==
               QLatin1String("1");
    }
    // The addresses whose messages the server kept, in order.
    static QStringList received(const TestServer& server)
    {
        QStringList to;
        for (int i = 1; i <= server.count(QStringLiteral("data")); ++i)
            to << server.envelope(i).value(QStringLiteral("to")).toArray().first().toString();
        return to;
    }
    // The most messages whose ends had reached the server without its reply at once.
    static int mostInFlight(const TestServer& server)
    {
        int now = 0, most = 0;
        for (const QString& line : server.events()) {
            if (line.startsWith(QLatin1String("end ")))
                most = std::max(most, ++now);
            else if (line.startsWith(QLatin1String("data ")))
                --now;
        }
        return most;
    }
    static int connectionsUsed(const TestServer& server)
    {
        QSet<int> used;
        for (int i = 1; i <= server.count(QStringLiteral("data")); ++i)
            used.insert(server.envelope(i).value(QStringLiteral("connection")).toInt());
        return int(used.size());
    }
    void expectEachOnce(const QStringList& got)
    {
        EXPECT_EQ(QSet<QString>(got.begin(), got.end()).size(), got.size()) << got.join(QLatin1Char(' ')).toStdString();
    }
};

// The number comes from the profile; every address goes once, each recorded,
// over four connections at once.
TEST_F(Connections, FourMailEveryAddressOnceAndRecordEach)
{
    TestServer server({QStringLiteral("--data-delay"), QStringLiteral("0.1")});
    const QStringList all = addresses(24);
    must(store::setProfileConnections(db.db(), QStringLiteral("Admin"), 4));
    const send::BulkRunEnd end = run(loopbackPlan(server.port(), all));
    EXPECT_TRUE(end.finished) << end.reason.toStdString();
    EXPECT_EQ(end.sent, 24);
    QStringList got = received(server);
    expectEachOnce(got);
    got.sort();
    QStringList sorted = all;
    sorted.sort();
    EXPECT_EQ(got, sorted);
    for (const QString& a : all)
        EXPECT_EQ(status(a), QStringLiteral("SEND")) << a.toStdString();
    EXPECT_EQ(server.count(QStringLiteral("connect")), 4);
    EXPECT_EQ(connectionsUsed(server), 4);
    EXPECT_LE(mostInFlight(server), 4);
    EXPECT_GE(mostInFlight(server), 2) << "the connections never carried messages at the same time";
}

// The server greets the third connection with 421: the run goes on over the
// other three, and the address that connection was to carry goes on another.
TEST_F(Connections, ARefusedConnectionLeavesTheOthersToFinish)
{
    TestServer server({QStringLiteral("--refuse-connection"), QStringLiteral("3"), QStringLiteral("--data-delay"),
                       QStringLiteral("0.05")});
    const send::BulkRunPlan plan = overFour(server, 12);
    const QStringList& all = plan.addresses;
    const send::BulkRunEnd end = run(plan);
    EXPECT_TRUE(end.finished) << end.reason.toStdString();
    EXPECT_EQ(end.sent, 12);
    const QStringList got = received(server);
    EXPECT_EQ(got.size(), 12);
    expectEachOnce(got);
    for (const QString& a : all)
        EXPECT_EQ(status(a), QStringLiteral("SEND")) << a.toStdString();
    EXPECT_EQ(server.count(QStringLiteral("refused")), 1);
    EXPECT_EQ(server.count(QStringLiteral("connect")), 4) << "the refused connection is not tried again";
    EXPECT_EQ(connectionsUsed(server), 3);
}

// The server keeps the fifth message and drops its connection without a
// reply: that address may have had it and waits for the operator; the
// messages in flight on the other connections are answered and recorded,
// and no more start.
TEST_F(Connections, AConnectionDroppedMidMessageLeavesOnlyItsAddressUncertain)
{
    TestServer server({QStringLiteral("--drop-after-data"), QStringLiteral("5"), QStringLiteral("--data-delay"),
                       QStringLiteral("0.1")});
    const send::BulkRunPlan plan = overFour(server, 16);
    const QStringList& all = plan.addresses;
    const send::BulkRunEnd end = run(plan);
    EXPECT_FALSE(end.finished);
    EXPECT_TRUE(end.reason.contains(QStringLiteral("may have received the message"))) << end.reason.toStdString();
    const QStringList got = received(server);
    expectEachOnce(got);
    ASSERT_GE(got.size(), 5);
    const QString& dropped = got[4];
    EXPECT_TRUE(uncertain(dropped));
    EXPECT_TRUE(status(dropped).isEmpty()) << "possibly sent stays pending";
    for (const QString& a : got) {
        if (a != dropped) {
            EXPECT_EQ(status(a), QStringLiteral("SEND")) << a.toStdString();
        }
    }
    // Nothing starts once the run knows of the drop.
    const qsizetype known = steps.indexOf(QStringLiteral("uncertain ") + dropped);
    ASSERT_GE(known, 0) << steps.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(steps.mid(known).filter(QStringLiteral("start ")).isEmpty())
        << steps.join(QLatin1Char(' ')).toStdString();
    // Each message started has its outcome.
    EXPECT_EQ(steps.filter(QStringLiteral("start ")).size(), steps.size() / 2);
    for (const QString& a : all) {
        if (!got.contains(a)) {
            EXPECT_TRUE(status(a).isEmpty() && !uncertain(a)) << a.toStdString();
        }
    }
}

// A stop asked while four messages are in flight ends the run once all four
// are answered and recorded; nothing else starts.
TEST_F(Connections, AStopWaitsForEveryConnectionsMessage)
{
    TestServer server({QStringLiteral("--data-delay"), QStringLiteral("0.4")});
    const send::BulkRunPlan plan = overFour(server, 12);
    const QStringList& all = plan.addresses;
    int started = 0;
    const send::BulkRunEnd end = run(plan, [&](send::BulkRun& bulk, const QString&) {
        if (++started == 4)
            bulk.requestStop();
    });
    EXPECT_FALSE(end.finished);
    EXPECT_EQ(started, 4);
    const QStringList got = received(server);
    EXPECT_EQ(got.size(), 4);
    EXPECT_EQ(end.sent, 4);
    for (const QString& a : all)
        EXPECT_EQ(status(a), got.contains(a) ? QStringLiteral("SEND") : QString()) << a.toStdString();
    EXPECT_EQ(notices, QStringList{QStringLiteral("Process Terminated!")});
    EXPECT_EQ(mostInFlight(server), 4);
}

// The daily limit counts the messages in flight: with four connections it
// is reached, never passed.
TEST_F(Connections, TheDailyLimitIsNeverPassed)
{
    TestServer server({QStringLiteral("--data-delay"), QStringLiteral("0.1")});
    send::BulkRunPlan plan = overFour(server, 16);
    plan.limitText = QStringLiteral("6");
    const send::BulkRunEnd end = run(plan);
    EXPECT_FALSE(end.finished);
    EXPECT_EQ(end.sent, 6);
    EXPECT_EQ(received(server).size(), 6);
    EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM EntryMaster WHERE status = 'SEND'")), QStringLiteral("6"));
    EXPECT_LE(mostInFlight(server), 4);
}

// The server asks to slow down at the end of the first message; the other
// connection's answer comes once the pause is over but before the run has
// looked at the clock again. That connection waits with the run, and once
// the pause ends both go on: every address is mailed once and recorded.
TEST_F(Connections, AConnectionEndingDuringAPauseWaitsWithTheRun)
{
    TestServer server({QStringLiteral("--data-reply"), QStringLiteral("451 4.3.0 Try again later"),
                       QStringLiteral("--reply-times"), QStringLiteral("1"), QStringLiteral("--data-delay"),
                       QStringLiteral("0.3"), QStringLiteral("--delay-from"), QStringLiteral("2")});
    send::BulkRunPlan plan = loopbackPlan(server.port(), addresses(4));
    plan.connections = 2;
    const QStringList all = plan.addresses;
    int waits = 0;
    onWaiting = [&](const QDateTime& until) {
        ++waits;
        clock.current = std::max(clock.current, until); // the pause is over at once
    };
    const send::BulkRunEnd end = run(plan);
    EXPECT_TRUE(end.finished) << end.reason.toStdString();
    EXPECT_EQ(end.sent, 4);
    EXPECT_GE(waits, 1);
    const QStringList got = received(server);
    expectEachOnce(got);
    EXPECT_EQ(got.size(), 4);
    for (const QString& a : all)
        EXPECT_EQ(status(a), QStringLiteral("SEND")) << a.toStdString();
    EXPECT_EQ(steps.filter(QStringLiteral("start ")).size(), 5) << steps.join(QLatin1Char(' ')).toStdString();
}

// A real server as the peer of four connections, one address refused by it:
// each other address arrives exactly once and is recorded sent, the refused
// one alone is marked, and every message went by BDAT.
TEST_F(Connections, FourToARealServerDeliverEachAddressOnce)
{
    const QString refused = QStringLiteral("reader7@example.net");
    testing::PostfixOptions options;
    options.refused = {refused};
    PostfixPeer peer(options);
    if (!peer.skipReason().isEmpty())
        GTEST_SKIP() << peer.skipReason().toStdString();
    ASSERT_GT(peer.port(), 0) << peer.error().toStdString();
    const QStringList all = addresses(40);
    send::BulkRunPlan plan = loopbackPlan(peer.port(), all);
    plan.connections = 4;
    const send::BulkRunEnd end = run(plan); // the run's own connections close as it goes
    smtp.closeConnection();
    EXPECT_TRUE(end.finished) << end.reason.toStdString();
    EXPECT_EQ(end.sent, 39);
    EXPECT_EQ(end.refused, 1);
    QStringList got;
    for (const testing::PostfixDelivery& d : peer.delivered())
        got << d.recipient;
    expectEachOnce(got);
    got.sort();
    QStringList expected = all;
    expected.removeOne(refused);
    expected.sort();
    EXPECT_EQ(got, expected);
    for (const QString& a : all) {
        EXPECT_EQ(status(a), QStringLiteral("SEND")) << a.toStdString();
        EXPECT_EQ(db.value(QStringLiteral("SELECT COALESCE(RemoveItem, '') FROM EntryMaster WHERE EmailID = ?"), {a}),
                  a == refused ? QStringLiteral("F") : QStringLiteral("N"))
            << a.toStdString();
    }
    const auto sessions = peer.sessions(4);
    EXPECT_EQ(sessions.size(), 4u) << peer.log().toStdString();
    int mail = 0, bdat = 0;
    for (const auto& session : sessions) {
        mail += session.value(QStringLiteral("mail")).toInt();
        bdat += session.value(QStringLiteral("bdat")).section(QLatin1Char('/'), -1).toInt();
        EXPECT_FALSE(session.contains(QStringLiteral("data")));
    }
    EXPECT_EQ(mail, 40);
    EXPECT_EQ(bdat, 40);
}

} // namespace
} // namespace sollerin::test
