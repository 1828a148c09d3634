// What the run keeps on disk when the server or the disk lets it down: a
// lost reply after the whole message, an outcome that cannot be written.
// The run is driven without a window, against a loopback server.

#include "mail/SmtpClient.h"
#include "mail/SmtpTestSupport.h"
#include "send/BulkRun.h"
#include "store/Schema.h"
#include "send/SendTestSupport.h"
#include "support/TestEnv.h"

#include <QFile>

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
        send::BulkRun bulk(target, clock, smtp, preparer);
        QSignalSpy ended(&bulk, &send::BulkRun::ended);
        if (onStarted)
            QObject::connect(
                &bulk, &send::BulkRun::messageStarted, &bulk,
                [&](const QString& address, int) { onStarted(address); }, Qt::DirectConnection);
        bulk.start(loopbackPlan(port, addresses));
        if (ended.isEmpty() && !ended.wait(60000))
            ADD_FAILURE() << "the run did not end";
        return ended.isEmpty() ? send::BulkRunEnd{} : ended.first().at(0).value<send::BulkRunEnd>();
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
    EXPECT_EQ(send::uncertainAddresses(db.db()).valueOr({}), QStringList{all[1]});

    // The next run leaves the marked address alone.
    const send::BulkRunEnd second = run(server.port(), {all[1], all[2]});
    EXPECT_TRUE(second.finished);
    EXPECT_EQ(received(server), all);
    EXPECT_EQ(status(all[1]), QString());

    // The operator's word: counted as sent, on the day it went.
    must(send::recordUncertainAsSent(db.db(), QStringLiteral("Sender")));
    EXPECT_EQ(status(all[1]), QStringLiteral("SEND"));
    EXPECT_TRUE(send::uncertainAddresses(db.db()).valueOr({QStringLiteral("?")}).isEmpty());
}

TEST_F(DeliveryState, SendAgainClearsTheMark)
{
    TestServer server({QStringLiteral("--drop-after-data"), QStringLiteral("1")});
    db.addContact(QStringLiteral("a@example.net"), QStringLiteral("Admin"));
    (void)run(server.port(), {QStringLiteral("a@example.net")});
    must(send::forgetUncertain(db.db()));
    EXPECT_TRUE(run(server.port(), {QStringLiteral("a@example.net")}).finished);
    EXPECT_EQ(server.count(QStringLiteral("data")), 2);
    EXPECT_EQ(status(QStringLiteral("a@example.net")), QStringLiteral("SEND"));
}

// The disk fills while the first message is on its way: its outcome cannot be
// made durable, so the message after it is held back before its end, and the
// first address is the only one the server has without its outcome.
TEST_F(DeliveryState, AFailedWriteHoldsBackTheNextMessage)
{
    SmallDisk disk("4m");
    if (!disk.mounted())
        GTEST_SKIP() << SmallDisk::kNotPermitted;
    auto small = db::SqlCipherDb::open(disk.filePath(QStringLiteral("Brimtack.mdb")), TestDb::key(),
                                       db::SqlCipherDb::OpenMode::CreateIfMissing);
    ASSERT_TRUE(small);
    must(store::initialiseNewDatabase(**small, QString()));
    const QStringList all{QStringLiteral("a@example.net"), QStringLiteral("b@example.net"),
                          QStringLiteral("c@example.net"), QStringLiteral("d@example.net")};
    for (const QString& a : all)
        must((*small)->exec(QStringLiteral("INSERT INTO EntryMaster (EmailID, User, RemoveItem) VALUES (?, 'Admin', 'N')"),
                            {a}));
    TestServer server;
    const send::BulkRunEnd end = run(**small, server.port(), all, [&](const QString& address) {
        if (address == all[0])
            disk.fill();
    });
    EXPECT_FALSE(end.finished);
    EXPECT_EQ(end.reason, send::BulkRun::stillPendingText(all[0]));
    EXPECT_EQ(received(server), QStringList({all[0]}));
    QFile::remove(disk.filePath(QStringLiteral("filler")));
    for (const QString& a : all)
        EXPECT_EQ((*small)->getValue(QStringLiteral("SELECT COALESCE(status, '') FROM EntryMaster WHERE EmailID = ?"),
                                     {a}).valueOr(QStringLiteral("?")),
                  QString())
            << a.toStdString();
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
