// import_window_bench DIR: the import window, offscreen, reads a 1,000,000-line
// CSV into its review grid and saves it into a copy of the 1,000,000-row
// contact database. The list holds distinct addresses, 10% of them already
// stored (half in other letter case), 5% unacceptable and 5% repeats of
// earlier lines. Prints `name value` lines:
//   import_1m_seconds           import into the grid plus save
//   import_1m_vs_shell_import   that time / the sqlcipher shell's .import of the same file
//   import_peak_mb              peak resident memory of the process
//   import_max_freeze_ms        longest time the window's thread did not run its event
//                               loop during import and save, seen by a 1 ms timer on it
//   import_max_freeze_ms_loaded the same import and save again, into a fresh copy, with
//                               two busy-looping processes beside it
//   import_machine_max_stall_ms[_loaded]  longest time, in either run, that a thread of
//                               the process doing nothing but 1 ms sleeps was kept from
//                               running: what the machine alone inflicts
//   import_1m_vs_shell_insert   the save alone / the shell inserting the same 800,000 kept
//                               rows into a copy of the contact table (the engine's own
//                               floor for writing into the indexed table)
//   import_1m_read_save_vs_shell_insert  reading and saving / that same shell insert
//   import_1m_fields_vs_shell_insert  the save of a 1,000,000-line CSV of seven columns
//                               (address, first and last name, company, phone, city,
//                               country; every one mapped from its header) / the shell
//                               inserting the same rows and columns into a copy of the table
//   import_1m_fields_vs_shell_grouped_insert  the same save / the shell inserting those rows
//                               in transactions of the save's group size
//   import_writer_max_wait_ms, import_1m_fields_writer_max_wait_ms  during the quiet save and
//                               the seven-column save, the longest one short change of another
//                               connection (every 100 ms, as a send run's outcome writer
//                               writes) took: how long the save's groups kept it waiting
#include "BenchData.h"

#include "context/AppContext.h"
#include "import/UploadWindow.h"
#include "core/Clock.h"
#include "support/Controls.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace sollerin;

namespace {

constexpr int kLines = 1000000;
constexpr int kStored = 1000000;

// Answers every box like an operator who agrees to everything, and picks the
// list in the file dialog.
class ScriptedDialogs final : public widgets::Dialogs {
public:
    QString file;
    QStringList shown;

    Answer message(QWidget*, const QString& text, const QString&, Icon, Buttons buttons) override
    {
        shown << text;
        return buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel ? Answer::Yes : Answer::Ok;
    }
    std::optional<QString> input(QWidget*, const QString&, const QString&, const QString&, Echo) override
    {
        return std::nullopt;
    }
    QString openFile(QWidget*, const QString&, const QString&, const QString&) override { return file; }
    QString saveFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    std::optional<QColor> color(QWidget*, const QColor&) override { return std::nullopt; }
    void beep() override { }
    void openWithDesktop(QWidget*, const QString&, std::function<void(const QString&)> failed) override
    {
        failed(QString());
    }
};

// The longest time the event loop did not run, seen by a 1 ms timer.
class FreezeMeter {
public:
    FreezeMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = bench::nowNs();
            maxGapNs_ = std::max(maxGapNs_, now - last_);
            last_ = now;
        });
    }
    void start()
    {
        last_ = bench::nowNs();
        timer_.start();
    }
    void stop()
    {
        maxGapNs_ = std::max(maxGapNs_, bench::nowNs() - last_);
        timer_.stop();
    }
    double maxMs() const { return double(maxGapNs_) / 1e6; }

private:
    QTimer timer_;
    qint64 last_ = 0;
    qint64 maxGapNs_ = 0;
};

// The longest time a thread that only sleeps 1 ms at a time went without
// running: how long the machine itself kept any thread of the program off
// its cores (its own disk work, other processes). A freeze of the window's
// thread as long as this one, at the same time, is the machine's, not the
// window's.
class Bystander {
public:
    Bystander()
        : thread_([this] {
              qint64 last = bench::nowNs();
              while (!stop_.load()) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  const qint64 now = bench::nowNs();
                  maxGapNs_.store(std::max(maxGapNs_.load(), now - last));
                  last = now;
              }
          })
    { }
    ~Bystander()
    {
        stop_.store(true);
        thread_.join();
    }
    double maxMs() const { return double(maxGapNs_.load()) / 1e6; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<qint64> maxGapNs_{0};
    std::thread thread_;
};

