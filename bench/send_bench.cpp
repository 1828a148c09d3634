// Bulk run of the main window (offscreen) over a contact database of
// `rows` rows of which `pending` are pending, to an SMTP server on loopback.
// Prints "pending seconds messages peak_mb" on one line. With "dkim" every
// message is signed with an RSA key of 2048 bits kept for the sender's domain;
// with "merge" the subject and the body name three merge fields, filled for
// each recipient.
//
//   send_bench FOLDER PORT PENDING [ROWS [dkim] [merge]]

#include "BenchData.h"

#include "app/MainWindow.h"
#include "mail/DkimSigner.h"
#include "send/SendController.h"
#include "store/DeliverySettings.h"
#include "store/PasswordHash.h"
#include "store/Schema.h"
#include "support/Controls.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace sollerin;

namespace {

// Answers every box with its first button and reports what it said.
class BenchDialogs final : public widgets::Dialogs {
public:
    Answer message(QWidget*, const QString& text, const QString&, Icon, Buttons buttons) override
    {
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
        return buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel ? Answer::Yes : Answer::Ok;
    }
    std::optional<QString> input(QWidget*, const QString&, const QString&, const QString&, Echo) override
    {
        return std::nullopt;
    }
    QString openFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString saveFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    std::optional<QColor> color(QWidget*, const QColor&) override { return std::nullopt; }
    void beep() override { }
    void openWithDesktop(QWidget*, const QString&, std::function<void(const QString&)> failed) override
    {
        failed(QString());
    }
};

// The contacts of a run, made once per size and copied for every run.
QString templateDatabase(const QString& folder, int pending, int rows)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("send-template-%1-%2.mdb").arg(pending).arg(rows));
    if (QFileInfo::exists(path))
        return path;
    const QString building = path + QStringLiteral(".part");
    QFile::remove(building);
    auto db = db::SqlCipherDb::open(building, bench::kBenchKey, db::SqlCipherDb::OpenMode::CreateIfMissing);
    if (!db)
        qFatal("cannot create %s", qPrintable(building));
    bench::must(store::initialiseNewDatabase(**db, store::hashPassword(QStringLiteral("admin"))));
    bench::must((*db)->exec(
        QStringLiteral("UPDATE user SET mailserver = '127.0.0.1', fromemail = "
                       "'Bench Sender <sender@example.org>', mtxtsendlimit = '' WHERE username = 'Admin'")));
    bench::must((*db)->exec(QStringLiteral("INSERT INTO user (username, pw, port) VALUES ('ravi', '', '25')")));
    const QDate today = QDate::currentDate();
    bench::must((*db)->begin());
    // The pending rows are spread through the table; the others were sent on earlier days or set aside.
    const int step = std::max(rows / std::max(pending, 1), 1);
    int made = 0;
    for (int i = 0; i < rows; ++i) {
        const bool isPending = made < pending && i % step == 0;
        made += isPending ? 1 : 0;
        store::Params values{QStringLiteral("person%1@domain%2.example").arg(i).arg(i % 997),
                             i % 3 ? QStringLiteral("Retail") : QStringLiteral("Press"),
                             i % 4 ? QStringLiteral("Admin") : QStringLiteral("ravi"),
                             today.addDays(-(i % 400)),
                             isPending ? QString() : QStringLiteral("SEND"),
                             std::monostate{},
                             isPending || i % 10 ? QStringLiteral("N") : QStringLiteral("Y")};
        if (!isPending)
            values[5] = today.addDays(-1 - i % 30);
        bench::must((*db)->exec(
            QStringLiteral("INSERT INTO EntryMaster (EmailID, Category, User, mdate, country, city, status, "
                           "sdate, RemoveItem) VALUES (?, ?, ?, ?, 'India', 'Pune', ?, ?, ?)"),
            values));
    }
    bench::must(store::recountTotals(**db));
    bench::must((*db)->commit());
    // One file, without its log, so that copies of it are whole.
    bench::must((*db)->exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
    (*db)->close();
    QFile::remove(building + QStringLiteral("-wal"));
    QFile::remove(building + QStringLiteral("-shm"));
    if (!QFile::rename(building, path))
        qFatal("cannot keep %s", qPrintable(path));
    return path;
}

QString makeDatabase(const QString& folder, int port, int pending, int rows, bool dkim, int connections)
{
    const QString source = templateDatabase(folder, pending, rows);
    const QString path = QDir(folder).filePath(QStringLiteral("send-%1.mdb").arg(pending));
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    if (!QFile::copy(source, path))
        qFatal("cannot copy %s", qPrintable(source));
    auto db = db::SqlCipherDb::open(path, bench::kBenchKey);
    if (!db)
        qFatal("cannot open %s", qPrintable(path));
    bench::must(
        (*db)->exec(QStringLiteral("UPDATE user SET port = ? WHERE username = 'Admin'"), {QString::number(port)}));
    if (dkim) {
        Result<mail::DkimKey> key = mail::DkimKey::generate(mail::DkimAlgorithm::Rsa);
        if (!key)
            qFatal("cannot make a DKIM key: %s", qPrintable(key.error().message));
        bench::must(store::saveDkimKey(
            **db, {QStringLiteral("example.org"), QStringLiteral("bench"), QStringLiteral("rsa"), key->privatePem()}));
    }
    bench::must(store::setProfileConnections(**db, QStringLiteral("Admin"), connections));
    (*db)->close();
    return path;
}

