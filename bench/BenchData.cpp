/*
 * Builds and reuses an encrypted contact database for the benchmarks and holds the timing and
 * memory helpers they share. ensureContactDatabase asks keepIfCurrent whether an existing file
 * still opens with the bench key and the present page size; otherwise it fills a new one under a
 * temporary name and renames it when complete. shellSeconds runs the sqlcipher shell with the same
 * key and page size, so its times can be set against in-process ones. Durations come from nowNs
 * and secondsSince, which belong together.
 */
#include "BenchData.h"

#include "store/PasswordHash.h"
#include "store/Schema.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <chrono>
#include <sys/resource.h>
#include <unistd.h>

namespace sollerin::bench {

// Steady clock, so a change of the system time cannot distort a duration. Its origin is arbitrary:
// only differences between two readings mean anything.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double secondsSince(qint64 startNs)
{
    return double(nowNs() - startNs) / 1e9;
}

QString threadCpuTimes()
{
    QString lines;
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile statFile(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        // A thread can end between the listing of the folder and this open, so it is passed over.
        if (!statFile.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = statFile.readAll();
        // The name sits in parentheses and may hold blanks; the times follow it.
        const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // Skipping ") " makes fields[0] the state, which is field 3 of the stat line. User and
        // system time, fields 14 and 15, are therefore at indexes 11 and 12, in clock ticks.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() < 13)
            continue;
        const double seconds = (fields[11].toDouble() + fields[12].toDouble()) / tick;
        lines += QStringLiteral("%1 %2\n")
                     .arg(QString::fromUtf8(stat.mid(open + 1, close - open - 1)))
                     .arg(seconds, 0, 'f', 2);
    }
    return lines;
}

double peakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Linux reports ru_maxrss in kilobytes. It is the peak of the whole process life and never
    // falls again.
    return double(u.ru_maxrss) / 1024.0;
}

void must(const Status& done)
{
    if (!done)
        qFatal("a benchmark step failed: %s", qPrintable(done.error().message));
}

bool keepIfCurrent(const QString& path)
{
    if (!QFileInfo::exists(path))
        return false;
    // The lambda ends the life of the opened database before the file is removed below.
    const bool current = [&path] {
        auto made = db::SqlCipherDb::open(path, kBenchKey);
        return made && (*made)->pageSize() == db::SqlCipherDb::kNewPageSize;
    }();
    if (!current)
        QFile::remove(path);
    return current;
}

QString ensureContactDatabase(const QString& folder, int rows)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("contacts-%1.db").arg(rows));
    if (keepIfCurrent(path))
        return path;
    // The final name appears only after everything is committed and closed, so a run broken off
    // halfway leaves a .partial file that is deleted here next time, not a short database that
    // looks finished.
    const QString partial = path + QStringLiteral(".partial");
    QFile::remove(partial);
    auto db = db::SqlCipherDb::open(partial, kBenchKey, db::SqlCipherDb::OpenMode::CreateIfMissing);
    if (!db)
        qFatal("cannot create %s: %s", qPrintable(partial), qPrintable(db.error().message));
    must(store::initialiseNewDatabase(**db, store::hashPassword(QStringLiteral("admin"))));
    const QStringList users = {QStringLiteral("Admin"), QStringLiteral("ravi"), QStringLiteral("meera"),
                               QStringLiteral("john"), QStringLiteral("li")};
    for (const QString& u : users.mid(1))
        must((*db)->exec(
            QStringLiteral("INSERT INTO user (username, pw, port, mtxtsendlimit) VALUES (?, '', '25', '')"), {u}));
    const QStringList categories = {QStringLiteral("Retail"), QStringLiteral("Wholesale"), QStringLiteral("Press"),
                                    QStringLiteral("Partners"), QStringLiteral("General")};
    const QStringList countries = {QStringLiteral("India"), QStringLiteral("Germany"), QStringLiteral("Brazil")};
    const QStringList cities = {QStringLiteral("Pune"), QStringLiteral("Berlin"), QStringLiteral("Recife"),
                                QStringLiteral("Delhi")};
    must((*db)->begin());
    const QDate today = QDate::currentDate();
    for (int i = 0; i < rows; ++i) {
        // 80% pending, 12% sent, 5% set aside, 3% failed.
        const int k = i % 100;
        QString status, remove = QStringLiteral("N");
        QDate sdate;
        if (k >= 80 && k < 92) {
            status = QStringLiteral("SEND");
            sdate = today.addDays(-(i % 5));
        } else if (k >= 92 && k < 97) {
            status = QStringLiteral("SEND");
            remove = QStringLiteral("Y");
            sdate = today.addDays(-(i % 9));
        } else if (k >= 97) {
            status = QStringLiteral("SEND");
            remove = QStringLiteral("F");
            sdate = today;
        }
        store::SqlValue sd = sdate.isValid() ? store::SqlValue(sdate) : store::SqlValue(std::monostate{});
        must((*db)->exec(QStringLiteral("INSERT INTO EntryMaster (EmailID, Category, User, mdate, country, city, "
                                        "status, sdate, RemoveItem) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                         {QStringLiteral("person%1@domain%2.example").arg(i).arg(i % 997), categories[i % 5],
                          users[(i / 7) % 5], today.addDays(-(i % 400)), countries[i % 3], cities[i % 4], status, sd,
                          remove}));
    }
    // Recounted inside the transaction, so the rows and their totals are committed together.
    must(store::recountTotals(**db));
    must((*db)->commit());
    (*db)->close();
    QFile::rename(partial, path);
    return path;
}

// The time covers starting the shell and opening the keyed file as well as the statements. Key and
// statements are filled in by one two-argument arg call, so a marker such as %1 inside the
// statements is left alone.
double shellSeconds(const QString& dbPath, const QString& statements)
{
    QProcess shell;
    shell.setStandardOutputFile(QStringLiteral("/dev/null"));
    const qint64 start = nowNs();
    shell.start(QStringLiteral("sqlcipher"), {dbPath});
    shell.waitForStarted();
    // The shell keys every file it opens or attaches with the page size of the files made now.
    shell.write(QStringLiteral("PRAGMA cipher_default_page_size=%1;\nPRAGMA key='%2';\n%3\n")
                    .arg(db::SqlCipherDb::kNewPageSize)
                    .arg(kBenchKey, statements)
                    .toUtf8());
    // End of input is what makes the shell quit; without it the unlimited wait below would not
    // return.
    shell.closeWriteChannel();
    shell.waitForFinished(-1);
    return secondsSince(start);
}

} // namespace sollerin::bench