// Another writer of the same database beside the save, as a send run's
// outcome writer is: every 100 ms one short change in a transaction of its own
// through a connection of its own. The longest time one of them took is how
// long the save kept such a writer waiting.
class OtherWriter {
public:
    explicit OtherWriter(std::unique_ptr<store::Db> db)
        : db_(std::move(db)), thread_([this] {
              while (!stop_.load()) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
                  const qint64 start = bench::nowNs();
                  store::Transaction tx(*db_);
                  if (!tx.started() ||
                      !db_->exec(QStringLiteral("UPDATE EntryMaster SET sdate = sdate WHERE EmailID = ?"),
                                 {QStringLiteral("person5@domain5.example")}) ||
                      !tx.commit()) {
                      failed_.store(true);
                      continue;
                  }
                  maxWaitNs_.store(std::max(maxWaitNs_.load(), bench::nowNs() - start));
              }
          })
    { }
    ~OtherWriter()
    {
        stop_.store(true);
        thread_.join();
        db_->close();
    }
    double maxMs() const { return double(maxWaitNs_.load()) / 1e6; }
    bool failed() const { return failed_.load(); }

private:
    std::unique_ptr<store::Db> db_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
    std::atomic<qint64> maxWaitNs_{0};
    std::thread thread_;
};

QString writeList(const QString& path)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray chunk;
    for (int i = 0; i < kLines; ++i) {
        QByteArray line;
        const int k = i % 20;
        if (k == 7) {
            line = "broken address " + QByteArray::number(i); // 5% refused by the rule
        } else if (k == 13) {
            const int earlier = std::max(i - 13 - 20 * (i % 7), 0); // 5% repeats of earlier lines
            line = "new" + QByteArray::number(earlier) + "@list" + QByteArray::number(earlier % 89) + ".example";
        } else if (k == 3 || k == 17) { // 10% stored already
            const int n = int((qint64(i) * 7919) % kStored);
            line = (k == 3 ? "person" : "PERSON") + QByteArray::number(n) + "@domain" + QByteArray::number(n % 997) +
                   ".example";
        } else {
            line = "new" + QByteArray::number(i) + "@list" + QByteArray::number(i % 89) + ".example";
        }
        chunk += line + '\n';
        if (chunk.size() > (1 << 20)) {
            out.write(chunk);
            chunk.clear();
        }
    }
    out.write(chunk);
    return path;
}

// A contact export of seven columns, a header and 1,000,000 new addresses.
QString writeFieldsList(const QString& path)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray chunk = "E-mail,First Name,Last Name,Company,Phone,City,Country\n";
    for (int i = 0; i < kLines; ++i) {
        const QByteArray n = QByteArray::number(i);
        chunk += "person" + n + "@fields" + QByteArray::number(i % 89) + ".example,Anna" + n + ",Berg" + n + ",Firma " +
                 QByteArray::number(i % 5000) + " GmbH,+49 30 " + n + ",Stadt" + QByteArray::number(i % 700) + ",Land" +
                 QByteArray::number(i % 60) + '\n';
        if (chunk.size() > (1 << 20)) {
            out.write(chunk);
            chunk.clear();
        }
    }
    out.write(chunk);
    return path;
}

