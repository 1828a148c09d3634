// The pace of a bulk run and its send log, driven without a window against a
// loopback server: the per-minute bound and the pause after a "slow down"
// reply wait on a clock the test moves, so no test waits for real minutes;
// each attempt leaves one row in the send log naming the message the server got.

#include "mail/SmtpClient.h"
#include "mail/SmtpTestSupport.h"
#include "send/BulkRun.h"
#include "send/Pacing.h"
#include "send/SendTestSupport.h"
#include "store/SendLog.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace sollerin::test {
namespace {

using sollerin::testing::TestServer;

const QDateTime kT0{QDate(2026, 12, 16), QTime(10, 30, 0), QTimeZone::utc()};

// The start times of earlier messages, as seconds after kT0.
std::deque<QDateTime> startsAt(const std::vector<int>& seconds)
{
    std::deque<QDateTime> starts;
    for (int s : seconds)
        starts.push_back(kT0.addSecs(s));
    return starts;
}

struct NextStartCase {
    const char* name;
    int perMinute, perHour;
    std::vector<int> starts;
    int now; // seconds after kT0
    qint64 untilMs; // milliseconds after kT0 the next may start
    const char* why; // the bound that holds it back; empty when none
};

class NextStart : public ::testing::TestWithParam<NextStartCase> { };

TEST_P(NextStart, SpreadsTheMessagesAndFollowsTheTighterBound)
{
    const NextStartCase& c = GetParam();
    send::Pacing pacing;
    pacing.perMinute = c.perMinute;
    pacing.perHour = c.perHour;
    const send::PacingWait wait = send::nextStart(pacing, startsAt(c.starts), kT0.addSecs(c.now));
    EXPECT_EQ(kT0.msecsTo(wait.until), c.untilMs);
    EXPECT_EQ(wait.why, QString::fromUtf8(c.why));
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, NextStart,
    ::testing::Values(
        NextStartCase{"none", 0, 0, {0, 0, 0, 0}, 1, 1000, ""}, NextStartCase{"first_at_once", 3, 2, {}, 0, 0, ""},
        // A bound shares its window out: three a minute is one each 20 s.
        NextStartCase{"minute_spread", 3, 0, {0}, 1, 20000, "at most 3 messages a minute"},
        NextStartCase{"spread_passed", 3, 0, {0, 10}, 30, 30000, ""},
        NextStartCase{"six_hundred_a_minute", 600, 0, {0}, 0, 100, "at most 600 messages a minute"},
        // A distance that is no whole number of milliseconds is rounded up.
        NextStartCase{"seven_a_minute", 7, 0, {0}, 0, 8572, "at most 7 messages a minute"},
        // Starts closer than the distance (a pause ended): the window still holds.
        NextStartCase{"minute_full", 3, 0, {0, 1, 2}, 3, 60000, "at most 3 messages a minute"},
        NextStartCase{"minute_slides", 3, 0, {0, 20, 40, 60}, 61, 80000, "at most 3 messages a minute"},
        NextStartCase{"hour_spread", 0, 2, {0}, 1, 1800000, "at most 2 messages an hour"},
        NextStartCase{"hour_full", 0, 2, {0, 100}, 200, 3600000, "at most 2 messages an hour"},
        NextStartCase{"hour_outlasts_minute", 2, 3, {0, 1, 2}, 3, 3600000, "at most 3 messages an hour"},
        NextStartCase{"minute_outlasts_hour", 2, 100, {0, 1, 2}, 3, 61000, "at most 2 messages a minute"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(PacingBound, EmptyIsNoneAndOnlyWholePositiveNumbersCount)
{
    EXPECT_EQ(send::pacingBound(QString()), 0);
    EXPECT_EQ(send::pacingBound(QStringLiteral("  ")), 0);
    EXPECT_EQ(send::pacingBound(QStringLiteral(" 30 ")), 30);
    for (const char* bad : {"0", "-2", "1.5", "12abc", "x"})
        EXPECT_FALSE(send::pacingBound(QString::fromLatin1(bad))) << bad;
}

// A clock that stands still until the test moves it; used on the test's thread only.
class SteppedClock final : public core::Clock {
public:
    QDateTime current = kT0;
    QDateTime now() const override { return current; }
};

class PacedRun : public ::testing::Test {
protected:
    TestDb db;
    SteppedClock clock;
    mail::SmtpClient smtp;
    send::MessagePreparer preparer{db.folder(), {}, db.folder()};
    std::unique_ptr<send::BulkRun> bulk;
    std::vector<std::pair<QDateTime, QString>> waits; // each wait: until when, why

    QStringList addresses(int n)
    {
        QStringList all;
        for (int i = 1; i <= n; ++i) {
            all << QStringLiteral("a%1@example.net").arg(i);
            db.addContact(all.last(), QStringLiteral("Admin"));
        }
        return all;
    }

    // `onWait` runs at each wait; by default the clock moves to its end.
    send::BulkRunEnd run(int port, const QStringList& all, const send::Pacing& pacing,
                         const std::function<void()>& onWait = {})
    {
        bulk = std::make_unique<send::BulkRun>(db.db(), clock, smtp, preparer);
        bulk->setWaitCheckInterval(5);
        QObject::connect(bulk.get(), &send::BulkRun::waiting, [&, onWait](const QDateTime& until, const QString& why) {
            waits.emplace_back(until, why);
            if (onWait)
                onWait();
            else
                clock.current = until;
        });
        QSignalSpy ended(bulk.get(), &send::BulkRun::ended);
        send::BulkRunPlan plan = loopbackPlan(port, all);
        plan.pacing = pacing;
        bulk->start(plan);
        if (ended.isEmpty() && !ended.wait(60000))
            ADD_FAILURE() << "the run did not end";
        return ended.isEmpty() ? send::BulkRunEnd{} : ended.first().at(0).value<send::BulkRunEnd>();
    }
    std::vector<store::SendLogEntry> log(const QString& address)
    {
        return store::sendLogOf(db.db(), address).valueOr({});
    }
    QString status(const QString& address)
    {
        return db.value(QStringLiteral("SELECT COALESCE(status, '') FROM EntryMaster WHERE EmailID = ?"), {address});
    }
};

// Three a minute: one message each 20 s, each waiting for the clock; each
// row of the log has its start time.
TEST_F(PacedRun, ThreeAMinuteAreSpreadOverTheMinute)
{
    TestServer server;
    const QStringList all = addresses(7);
    send::Pacing pacing;
    pacing.perMinute = 3;
    const send::BulkRunEnd end = run(server.port(), all, pacing);
    EXPECT_TRUE(end.finished) << end.reason.toStdString();
    EXPECT_EQ(end.sent, 7);
    EXPECT_EQ(server.count(QStringLiteral("data")), 7);
    ASSERT_EQ(waits.size(), 6u);
    for (std::size_t i = 0; i < waits.size(); ++i) {
        EXPECT_EQ(waits[i].first, kT0.addSecs(20 * qint64(i + 1)));
        EXPECT_EQ(waits[i].second, QStringLiteral("at most 3 messages a minute"));
    }
    for (int i = 0; i < all.size(); ++i) {
        const auto rows = log(all[i]);
        ASSERT_EQ(rows.size(), 1u) << all[i].toStdString();
        EXPECT_EQ(kT0.secsTo(rows[0].at), 20 * i) << all[i].toStdString();
    }
}

// Stop ends a wait at once: the window need not sit out the minute.
TEST_F(PacedRun, StopEndsTheWait)
{
    TestServer server;
    const QStringList all = addresses(5);
    send::Pacing pacing;
    pacing.perMinute = 2;
    QElapsedTimer elapsed;
    elapsed.start();
    // The clock never moves: only the stop ends the wait.
    const send::BulkRunEnd end = run(server.port(), all, pacing, [this] {
        QMetaObject::invokeMethod(
            bulk.get(), [this] { bulk->requestStop(); }, Qt::QueuedConnection);
    });
    EXPECT_LT(elapsed.elapsed(), 20000);
    EXPECT_FALSE(end.finished);
    EXPECT_EQ(end.sent, 1);
    EXPECT_EQ(end.leftPending, 4);
    EXPECT_EQ(waits.size(), 1u);
    EXPECT_EQ(server.count(QStringLiteral("data")), 1);
    EXPECT_EQ(status(all[1]), QString());
}

// A "slow down" reply to MAIL or DATA: the same address again after a pause
// of 60 s, doubled each time, at most three times; then the run stops with
// the address pending. Each refused try is a row of the log.
struct SlowDownCase {
    const char* name;
    const char* option; // --mail-reply or --data-reply
    const char* reply;
    int times; // the server says so to the first N tries
    bool delivered; // the first address gets its message in the end
};

class SlowDown : public PacedRun, public ::testing::WithParamInterface<SlowDownCase> { };

TEST_P(SlowDown, PausesAndTriesTheSameAddressAgain)
{
    const SlowDownCase& c = GetParam();
    TestServer server({QString::fromLatin1(c.option), QString::fromLatin1(c.reply), QStringLiteral("--reply-times"),
                       QString::number(c.times)});
    const QStringList all = addresses(2);
    send::Pacing pacing; // 60 s, three retries
    const send::BulkRunEnd end = run(server.port(), all, pacing);

    const int tries = std::min(c.times, pacing.slowDownRetries);
    ASSERT_EQ(int(waits.size()), tries);
    QDateTime at = kT0;
    for (int i = 0; i < tries; ++i) {
        at = at.addSecs(60 << i);
        EXPECT_EQ(waits[std::size_t(i)].first, at);
        EXPECT_TRUE(waits[std::size_t(i)].second.startsWith(QStringLiteral("the server asked to slow down (") +
                                                            QString::fromLatin1(c.reply).left(3)))
            << waits[std::size_t(i)].second.toStdString();
    }
    const auto rows = log(all[0]);
    const int failedRows = c.delivered ? c.times : tries + 1;
    ASSERT_EQ(int(rows.size()), failedRows + (c.delivered ? 1 : 0));
    for (int i = 0; i < failedRows; ++i) {
        EXPECT_EQ(rows[std::size_t(i)].outcome, QLatin1String(store::SendLogOutcome::Failed));
        EXPECT_EQ(rows[std::size_t(i)].code, QString::fromLatin1(c.reply).left(3).toInt());
    }
    EXPECT_EQ(end.finished, c.delivered) << end.reason.toStdString();
    if (c.delivered) {
        EXPECT_EQ(rows.back().outcome, QLatin1String(store::SendLogOutcome::Sent));
        EXPECT_EQ(status(all[0]), QStringLiteral("SEND"));
        EXPECT_EQ(status(all[1]), QStringLiteral("SEND"));
    } else {
        EXPECT_TRUE(end.reason.startsWith(QStringLiteral("Sending stopped"))) << end.reason.toStdString();
        EXPECT_EQ(status(all[0]), QString());
        EXPECT_EQ(status(all[1]), QString());
        EXPECT_EQ(end.leftPending, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SlowDown,
    ::testing::Values(SlowDownCase{"mail_421_twice", "--mail-reply", "421 4.7.0 Slow down", 2, true},
                      SlowDownCase{"data_451_once", "--data-reply", "451 4.3.0 Try again later", 1, true},
                      SlowDownCase{"mail_451_always", "--mail-reply", "451 4.7.1 Try again later", 99, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// One row per attempt with its outcome, the server's code, the Message-ID of
// the message the server received, and the run's id; the run's summary last.
TEST_F(PacedRun, LogsEveryAttemptWithTheMessageIdTheServerGot)
{
    const QString refused = QStringLiteral("a2@example.net"), grey = QStringLiteral("a3@example.net");
    TestServer server({QStringLiteral("--rcpt-reply"), refused + QStringLiteral("=550 5.1.1 No such user"),
                       QStringLiteral("--rcpt-reply"), grey + QStringLiteral("=450 4.2.0 Greylisted")});
    const QStringList all = addresses(4);
    const send::BulkRunEnd end = run(server.port(), all, {});
    ASSERT_TRUE(end.finished) << end.reason.toStdString();
    EXPECT_FALSE(end.runId.isEmpty());

    struct Expected {
        const char* outcome;
        int code;
    };
    const Expected expected[] = {{store::SendLogOutcome::Sent, 250},
                                 {store::SendLogOutcome::Refused, 550},
                                 {store::SendLogOutcome::Deferred, 450},
                                 {store::SendLogOutcome::Sent, 250}};
    int received = 0;
    for (int i = 0; i < all.size(); ++i) {
        const auto rows = log(all[i]);
        ASSERT_EQ(rows.size(), 1u) << all[i].toStdString();
        const store::SendLogEntry& r = rows[0];
        EXPECT_EQ(r.outcome, QLatin1String(expected[i].outcome)) << all[i].toStdString();
        EXPECT_EQ(r.code, expected[i].code) << all[i].toStdString() << " " << r.reply.toStdString();
        EXPECT_EQ(r.runId, end.runId);
        EXPECT_EQ(r.user, QStringLiteral("Admin"));
        EXPECT_EQ(r.at, kT0);
        ASSERT_FALSE(r.messageId.isEmpty());
        if (r.outcome == QLatin1String(store::SendLogOutcome::Sent)) {
            QFile eml(server.message(++received));
            ASSERT_TRUE(eml.open(QIODevice::ReadOnly));
            const QString text = QString::fromLatin1(eml.readAll());
            const QRegularExpressionMatch id =
                QRegularExpression(QStringLiteral("(?mi)^Message-Id: <([^>]+)>")).match(text);
            ASSERT_TRUE(id.hasMatch());
            EXPECT_EQ(r.messageId, id.captured(1));
            EXPECT_TRUE(text.contains(QStringLiteral("To: ") + all[i]));
            const auto byId = store::sendLogByMessageId(db.db(), r.messageId).valueOr(std::nullopt);
            ASSERT_TRUE(byId);
            EXPECT_EQ(byId->address, all[i]);
        }
    }
    EXPECT_EQ(received, 2);
    const QString summary =
        db.value(QStringLiteral("SELECT reply FROM SendLog WHERE outcome = 'run' AND runId = ?"), {end.runId});
    EXPECT_EQ(summary, QStringLiteral("Run finished: 2 sent, 1 refused, 1 deferred, 1 left pending."));
    EXPECT_EQ(store::lastRunId(db.db()).valueOr({}), end.runId);
}

} // namespace
} // namespace sollerin::test
