// grid_bench DIR: binds the inbox of a 1,000,000-row database into a grid and
// times single-value lookups. Prints `name value` lines.
#include "BenchData.h"

#include "widgets/GridView.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QTest>

#include <cstdio>

using namespace sollerin;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("bench/out");
    const int rows = 1000000;
    // Only makes the database and leaves. A later measuring run then finds it ready, and its peak
    // memory, which covers the whole process life, does not include the generation.
    if (argc > 2 && QByteArray(argv[2]) == "--create") {
        bench::ensureContactDatabase(folder, rows);
        return 0;
    }
    const QString path = bench::ensureContactDatabase(folder, rows);
    // Selects the pending contacts, which are 80% of the generated rows: 800,000 of the million.
    const QString inbox =
        QStringLiteral("SELECT DISTINCT EmailID, Category, User, RemoveItem, status FROM EntryMaster "
                       "WHERE (status IS NULL OR status = '') AND (RemoveItem IS NULL OR RemoveItem = 'N')");

    auto db = db::SqlCipherDb::open(path, bench::kBenchKey);
    if (!db)
        qFatal("%s", qPrintable(db.error().message));

    widgets::GridView grid;
    grid.resize(900, 600);
    grid.show();
    // Lets the window appear first, so that showing it is not part of the bind time.
    QTest::qWait(50);

    // Timed from the query to the painted grid. The repaint call draws at once, so the cost of the
    // first visible rows is counted too.
    const qint64 start = bench::nowNs();
    auto rs = (*db)->query(inbox);
    if (!rs)
        qFatal("%s", qPrintable(rs.error().message));
    grid.bind(*rs);
    grid.grid()->setAutoNumber(true);
    grid.setTopRow(1);
    QCoreApplication::processEvents();
    grid.repaint();
    const double bindSeconds = bench::secondsSince(start);
    // A pending address near the end of the list, typed in capitals.
    const int last = 999950;
    // Row 999950 is pending because 999950 % 100 = 50 is below 80, so the search has to reach far
    // down the list and ignore letter case to find it.
    const int found = grid.findRow(QStringLiteral("PERSON%1@DOMAIN%2.EXAMPLE").arg(last).arg(last % 997), 1);

    // The same query in the shell, with its output discarded, is the yardstick for the bind time.
    const double shell = bench::shellSeconds(path, inbox + QLatin1Char(';'));

    const int lookups = 20000;
    auto* rng = QRandomGenerator::global();
    const qint64 lstart = bench::nowNs();
    int hits = 0;
    for (int i = 0; i < lookups; ++i) {
        // bounded gives 0 to 999,999, and each of these numbers has a stored address, so every
        // lookup should return a value; hits counts those that do.
        const int n = int(rng->bounded(rows));
        const QString v = *(*db)->getValue(QStringLiteral("SELECT EmailID FROM EntryMaster WHERE EmailID = ?"),
                                           {QStringLiteral("person%1@domain%2.example").arg(n).arg(n % 997)});
        hits += !v.isEmpty();
    }
    const double lookupSeconds = bench::secondsSince(lstart);

    std::printf("grid_bind_1m_rows %d\n", grid.rows() - 1);
    std::printf("grid_bind_1m_seconds %.3f\n", bindSeconds);
    std::printf("grid_bind_1m_vs_shell %.2f\n", bindSeconds / shell);
    std::printf("grid_bind_1m_peak_mb %.0f\n", bench::peakRssMb());
    std::printf("getvalue_per_second %.0f\n", lookups / lookupSeconds);
    // A mismatch is reported on stderr only, which keeps stdout to name and value lines; the exit
    // code remains 0.
    if (found < 0 || hits != lookups)
        std::fprintf(stderr, "unexpected: found=%d hits=%d\n", found, hits);
    return 0;
}
