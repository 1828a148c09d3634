#pragma once
// Waiting for what a test awaits, never for a fixed time: the event loop runs
// until the condition holds or a deadline has passed, one generous enough for
// a sanitizer build on a loaded machine. Header only, for the tests of every
// layer.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

namespace sollerin::test {

inline constexpr int kPatienceMs = 60000;

// Runs the event loop until `condition` holds; false when the deadline passed first.
template <class Condition> [[nodiscard]] bool eventually(Condition condition, int deadlineMs = kPatienceMs)
{
    return QTest::qWaitFor(std::move(condition), deadlineMs);
}

// The threads of this process that run under the system name `name` (a
// QThread takes its objectName as that name when it starts).
inline int threadsNamed(const QString& name)
{
    int found = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name)
            ++found;
    }
    return found;
}

// Waits until no thread named `name` runs any more, then lets the event loop
// deliver what such a thread posted before it ended.
[[nodiscard]] inline bool threadsEnded(const QString& name, int deadlineMs = kPatienceMs)
{
    const bool ended = eventually([&name] { return threadsNamed(name) == 0; }, deadlineMs);
    QCoreApplication::processEvents();
    return ended;
}

} // namespace sollerin::test
