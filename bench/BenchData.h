#pragma once
// Shared by the benchmarks: a generated contact database of a given size,
// made once and reused, and small measuring helpers.

#include "db/SqlCipherDb.h"

#include <QString>

namespace sollerin::bench {

// Ends the benchmark when a setup step fails.
void must(const Status& done);

inline const QString kBenchKey = QStringLiteral("bench-key");

// Creates (unless it exists) an encrypted database of `rows` contact rows with
// mixed users, categories, countries, cities and states. Returns its path.
QString ensureContactDatabase(const QString& folder, int rows);
// Removes benchmark data an earlier version made (its pages are smaller), so
// that it is made again; true when the file is there afterwards.
bool keepIfCurrent(const QString& path);

double peakRssMb();
double secondsSince(qint64 startNs);
qint64 nowNs();
// CPU seconds each thread of this process has used so far, one "name seconds"
// line per thread, for reading where a benchmark's time goes.
QString threadCpuTimes();
// Runs the sqlcipher shell on the file with the given statements; returns seconds.
double shellSeconds(const QString& dbPath, const QString& statements);

} // namespace sollerin::bench
