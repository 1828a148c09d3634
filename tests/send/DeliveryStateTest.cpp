// What the run keeps on disk when the server or the disk lets it down: a
// lost reply after the whole message, an outcome that cannot be written.
// The run is driven without a window, against a loopback server.

#include "mail/SmtpClient.h"
#include "mail/SmtpTestSupport.h"
#include "send/BulkRun.h"
#include "store/DeliverySettings.h"
#include "store/OutcomeLog.h"
#include "store/Schema.h"
#include "send/SendTestSupport.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QRegularExpression>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace sollerin::test {
namespace {

using sollerin::testing::TestServer;

class DeliveryState : public ::testing::Test {
protected:
    TestDb db;
    FixedClock clock;
    mail::SmtpClient smtp;
    send::MessagePreparer preparer{db.folder(), {}, db.folder()};

    send::BulkRunEnd run(int port, const QStringList& addresses) { return run(db.db(), port, addresses); }
    // `onStarted` runs as each message sets out, before its reply.
    send::BulkRunEnd run(store::Db& target, int port, const QStringList& addresses,
                         const std::function<void(const QString&)>& onStarted = {})
    {
        return run(target, loopbackPlan(port, addresses), onStarted);
    }
    send::BulkRunEnd run(store::Db& target, send::BulkRunPlan plan,
                         const std::function<void(const QString&)>& onStarted = {})
    {
        send::BulkRun bulk(target, clock, smtp, preparer);
        if (onStarted)
            QObject::connect(
                &bulk, &send::BulkRun::messageStarted, &bulk, [&](const QString& address, int) { onStarted(address); },
                Qt::DirectConnection);
        return runToEnd(bulk, std::move(plan));
    }
    QString status(const QString& address)
    {
        return db.value(QStringLiteral("SELECT COALESCE(status, '') FROM EntryMaster WHERE EmailID = ?"), {address});
    }
    static QStringList received(const TestServer& server)
    {
        QStringList to;
        for (int i = 1; i <= server.count(QStringLiteral("data")); ++i)
            to << server.envelope(i).value(QStringLiteral("to")).toArray().first().toString();
        return to;
    }
};

TEST_F(DeliveryState, ALostReplyLeavesTheAddressPendingMarkedAndStopsTheRun)
{
    TestServer server({QStringLiteral("--drop-after-data"), QStringLiteral("2")});
    const QStringList all{QStringLiteral("a@example.net"), QStringLiteral("b@example.net"),
                          QStringLiteral("c@example.net")};
    for (const QString& a : all)
        db.addContact(a, QStringLiteral("Admin"));

    const send::BulkRunEnd first = run(server.port(), all);
    EXPECT_FALSE(first.finished);
    EXPECT_TRUE(first.reason.contains(QStringLiteral("b@example.net may have received the message")))
        << first.reason.toStdString();
    EXPECT_EQ(received(server), QStringList({all[0], all[1]}));
    EXPECT_EQ(status(all[0]), QStringLiteral("SEND"));
    EXPECT_EQ(status(all[1]), QString()) << "an address that may not have its message is not counted as sent";
    EXPECT_EQ(store::uncertainAddresses(db.db()).valueOr({}), QStringList{all[1]});

    // The next run leaves the marked address alone.
    const send::BulkRunEnd second = run(server.port(), {all[1], all[2]});
    EXPECT_TRUE(second.finished);
    EXPECT_EQ(received(server), all);
    EXPECT_EQ(status(all[1]), QString());

    // The operator's word: counted as sent, on the day it went.
    must(store::recordUncertainAsSent(db.db(), QStringLiteral("Sender")));
    EXPECT_EQ(status(all[1]), QStringLiteral("SEND"));
    EXPECT_TRUE(store::uncertainAddresses(db.db()).valueOr({QStringLiteral("?")}).isEmpty());
}

TEST_F(DeliveryState, SendAgainClearsTheMark)
{
    TestServer server({QStringLiteral("--drop-after-data"), QStringLiteral("1")});
    db.addContact(QStringLiteral("a@example.net"), QStringLiteral("Admin"));
    (void)run(server.port(), {QStringLiteral("a@example.net")});
    must(store::forgetUncertain(db.db()));
    EXPECT_TRUE(run(server.port(), {QStringLiteral("a@example.net")}).finished);
    EXPECT_EQ(server.count(QStringLiteral("data")), 2);
    EXPECT_EQ(status(QStringLiteral("a@example.net")), QStringLiteral("SEND"));
}

// The disk of the database fills as a message sets out, before its end goes.
// Where the run cannot note that the end goes, the end is held back and the
// run stops; what was noted and sent is taken in at the next start. After it,
// every address the server has is sent or waits as possibly sent, never plain
// pending, and every address it lacks is plain pending.
TEST_F(DeliveryState, AFullDiskNeverLeavesASentAddressPlainPending)
{
    struct Case {
        const char* name;
        int fillAt; // the message whose start fills the disk, from 0; -1: before the run
    };
    const Case cases[] = {
        {"before anything is noted", -1},
        {"once the log has room laid out", 2},
    };
    const QStringList all{QStringLiteral("a@example.net"), QStringLiteral("b@example.net"),
                          QStringLiteral("c@example.net"), QStringLiteral("d@example.net")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallDisk disk("4m");
        if (!disk.mounted())
            GTEST_SKIP() << SmallDisk::kNotPermitted;
        const QString path = disk.filePath(QStringLiteral("Brimtack.mdb"));
        auto small = db::SqlCipherDb::open(path, TestDb::key(), db::SqlCipherDb::OpenMode::CreateIfMissing);
        ASSERT_TRUE(small);
        must(store::initialiseNewDatabase(**small, QString()));
        for (const QString& a : all)
            must((*small)->exec(
                QStringLiteral("INSERT INTO EntryMaster (EmailID, User, RemoveItem) VALUES (?, 'Admin', 'N')"), {a}));
        ASSERT_TRUE(store::OutcomeLog::open(**small, path)); // its key, as an earlier run left it
        TestServer server;
        if (c.fillAt < 0)
            disk.fill();
        const send::BulkRunEnd end = run(**small, server.port(), all, [&](const QString& address) {
            if (c.fillAt >= 0 && address == all[c.fillAt])
                disk.fill();
        });
        const QStringList got = received(server);
        if (c.fillAt < 0) {
            EXPECT_TRUE(got.isEmpty()) << "the server took a message whose sending could not be noted";
            EXPECT_FALSE(end.finished);
            EXPECT_TRUE(end.reason.contains(QStringLiteral("was held back")) &&
                        end.reason.contains(QStringLiteral("No space left on device")))
                << end.reason.toStdString();
        } else {
            EXPECT_GE(got.size(), c.fillAt + 1);
        }
        // The operator makes room; the next start takes in what the log holds.
        QFile::remove(disk.filePath(QStringLiteral("filler")));
        ASSERT_TRUE(store::completeLoggedOutcomes(**small, path));
        const QStringList uncertain = store::uncertainAddresses(**small).valueOr({QStringLiteral("?")});
        for (const QString& a : all) {
            const QString status =
                (*small)
                    ->getValue(QStringLiteral("SELECT COALESCE(status, '') FROM EntryMaster WHERE EmailID = ?"), {a})
                    .valueOr(QStringLiteral("?"));
            if (got.contains(a))
                EXPECT_TRUE(status == QLatin1String("SEND") || uncertain.contains(a)) << a.toStdString();
            else
                EXPECT_TRUE(status.isEmpty() && !uncertain.contains(a)) << a.toStdString();
        }
    }
}

// A refusal of the greeting, of the sender or of the login is no fault of
// the recipients, also when the server holds it back until RCPT: the run
// stops at the first address and every address stays pending. Unless the
// profile names a name of its own, the greeting gives a full domain name or the address
// literal of this end, which such a server takes.
TEST_F(DeliveryState, ARefusedGreetingOrSenderMarksNobody)
{
    struct Case {
        const char* name;
        QStringList server;
        QString ehloName;
        bool refused;
    };
    const Case cases[] = {
        {"the default name, checked at RCPT", {QStringLiteral("--helo-check"), QStringLiteral("rcpt")}, {}, false},
        {"a bare name, refused at RCPT",
         {QStringLiteral("--helo-check"), QStringLiteral("rcpt")},
         QStringLiteral("vm"),
         true},
        {"a bare name, refused at EHLO",
         {QStringLiteral("--helo-check"), QStringLiteral("ehlo")},
         QStringLiteral("vm"),
         true},
        {"the sender refused at MAIL",
         {QStringLiteral("--mail-reply"), QStringLiteral("553 5.1.8 Sender refused")},
         {},
         true},
        {"the login refused", {QStringLiteral("--user"), QStringLiteral("someone:else")}, {}, true},
    };
    const QStringList all{QStringLiteral("a@example.net"), QStringLiteral("b@example.net"),
                          QStringLiteral("c@example.net")};
    for (const QString& a : all)
        db.addContact(a, QStringLiteral("Admin"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        must(db.db().exec(QStringLiteral("UPDATE EntryMaster SET status = NULL, RemoveItem = 'N', sdate = NULL")));
        TestServer server(c.server);
        send::BulkRunPlan plan = loopbackPlan(server.port(), all);
        must(store::setProfileEhloName(db.db(), QStringLiteral("Admin"), c.ehloName)); // the profile's setting
        if (c.server.first() == QLatin1String("--user")) {
            plan.message.auth = true;
            plan.message.username = QStringLiteral("sender");
            plan.message.password = QStringLiteral("wrong");
        }
        const send::BulkRunEnd end = run(db.db(), plan);
        const QStringList greetings = server.events().filter(QRegularExpression(QStringLiteral("^helo ")));
        ASSERT_FALSE(greetings.isEmpty());
        if (c.ehloName.isEmpty()) {
            const QString name = greetings.first().section(QLatin1Char(' '), 2);
            EXPECT_TRUE(name.contains(QLatin1Char('.')) && name != QLatin1String("localhost")) << name.toStdString();
        }
        EXPECT_EQ(end.finished, !c.refused) << end.reason.toStdString();
        EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM EntryMaster WHERE RemoveItem = 'F'")),
                  QStringLiteral("0"));
        EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM EntryMaster WHERE status = 'SEND'")),
                  c.refused ? QStringLiteral("0") : QString::number(all.size()));
        if (c.refused) {
            EXPECT_TRUE(received(server).isEmpty());
            EXPECT_EQ(end.refused, 0);
        }
    }
}

