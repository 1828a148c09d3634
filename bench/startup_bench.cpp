// What the database checks at start cost on a 1,000,000-row encrypted file:
// the quick check that reads every page, and the copy of the day.
//   startup_bench OUTPUT_FOLDER   (the database is made there when missing)

#include "BenchData.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

using namespace sollerin;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_bench OUTPUT_FOLDER\n");
        return 2;
    }
    const QString path = bench::ensureContactDatabase(QString::fromLocal8Bit(argv[1]), 1000000);
    qint64 start = bench::nowNs();
    auto db = db::SqlCipherDb::open(path, bench::kBenchKey);
    if (!db)
        qFatal("%s", qPrintable(db.error().message));
    const double openSeconds = bench::secondsSince(start);

    start = bench::nowNs();
    bench::must((*db)->quickCheck());
    const double checkSeconds = bench::secondsSince(start);

    start = bench::nowNs();
    auto copy = (*db)->keepBackup(QStringLiteral("bench"));
    if (!copy)
        qFatal("%s", qPrintable(copy.error().message));
    const double copySeconds = bench::secondsSince(start);
    QFile::remove(*copy);

    std::printf("startup_db_1m_mb %.1f\n", double(QFileInfo(path).size()) / 1e6);
    std::printf("startup_open_1m_s %.3f\n", openSeconds);
    std::printf("startup_quick_check_1m_s %.3f\n", checkSeconds);
    std::printf("backup_1m_s %.3f\n", copySeconds);
    return 0;
}
