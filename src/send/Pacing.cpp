#include "send/Pacing.h"

namespace sollerin::send {

std::optional<int> pacingBound(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0;
    bool ok = false;
    const int n = trimmed.toInt(&ok);
    if (!ok || n < 1)
        return std::nullopt;
    return n;
}

bool readPacing(const QString& perMinute, const QString& perHour, Pacing& pacing)
{
    const std::optional<int> minute = pacingBound(perMinute);
    const std::optional<int> hour = pacingBound(perHour);
    if (!minute || !hour)
        return false;
    pacing.perMinute = *minute;
    pacing.perHour = *hour;
    return true;
}

QString badPacingText(const QString& user)
{
    return QStringLiteral("The pace of the user \"%1\" must be a whole number of messages, or empty for none.")
        .arg(user);
}

namespace {

// The start that must leave the window of `seconds` before another may begin:
// with `bound` starts in the window, the oldest of them.
std::optional<QDateTime> heldUntil(int bound, qint64 seconds, const std::deque<QDateTime>& starts, const QDateTime& now)
{
    if (bound <= 0 || qsizetype(starts.size()) < bound)
        return std::nullopt;
    const QDateTime& oldestCounted = starts[starts.size() - std::size_t(bound)];
    const QDateTime free = oldestCounted.addSecs(seconds);
    if (free <= now)
        return std::nullopt;
    return free;
}

} // namespace

PacingWait nextStart(const Pacing& pacing, const std::deque<QDateTime>& starts, const QDateTime& now)
{
    PacingWait wait{now, {}};
    if (const auto minute = heldUntil(pacing.perMinute, 60, starts, now)) {
        wait.until = *minute;
        wait.why = QStringLiteral("at most %1 messages a minute").arg(pacing.perMinute);
    }
    if (const auto hour = heldUntil(pacing.perHour, 3600, starts, now); hour && *hour > wait.until) {
        wait.until = *hour;
        wait.why = QStringLiteral("at most %1 messages an hour").arg(pacing.perHour);
    }
    return wait;
}

void dropOldStarts(std::deque<QDateTime>& starts, const QDateTime& now)
{
    const QDateTime anHourAgo = now.addSecs(-3600);
    while (!starts.empty() && starts.front() <= anHourAgo)
        starts.pop_front();
}

} // namespace sollerin::send
