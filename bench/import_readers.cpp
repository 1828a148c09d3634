// Times reading a 1,000,000-line CSV address list through AddressFileReader and
// ImportBatch, with the contact table stood in for by an in-memory set.
// Prints "name value" lines:
//   import_read_1m_seconds     reading, rule test, repeat test and table test of all lines
//   import_read_1m_max_step_ms longest single step (one line, or one line plus its batch lookup)
//   import_read_1m_peak_mb     peak resident memory of the process
// Usage: import_readers [work-folder]   (default: a new temporary folder)

#include "import/AddressFileReader.h"
#include "import/ImportBatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

using namespace sollerin::import;

namespace {

constexpr int kLines = 1000000;

// Stand-in for the contact table: 10% of the file's addresses, stored in capitals.
class MemoryTable : public ExistingAddressLookup {
public:
    ExistingResult existing(std::span<const QString> batch) override
    {
        ExistingResult r;
        r.exists.reserve(batch.size());
        for (const QString& a : batch)
            r.exists.push_back(stored.contains(a.toLower()));
        return r;
    }
    QSet<QString> stored;
};

// Stand-in for the address rule with the same kind of work: a few scans of the text.
bool rejects(const QString& a)
{
    if (a.contains(u' '))
        return true;
    const qsizetype at = a.indexOf(u'@');
    if (at <= 0 || a.indexOf(u'@', at + 1) >= 0)
        return true;
    const qsizetype dot = a.indexOf(u'.');
    if (dot < 0 || a.contains(u':') || a.contains(u'\\') || a.contains(u'/'))
        return true;
    const qsizetype tail = a.size() - (dot + 1);
    return (tail == 2 || tail == 3) && dot - at <= 1;
}

QString normalize(const QString& line)
{
    return line.trimmed();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    const QString path = folder + QStringLiteral("/addresses-1m.csv");

    MemoryTable table;
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        QByteArray chunk;
        for (int i = 0; i < kLines; ++i) {
            QByteArray line;
            if (i % 20 == 7)
                line = "broken address " + QByteArray::number(i); // 5% refused
            else if (i % 20 == 13)
                line = "person" + QByteArray::number(i / 3) + "@mail" + QByteArray::number(i / 3 % 97) +
                       ".example.com"; // 5% repeats
            else
                line = "person" + QByteArray::number(i) + "@mail" + QByteArray::number(i % 97) + ".example.com";
            if (i % 10 == 3)
                table.stored.insert(QString::fromLatin1(line).toLower()); // 10% already stored
            chunk += line + "\n";
            if (chunk.size() > (1 << 20)) {
                out.write(chunk);
                chunk.clear();
            }
        }
        out.write(chunk);
    }

    QElapsedTimer clock;
    clock.start();
    ImportBatch batch(table, rejects);
    AddressFileReader reader;
    if (!reader.open(path)) {
        std::fprintf(stderr, "%s\n", qPrintable(reader.outcome().description));
        return 1;
    }
    qint64 kept = 0;
    qint64 maxStepNs = 0;
    QElapsedTimer step;
    step.start();
    QString line;
    while (reader.nextLine(line)) {
        if (!batch.add(normalize(line))) {
            std::fprintf(stderr, "%s\n", qPrintable(batch.error()));
            return 1;
        }
        kept += static_cast<qint64>(batch.takeKept().size());
        maxStepNs = std::max(maxStepNs, step.nsecsElapsed());
        step.restart();
    }
    batch.flush();
    kept += static_cast<qint64>(batch.takeKept().size());
    maxStepNs = std::max(maxStepNs, step.nsecsElapsed());
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    if (!reader.outcome().completed()) {
        std::fprintf(stderr, "%s\n", qPrintable(reader.outcome().description));
        return 1;
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "lines %lld kept %lld invalid %lld repeated %lld existing %lld\n",
                 static_cast<long long>(batch.counts().offered), static_cast<long long>(kept),
                 static_cast<long long>(batch.counts().invalid), static_cast<long long>(batch.counts().repeated),
                 static_cast<long long>(batch.counts().existing));
    std::printf("import_read_1m_seconds %.3f\n", seconds);
    std::printf("import_read_1m_max_step_ms %.2f\n", static_cast<double>(maxStepNs) / 1e6);
    std::printf("import_read_1m_peak_mb %.1f\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
