// Power cuts during a bulk run of `sollerin send`: the program runs with the
// fsync-copy harness preloaded and is killed (SIGKILL) after a random number
// of messages reached a loopback server; only the files as last fsynced are
// kept, as a power cut would leave them. Each trial counts the addresses the
// server received that the kept database still holds as pending, and of
// those the ones not held for the operator's word, which a resume would
// mail again.
//
//   power_cut_bench FOLDER [--trials T] [--addresses N] [--require-max M] [--connections C]
//
// Prints `power_cut_unrecorded_max` (the worst trial) and
// `power_cut_silent_resends` (over all trials); with C connections at once
// (C > 1), `power_cut_connsC_unrecorded_max` and
// `power_cut_connsC_silent_resends`, and no import. Then one import of
// `sollerin import`, cut the moment it reports what it saved, prints
// `power_cut_import_lost_rows` (rows reported saved that the cut took). With
// --require-max it exits non-zero when a trial left more than M unrecorded,
// when an address would be mailed again without a word, when a kept database is damaged, or when the import lost a row.

#include "BenchData.h"

#include "db/DatabaseStart.h"
#include "store/DeliverySettings.h"
#include "store/PasswordHash.h"
#include "store/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>

using namespace sollerin;

namespace {

const QString kKey = QStringLiteral("power-cut-key");

struct Server {
    QProcess process;
    QString out;
    int port = 0;
};

void startServer(Server& server, const QString& out)
{
    server.out = out;
    QDir().mkpath(out);
    server.process.start(QStringLiteral(SOLLERIN_SYSTEM_PYTHON),
                         {QStringLiteral(SOLLERIN_SMTP_SERVER_SCRIPT), QStringLiteral("--out"), out});
    while (server.process.state() != QProcess::NotRunning && !server.process.canReadLine())
        server.process.waitForReadyRead(10000);
    server.port = server.process.readLine().trimmed().toInt();
    if (server.port <= 0)
        qFatal("the test server did not start: %s", server.process.readAllStandardError().constData());
}

int received(const Server& server)
{
    QFile log(QDir(server.out).filePath(QStringLiteral("events.log")));
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    int n = 0;
    for (const QByteArray& line : log.readAll().split('\n'))
        n += line.startsWith("data ") ? 1 : 0;
    return n;
}

QStringList receivedAddresses(const Server& server)
{
    QStringList to;
    for (int i = 1;; ++i) {
        QFile f(QDir(server.out).filePath(QStringLiteral("%1.json").arg(i, 3, 10, QLatin1Char('0'))));
        if (!f.open(QIODevice::ReadOnly))
            break;
        const QJsonObject envelope = QJsonDocument::fromJson(f.readAll()).object();
        for (const QJsonValue& v : envelope.value(QStringLiteral("to")).toArray())
            to << v.toString();
    }
    return to;
}

void makeDatabase(const QString& path, int port, int addresses, int connections)
{
    auto db = db::SqlCipherDb::open(path, kKey, db::SqlCipherDb::OpenMode::CreateIfMissing);
    if (!db)
        qFatal("cannot create %s", qPrintable(path));
    bench::must(store::initialiseNewDatabase(**db, store::hashPassword(QStringLiteral("admin-password"))));
    bench::must((*db)->exec(QStringLiteral("UPDATE user SET mailserver = '127.0.0.1', port = ?, "
                                           "fromemail = 'sender@example.org' WHERE username = 'Admin'"),
                            {QString::number(port)}));
    bench::must((*db)->exec(QStringLiteral("INSERT INTO template (mtemplate, fromcompany, Message, fMySubject) "
                                           "VALUES ('news', 'Shop', 'Hello,\nnew prices.', 'News')")));
    bench::must((*db)->begin());
    for (int i = 0; i < addresses; ++i)
        bench::must((*db)->exec(QStringLiteral("INSERT INTO EntryMaster (EmailID, Category, User, mdate, RemoveItem) "
                                               "VALUES (?, 'Retail', 'Admin', date('now'), 'N')"),
                                {QStringLiteral("person%1@example.net").arg(i)}));
    bench::must(store::recountTotals(**db));
    if (connections > 1)
        bench::must(store::setProfileConnections(**db, QStringLiteral("Admin"), connections));
    bench::must((*db)->commit());
    bench::must((*db)->exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
    (*db)->close();
}

// A folder "live" for the program's database and "kept" for what survives
// a power cut, the database made in the first and copied to the second as
// the cut starts from it, and the settings file naming the first.
struct CutFolders {
    QString live, kept, settings;
};

CutFolders prepareFolders(const QString& folder, int port, int addresses, int connections = 1)
{
    CutFolders f{QDir(folder).filePath(QStringLiteral("live")), QDir(folder).filePath(QStringLiteral("kept")),
                 QDir(folder).filePath(QStringLiteral("settings.ini"))};
    QDir().mkpath(f.live);
    QDir().mkpath(f.kept);
    const QString dbPath = QDir(f.live).filePath(QStringLiteral("Brimtack.mdb"));
    makeDatabase(dbPath, port, addresses, connections);
    // What was on disk before the run is what the power cut starts from.
    if (!QFile::copy(dbPath, QDir(f.kept).filePath(QStringLiteral("Brimtack.mdb"))))
        qFatal("cannot copy the database");
    QFile settings(f.settings);
    if (!settings.open(QIODevice::WriteOnly))
        qFatal("cannot write the settings");
    settings.write(QStringLiteral("[database]\nfolder=%1\npassword=%2\n").arg(f.live, kKey).toUtf8());
    return f;
}

// The program with the harness preloaded: every fsync of a file in "live" copies it to "kept".
void startCut(QProcess& app, const CutFolders& f, const QStringList& args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(SOLLERIN_FSYNC_COPY_LIBRARY));
    env.insert(QStringLiteral("FSYNC_COPY_WATCH"), f.live + QLatin1Char('/'));
    env.insert(QStringLiteral("FSYNC_COPY_DIR"), f.kept);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Under the sanitizers the harness is loaded before their runtime.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0:detect_leaks=0"));
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(SOLLERIN_APP_BINARY), args + QStringList{QStringLiteral("--settings"), f.settings});
    if (!app.waitForStarted(10000))
        qFatal("cannot start the program");
}