QString body5k()
{
    QString html;
    for (int i = 0; html.size() < 5000; ++i)
        html +=
            QStringLiteral("<p>Paragraph %1 of the <b>newsletter</b>: news, offers and a few words more.</p>").arg(i);
    return html;
}

} // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): an exception ends the benchmark, as it should
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        qFatal("usage: send_bench FOLDER PORT PENDING [ROWS [dkim] [merge] [conns=N]]");
    const QString& folder = args[1];
    const int port = args[2].toInt();
    const int pending = args[3].toInt();
    const int rows = args.size() > 4 ? args[4].toInt() : 100000;
    bool dkim = false;
    bool merge = false;
    int connections = 1; // connections the run opens at once
    for (const QString& option : args.mid(5)) {
        dkim = dkim || option == QLatin1String("dkim");
        merge = merge || option == QLatin1String("merge");
        if (option.startsWith(QLatin1String("conns=")))
            connections = option.mid(6).toInt();
    }
    const QString path = makeDatabase(folder, port, pending, rows, dkim, connections);

    auto db = db::SqlCipherDb::open(path, bench::kBenchKey);
    if (!db)
        qFatal("cannot open %s", qPrintable(path));
    BenchDialogs dialogs;
    core::SystemClock clock;
    context::Settings settings;
    settings.databaseFolder = folder;
    settings.databasePassword = bench::kBenchKey;
    settings.dataFolder = folder;
    context::AppContext ctx{**db, dialogs, clock, settings};
    app::MainWindow window(ctx);
    window.load(QStringLiteral("Admin"));
    window.show();
    // The window is drawn once before the run, as it is before anyone can click in it.
    if (!QTest::qWaitForWindowExposed(&window))
        qFatal("the window was not shown");
    QTest::qWait(100);
    test::child<QLineEdit>(window, "txtFromName")->setText(QStringLiteral("Bench Sender"));
    test::child<QLineEdit>(window, "txtSubject")
        ->setText(merge ? QStringLiteral("Monthly news for {{first_name|you}} in {{city}}, {{country}}")
                        : QStringLiteral("Monthly news"));
    test::child<widgets::HtmlEditor>(window, "htmlEditor")
        ->setHtml(merge ? QStringLiteral("<p>Dear {{first_name|reader}} of {{city}}, {{country}}:</p>") + body5k()
                        : body5k());
    if (test::child<widgets::GridView>(window, "fg")->rows() - 1 != pending)
        qFatal("inbox holds %d rows, expected %d", test::child<widgets::GridView>(window, "fg")->rows() - 1, pending);

    // The window's thread is blocked for the longest gap between the ticks of
    // a timer that asks to run every few milliseconds.
    constexpr int kTickMs = 5;
    QTimer ticks;
    ticks.setInterval(kTickMs);
    qint64 lastTick = 0, maxGapNs = 0;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = bench::nowNs();
        maxGapNs = std::max(maxGapNs, now - lastTick);
        lastTick = now;
    });
    // Quitting the application would close the window (and its database) first.
    QEventLoop untilIdle;
    QObject::connect(&window.sender(), &send::SendController::idle, &untilIdle, &QEventLoop::quit);
    // Each thread's CPU time before the run, so that the run's own share can be told apart.
    if (qEnvironmentVariableIsSet("SOLLERIN_BENCH_THREADS"))
        std::fprintf(stderr, "before run:\n%s", qPrintable(bench::threadCpuTimes()));
    const qint64 start = bench::nowNs();
    lastTick = start;
    ticks.start();
    test::child<QToolButton>(window, "CommandButton1")->click();
    untilIdle.exec();
    ticks.stop();
    // The run's last work (the lists reloaded) ends the wait without another tick.
    maxGapNs = std::max(maxGapNs, bench::nowNs() - lastTick);
    const double seconds = bench::secondsSince(start);
    if (qEnvironmentVariableIsSet("SOLLERIN_BENCH_THREADS"))
        std::fprintf(stderr, "after run:\n%s", qPrintable(bench::threadCpuTimes()));
    const Result<QString> counted = (*db)->getValue(
        QStringLiteral("SELECT COUNT(*) FROM EntryMaster WHERE status = 'SEND' AND client = 'Bench Sender'"));
    if (!counted)
        qFatal("cannot count the sends: %s", qPrintable(counted.error().message));
    const qint64 sent = counted->toLongLong();
    std::printf("%d %.6f %lld %.1f %.1f\n", pending, seconds, static_cast<long long>(sent), bench::peakRssMb(),
                double(std::max<qint64>(0, maxGapNs - kTickMs * 1000000LL)) / 1e6);
    window.close();
    return sent == pending ? 0 : 1;
}