// Stored text that is no single address is the recipient's fault: it is
// refused for good with the reason, nothing is sent to any part of it, and
// the run goes on, however many there are in a row.
TEST_F(DeliveryState, TextThatIsNoAddressIsRefusedAndTheRunGoesOn)
{
    TestServer server;
    QStringList all{QStringLiteral("a,b@x.example"),    QStringLiteral("c;d@x.example"),
                    QStringLiteral("g(h@x.example"),    QStringLiteral("l\"m@x.example"),
                    QStringLiteral("e<f@x.example"),    QStringLiteral("n") + QChar(0) + QStringLiteral("o@x.example"),
                    QStringLiteral("sp ace@x.example"), QStringLiteral("p@"),
                    QStringLiteral("@q.example"),       QStringLiteral("r@s"),
                    QStringLiteral("t@-u.example"),     QStringLiteral("v..w@x.example")};
    // Line and paragraph separators, and the other control characters beyond ASCII.
    all << QStringLiteral("x") + QChar(QChar::LineSeparator) + QStringLiteral("y@x.example")
        << QStringLiteral("z") + QChar(0x85) + QStringLiteral("a@x.example");
    for (const QString& a : all)
        db.addContact(a, QStringLiteral("Admin"));
    db.addContact(QStringLiteral("good@example.net"), QStringLiteral("Admin"));
    all << QStringLiteral("good@example.net");

    const send::BulkRunEnd end = run(server.port(), all);
    EXPECT_TRUE(end.finished) << end.reason.toStdString();
    EXPECT_EQ(end.refused, int(all.size()) - 1);
    EXPECT_EQ(received(server), QStringList{QStringLiteral("good@example.net")});
    for (qsizetype i = 0; i + 1 < all.size(); ++i)
        EXPECT_EQ(
            db.value(QStringLiteral("SELECT RemoveItem || '/' || status FROM EntryMaster WHERE EmailID = ?"), {all[i]}),
            QStringLiteral("F/SEND"))
            << i;
}

} // namespace
} // namespace sollerin::test