struct Trial {
    int received = 0;
    int unrecorded = 0;
    // Received, yet plain pending: neither sent nor waiting for the operator's word. The next run sends them again.
    int silentResends = 0;
    bool intact = false;
};

Trial runTrial(const QString& folder, int addresses, int connections)
{
    Server server;
    startServer(server, QDir(folder).filePath(QStringLiteral("server")));
    const CutFolders cut = prepareFolders(folder, server.port, addresses, connections);
    const QString& kept = cut.kept;
    QProcess app;
    startCut(app, cut, {QStringLiteral("send"), QStringLiteral("--user"), QStringLiteral("Admin")});
    // The cut comes after a random number of messages, at a random moment of the next one.
    const int cutAfter = 1 + int(QRandomGenerator::global()->bounded(std::max(addresses - 2, 1)));
    while (app.state() != QProcess::NotRunning && received(server) < cutAfter)
        QThread::usleep(500);
    QThread::usleep(QRandomGenerator::global()->bounded(3000));
    app.kill();
    app.waitForFinished(10000);

    Trial trial;
    const QStringList got = receivedAddresses(server);
    trial.received = int(got.size());
    // Opened as the program opens it at its next start.
    auto db = db::openForStart(QDir(kept).filePath(QStringLiteral("Brimtack.mdb")), kKey, db::QuickCheck::Now);
    if (!db) {
        std::fprintf(stderr, "the kept database does not open: %s\n", qPrintable(db.error().message));
        return trial;
    }
    trial.intact = (*db)->getValue(QStringLiteral("PRAGMA integrity_check")).valueOr({}) == QLatin1String("ok");
    for (const QString& address : got) {
        const QString status =
            (*db)
                ->getValue(QStringLiteral("SELECT COALESCE(MAX(status), '') FROM EntryMaster WHERE EmailID = ?"),
                           {address})
                .valueOr(QStringLiteral("?"));
        if (status == QLatin1String("SEND"))
            continue;
        ++trial.unrecorded;
        const QString held =
            (*db)
                ->getValue(QStringLiteral("SELECT COUNT(*) FROM UncertainSend WHERE EmailID = ?"), {address})
                .valueOr(QStringLiteral("0"));
        if (held.toInt() == 0)
            ++trial.silentResends;
    }
    (*db)->close();
    server.process.kill();
    server.process.waitForFinished(5000);
    return trial;
}