// Two processes that keep both cores busy while they live.
class BusyLoops {
public:
    BusyLoops()
    {
        for (int i = 0; i < 2; ++i) {
            auto loop = std::make_unique<QProcess>();
            loop->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            if (!loop->waitForStarted())
                qFatal("cannot start a busy loop");
            loops_.push_back(std::move(loop));
        }
    }
    ~BusyLoops()
    {
        for (const auto& loop : loops_) {
            loop->kill();
            loop->waitForFinished();
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> loops_;
};

struct Run {
    double readSeconds = 0;
    double saveSeconds = 0;
    double seconds = 0;
    double readFreezeMs = 0;
    double freezeMs = 0;
    double machineStallMs = 0;
    double writerWaitMs = 0; // the longest change of another writer during the save
    bool writerFailed = false;
    int listed = 0;
    qint64 saved = 0;
    QStringList boxes;
};

// Reads the list into the import window and saves it into a fresh copy of
// the stored database, waiting for each step as an operator would.
Run importOnce(const QString& folder, const QString& stored, const QString& list)
{
    // The save adds rows: work on a copy so other benchmarks keep their data.
    const QString work = QDir(folder).filePath(QStringLiteral("import-window.db"));
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(work + QLatin1String(suffix));
    if (!QFile::copy(stored, work))
        qFatal("cannot copy %s", qPrintable(stored));
    Run run;
    {
        auto db = db::SqlCipherDb::open(work, bench::kBenchKey);
        if (!db)
            qFatal("%s", qPrintable(db.error().message));
        ScriptedDialogs dialogs;
        dialogs.file = list;
        core::SystemClock clock;
        context::Settings settings;
        context::AppContext ctx{**db, dialogs, clock, settings};
        const qint64 before = (*db)->getValue(QStringLiteral("SELECT COUNT(*) FROM EntryMaster"))->toLongLong();

        import::UploadWindow window(ctx);
        window.resize(900, 600);
        window.show();
        QTest::qWait(100);
        test::child<QComboBox>(window, "cmbUser")->setCurrentText(QStringLiteral("ravi"));
        test::child<QComboBox>(window, "cmbCountry")->setCurrentText(QStringLiteral("India"));
        test::child<QComboBox>(window, "cmbCity")->setCurrentText(QStringLiteral("Pune"));
        test::child<QComboBox>(window, "cmbCategory")->setCurrentText(QStringLiteral("Imported"));
        // Waits in the window's event loop, as the application does between an
        // operator's clicks: the loop sleeps until its next event or timer, not
        // for fixed steps outside it as a test's wait does.
        const auto idle = [&window] {
            QEventLoop loop;
            QTimer check;
            QObject::connect(&check, &QTimer::timeout, &loop, [&] {
                if (!window.busy())
                    loop.quit();
            });
            check.start(5);
            QTimer::singleShot(3600 * 1000, &loop, [] { qFatal("the import did not end"); });
            loop.exec();
        };

        FreezeMeter freeze;
        std::optional<Bystander> bystander(std::in_place);
        freeze.start();
        const qint64 start = bench::nowNs();
        window.importRows();
        idle();
        run.readSeconds = bench::secondsSince(start);
        run.listed = window.fillCursor();
        run.readFreezeMs = freeze.maxMs();
        auto otherDb = (*db)->openAnother();
        if (!otherDb)
            qFatal("%s", qPrintable(otherDb.error().message));
        std::optional<OtherWriter> writer(std::in_place, std::move(*otherDb));
        const qint64 saveStart = bench::nowNs();
        window.saveImportedRows();
        idle();
        run.saveSeconds = bench::secondsSince(saveStart);
        run.writerWaitMs = writer->maxMs();
        run.writerFailed = writer->failed();
        writer.reset();
        run.seconds = bench::secondsSince(start);
        freeze.stop();
        run.freezeMs = freeze.maxMs();
        run.machineStallMs = bystander->maxMs();
        bystander.reset();
        run.saved = (*db)->getValue(QStringLiteral("SELECT COUNT(*) FROM EntryMaster"))->toLongLong() - before;
        run.boxes = dialogs.shown;
        (*db)->close();
    }
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(work + QLatin1String(suffix));
    return run;
}

struct FieldsRun {
    Run run;
    double shellInsert = 0;
    double shellGroupedInsert = 0; // in transactions of ImportRun::kSaveGroup rows
};

// Every field of a seven-column export, against the shell writing the same columns.
FieldsRun importFields(const QString& folder, const QString& stored)
{
    const QString fieldsList = writeFieldsList(QDir(folder).filePath(QStringLiteral("import-1m-fields.csv")));
    const Run run = importOnce(folder, stored, fieldsList);
    const QString fieldsShellDb = QDir(folder).filePath(QStringLiteral("import-shell-fields.db"));
    QFile::remove(fieldsShellDb);
    bench::shellSeconds(fieldsShellDb, QStringLiteral(".mode csv\n.import %1 imported\n").arg(fieldsList));
    const QString floorDb = QDir(folder).filePath(QStringLiteral("import-floor-fields.db"));
    // The rows between `first` and `last` (1-based lines of the file) in one statement.
    const auto insertRows = [](qint64 first, qint64 last) {
        return QStringLiteral("INSERT INTO EntryMaster (mdate, EmailID, User, country, city, Category, RemoveItem,"
                              " firstname, lastname, company, mobileno) "
                              "SELECT '2026-01-01', \"E-mail\", 'ravi', Country, City, 'Imported', 'N',"
                              " \"First Name\", \"Last Name\", Company, Phone FROM s.imported"
                              " WHERE rowid BETWEEN %1 AND %2;\n")
            .arg(first)
            .arg(last);
    };
    // The middle of three runs: all rows in one transaction, and in
    // transactions of the save's group size, as the save writes them.
    const auto middleOfThree = [&](const QString& inserts) {
        std::vector<double> seconds;
        for (int i = 0; i < 3; ++i) {
            QFile::remove(floorDb);
            QFile::copy(stored, floorDb);
            seconds.push_back(
                bench::shellSeconds(floorDb, QStringLiteral("PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\n"
                                                            "PRAGMA cache_size=-65536;\nATTACH '%1' AS s KEY '%2';\n")
                                                     .arg(fieldsShellDb, bench::kBenchKey) +
                                                 inserts));
            QFile::remove(floorDb);
        }
        std::sort(seconds.begin(), seconds.end());
        return seconds[1];
    };
    const QString totals = QStringLiteral("UPDATE EntryTotals SET addresses = addresses + %1 WHERE id = 1;\n");
    const double whole = middleOfThree(insertRows(1, kLines) + totals.arg(kLines));
    QString groups;
    const auto group = qint64(import::ImportRun::kSaveGroup);
    for (qint64 first = 1; first <= kLines; first += group) {
        const qint64 last = std::min<qint64>(first + group - 1, kLines);
        groups += QStringLiteral("BEGIN;\n") + insertRows(first, last) + totals.arg(last - first + 1) +
                  QStringLiteral("COMMIT;\n");
    }
    const double grouped = middleOfThree(groups);
    std::fprintf(stderr, "fields: read %.1f s, save %.1f s, saved %lld; shell inserts %.3f s, in groups %.3f s\n",
                 run.readSeconds, run.saveSeconds, run.saved, whole, grouped);
    return {run, whole, grouped};
}

void printFields(const FieldsRun& fields)
{
    std::printf("import_1m_fields_save_seconds %.3f\n", fields.run.saveSeconds);
    std::printf("import_1m_fields_shell_insert_seconds %.3f\n", fields.shellInsert);
    std::printf("import_1m_fields_vs_shell_insert %.2f\n", fields.run.saveSeconds / fields.shellInsert);
    std::printf("import_1m_fields_shell_grouped_insert_seconds %.3f\n", fields.shellGroupedInsert);
    std::printf("import_1m_fields_vs_shell_grouped_insert %.2f\n", fields.run.saveSeconds / fields.shellGroupedInsert);
    std::printf("import_1m_fields_writer_max_wait_ms %.1f\n", fields.run.writerWaitMs);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("bench/out");
    const QString stored = bench::ensureContactDatabase(folder, kStored);
    // For comparing builds: the seven-column import alone.
    if (qEnvironmentVariableIsSet("SOLLERIN_BENCH_FIELDS_ONLY")) {
        const FieldsRun fields = importFields(folder, stored);
        printFields(fields);
        return fields.run.saved == kLines && !fields.run.writerFailed ? 0 : 1;
    }
    const QString list = writeList(QDir(folder).filePath(QStringLiteral("import-1m.csv")));

    const Run quiet = importOnce(folder, stored, list);
    std::fprintf(stderr, "quiet run: %.1f s (read %.1f s, save %.1f s), longest freeze %.1f ms\n", quiet.seconds,
                 quiet.readSeconds, quiet.saveSeconds, quiet.freezeMs);
    std::fprintf(stderr, "quiet run: boxes: %s; saved %lld\n", qPrintable(quiet.boxes.join(QStringLiteral(" | "))),
                 quiet.saved);
    // For comparing builds: the quiet run alone.
    if (qEnvironmentVariableIsSet("SOLLERIN_BENCH_QUIET_ONLY"))
        return 0;
    const double peak = bench::peakRssMb();
    const Run loaded = [&] {
        BusyLoops busy;
        return importOnce(folder, stored, list);
    }();

    const QString shellDb = QDir(folder).filePath(QStringLiteral("import-shell.db"));
    QFile::remove(shellDb);
    const double shell = bench::shellSeconds(
        shellDb, QStringLiteral("CREATE TABLE imported (EmailID TEXT);\n.mode csv\n.import %1 imported\n").arg(list));

    // The engine's floor: the same kept rows (lines 4, 8, 14 and 18 of every
    // twenty are the refused, repeated and stored ones) inserted in one statement.
    // The disk of a shared machine varies from one run to the next: the middle of three runs counts.
    const QString floorDb = QDir(folder).filePath(QStringLiteral("import-floor.db"));
    std::vector<double> shellInserts;
    for (int i = 0; i < 3; ++i) {
        QFile::remove(floorDb);
        QFile::copy(stored, floorDb);
        shellInserts.push_back(bench::shellSeconds(
            floorDb,
            QStringLiteral("PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\nPRAGMA cache_size=-65536;\n"
                           "ATTACH '%1' AS s KEY '%2';\n"
                           "INSERT INTO EntryMaster (mdate, EmailID, User, country, city, Category, RemoveItem) "
                           "SELECT '2026-01-01', EmailID, 'ravi', 'India', 'Pune', 'Imported', 'N' "
                           "FROM s.imported WHERE rowid % 20 NOT IN (4, 8, 14, 18);\n"
                           // and the totals, as the save keeps them: one statement for all.
                           "UPDATE EntryTotals SET addresses = addresses + changes() WHERE id = 1;\n")
                .arg(shellDb, bench::kBenchKey)));
        QFile::remove(floorDb);
    }
    std::sort(shellInserts.begin(), shellInserts.end());
    const double shellInsert = shellInserts[1];
    std::fprintf(stderr, "shell inserts: %.3f %.3f %.3f s\n", shellInserts[0], shellInserts[1], shellInserts[2]);

    const FieldsRun fields = importFields(folder, stored);

    for (const Run* run : {&quiet, &loaded}) {
        std::fprintf(stderr, "%s: longest freeze while reading %.1f ms, listed %d saved %lld, boxes: %s\n",
                     run == &quiet ? "quiet" : "loaded", run->readFreezeMs, run->listed, run->saved,
                     qPrintable(run->boxes.join(QStringLiteral(" | "))));
    }
    const double seconds = quiet.seconds;
    std::printf("import_1m_read_seconds %.3f\n", quiet.readSeconds);
    std::printf("import_1m_save_seconds %.3f\n", quiet.saveSeconds);
    std::printf("import_1m_seconds %.3f\n", seconds);
    std::printf("import_1m_shell_import_seconds %.3f\n", shell);
    std::printf("import_1m_vs_shell_import %.2f\n", seconds / shell);
    std::printf("import_1m_shell_insert_seconds %.3f\n", shellInsert);
    std::printf("import_1m_vs_shell_insert %.2f\n", quiet.saveSeconds / shellInsert);
    std::printf("import_1m_read_save_vs_shell_insert %.2f\n", seconds / shellInsert);
    printFields(fields);
    std::printf("import_peak_mb %.0f\n", peak);
    std::printf("import_max_freeze_ms %.1f\n", quiet.freezeMs);
    std::printf("import_max_freeze_ms_loaded %.1f\n", loaded.freezeMs);
    std::printf("import_writer_max_wait_ms %.1f\n", quiet.writerWaitMs);
    std::printf("import_machine_max_stall_ms %.1f\n", quiet.machineStallMs);
    std::printf("import_machine_max_stall_ms_loaded %.1f\n", loaded.machineStallMs);
    std::printf("import_1m_seconds_loaded %.3f\n", loaded.seconds);
    bool right = true;
    for (const Run* run : {&quiet, &loaded})
        right = right && run->listed == 800000 && run->saved == run->listed;
    right = right && fields.run.listed == kLines && fields.run.saved == kLines;
    for (const Run* run : {&quiet, &loaded, &fields.run})
        right = right && !run->writerFailed;
    return right ? 0 : 1;
}
