// Bounce messages read from a Dovecot maildir on loopback over IMAPS, parsed
// and applied to the database, per second.
//   bounce_bench OUTPUT_FOLDER [--messages N]   (default 10,000)

#include "BenchData.h"

#include "bounces/BounceMessages.h"
#include "bounces/BounceRead.h"
#include "mail/ImapTestServer.h"
#include "store/PasswordHash.h"
#include "store/Schema.h"
#include "store/SendLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <cstdio>

using namespace sollerin;

namespace {

// Hands readBounces the machine's real local time through the clock interface it takes.
class BenchClock final : public core::Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

} // namespace

// Sets up the database and the maildir first, then times one readBounces call. A missing folder
// argument returns 2, while a failed step ends the process through qFatal or must, so a rate is
// printed only after a complete run.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bounce_bench OUTPUT_FOLDER [--messages N]\n");
        return 2;
    }
    int messages = 10000;
    // Index 0 is the program name, hence at > 0; a trailing --messages without a value keeps the
    // default.
    if (const qsizetype at = args.indexOf(QStringLiteral("--messages")); at > 0 && at + 1 < args.size())
        messages = args.at(at + 1).toInt();

    const QString folder = QDir(args.at(1)).filePath(QStringLiteral("bounce-bench"));
    // An earlier run's database must go, or its rows would mix with the ones inserted below. Only
    // the bounce-bench subfolder is emptied, not the rest of the output folder.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    auto db = db::SqlCipherDb::open(folder + QStringLiteral("/Brimtack.mdb"), bench::kBenchKey,
                                    db::SqlCipherDb::OpenMode::CreateIfMissing);
    if (!db)
        qFatal("%s", qPrintable(db.error().message));
    bench::must(store::initialiseNewDatabase(**db, store::hashPassword(QStringLiteral("bench"))));

    testing::ImapTestServer server(QStringLiteral(SOLLERIN_TEST_DIR "/mail/make_certs.sh"));
    if (!server.running())
        qFatal("%s", qPrintable(server.whyNot()));

    // One sent message per address, and one report about each, in the forms read.
    bench::must((*db)->begin());
    // All rows go into the one transaction opened above, which spares a commit per row.
    for (int i = 0; i < messages; ++i) {
        const QString address = QStringLiteral("r%1@example.test").arg(i);
        // The same id and address go into the send log and into the report, which ties each report
        // to its sent message.
        const QString id = QStringLiteral("b%1@ours.test").arg(i);
        bench::must((*db)->exec(QStringLiteral("INSERT INTO EntryMaster (EmailID, User, Category, status, RemoveItem)"
                                               " VALUES (?, 'bench', 'General', 'SEND', 'N')"),
                                {address}));
        store::SendLogEntry sent;
        sent.at = QDateTime(QDate(2026, 12, 15), QTime(9, 0), QTimeZone::utc());
        sent.user = QStringLiteral("bench");
        sent.address = address;
        sent.outcome = QLatin1String(store::SendLogOutcome::Sent);
        sent.messageId = id;
        bench::must(store::appendSendLog(**db, sent));
        QByteArray text;
        switch (i % 5) {
        case 0:
            text = testing::deliveryReport(id, address, QStringLiteral("failed"), QStringLiteral("5.1.1"),
                                           QStringLiteral("550 5.1.1 User unknown"));
            break;
        case 1:
            text = testing::eximFailure(id, address);
            break;
        case 2:
            text = testing::qmailFailure(id, address);
            break;
        case 3:
            text = testing::eximDelay(id, address);
            break;
        default:
            text = testing::feedbackReport(id, address);
            break;
        }
        // The number in the name keeps each file distinct within the maildir's new folder.
        QFile file(server.maildir() + QStringLiteral("/new/%1.bench").arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            qFatal("cannot write the maildir");
    }
    // The contacts were added by plain INSERT, so the totals are recounted once, inside the same
    // transaction.
    bench::must(store::recountTotals(**db));
    bench::must((*db)->commit());
    // An ordinary mail among the reports, which makes the expected count messages + 1.
    server.deliver(QStringLiteral("last.bench"),
                   testing::personalMail(QStringLiteral("a@example.test"), QStringLiteral("b@ours.test"),
                                         QStringLiteral("hello"), QStringLiteral("hi")));

    bounces::BounceReadPlan plan;
    plan.mailbox.user = QStringLiteral("bench");
    plan.mailbox.host = QStringLiteral("127.0.0.1");
    // Port, login and CA file come from the running test server, so the plan is good only while
    // that server lives.
    plan.mailbox.port = server.imapsPort();
    plan.mailbox.login = testing::ImapTestServer::user();
    plan.mailbox.password = testing::ImapTestServer::password();
    plan.caFile = server.caFile();
    BenchClock clock;
    // Set-up is finished and committed by now, so its cost stays out of the measured time.
    const qint64 start = bench::nowNs();
    const bounces::BounceSummary summary = bounces::readBounces(**db, clock, plan);
    const double seconds = bench::secondsSince(start);
    // A run that stopped early would give a misleading rate: with the default count, anything but
    // 10,001 read messages ends the benchmark.
    if (!summary.error.isEmpty() || summary.read != messages + 1)
        qFatal("%s (%d read)", qPrintable(summary.text()), summary.read);
    std::fprintf(stderr, "%s\n", qPrintable(summary.text()));
    // The ordinary mail counts too: 10,001 messages in 4 seconds print 2500. The summary goes to
    // stderr, leaving stdout to this line.
    std::printf("bounce_parse_per_second %.0f\n", double(summary.read) / seconds);
    return 0;
}