// A power cut the moment `sollerin import` says what it saved: the rows it
// names as saved that the kept database lacks.
int importLostRows(const QString& folder, int lines)
{
    const CutFolders cut = prepareFolders(folder, 25, 0);
    const QString list = QDir(folder).filePath(QStringLiteral("list.txt"));
    {
        QFile f(list);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write the list");
        for (int i = 0; i < lines; ++i)
            f.write(QStringLiteral("reader%1@example.net\n").arg(i).toLatin1());
    }
    QProcess app;
    startCut(app, cut,
             {QStringLiteral("import"), list, QStringLiteral("--user"), QStringLiteral("Admin"),
              QStringLiteral("--category"), QStringLiteral("Retail"), QStringLiteral("--country"),
              QStringLiteral("India"), QStringLiteral("--city"), QStringLiteral("Pune")});
    // The cut comes as soon as the summary is out, before the program closes the database.
    static const QRegularExpression savedCount(QStringLiteral("(\\d+) saved"));
    int saved = -1;
    while (saved < 0 && app.state() != QProcess::NotRunning) {
        if (!app.canReadLine() && !app.waitForReadyRead(60000))
            break;
        while (app.canReadLine()) {
            const QString line = QString::fromUtf8(app.readLine());
            if (line.startsWith(QLatin1String("summary:")))
                saved = savedCount.match(line).captured(1).toInt();
        }
    }
    app.kill();
    app.waitForFinished(10000);
    if (saved < 0)
        qFatal("the import did not say what it saved");
    auto db = db::openForStart(QDir(cut.kept).filePath(QStringLiteral("Brimtack.mdb")), kKey, db::QuickCheck::Now);
    if (!db)
        qFatal("the kept database does not open: %s", qPrintable(db.error().message));
    const int keptRows = (*db)->getValue(QStringLiteral("SELECT COUNT(*) FROM EntryMaster")).valueOr({}).toInt();
    std::fprintf(stderr, "import: %d saved, %d kept through the power cut\n", saved, keptRows);
    return std::max(0, saved - keptRows);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        qFatal("usage: power_cut_bench FOLDER [--trials T] [--addresses N] [--require-max M]");
    int trials = 10, addresses = 2000, requireMax = -1, connections = 1;
    for (qsizetype i = 2; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--trials"))
            trials = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--addresses"))
            addresses = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--require-max"))
            requireMax = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--connections"))
            connections = args[i + 1].toInt();
    }
    QDir().mkpath(args[1]);
    int worst = 0, silent = 0;
    bool damaged = false;
    for (int t = 0; t < trials; ++t) {
        QTemporaryDir folder(QDir(args[1]).filePath(QStringLiteral("power-cut-XXXXXX")));
        const Trial trial = runTrial(folder.path(), addresses, connections);
        std::fprintf(stderr, "trial %d: received %d, unrecorded %d, silently resent %d, database %s\n", t + 1,
                     trial.received, trial.unrecorded, trial.silentResends, trial.intact ? "intact" : "DAMAGED");
        worst = std::max(worst, trial.unrecorded);
        silent += trial.silentResends;
        damaged = damaged || !trial.intact;
    }
    const QByteArray name =
        connections > 1 ? QByteArray("power_cut_conns") + QByteArray::number(connections) : QByteArray("power_cut");
    std::printf("%s_unrecorded_max %d\n", name.constData(), worst);
    std::printf("%s_silent_resends %d\n", name.constData(), silent);
    if (connections > 1)
        return requireMax >= 0 && (worst > requireMax || silent > 0 || damaged) ? 1 : 0;
    QTemporaryDir importFolder(QDir(args[1]).filePath(QStringLiteral("power-cut-import-XXXXXX")));
    const int lost = importLostRows(importFolder.path(), 45000);
    std::printf("power_cut_import_lost_rows %d\n", lost);
    return requireMax >= 0 && (worst > requireMax || silent > 0 || damaged || lost > 0) ? 1 : 0;
}
