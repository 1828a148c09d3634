#include "send/Pacing.h"

namespace sollerin::send {

std::optional<int> pacingBound(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0;
    bool ok = false;
    const int n = trimmed.toInt(&ok);
    // A typed "0" is refused, as is a number too large for int; only blank text gives the 0 that
    // means no bound.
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

// The later of two moments a bound may hold the next start back to.
void holdUntil(PacingWait& wait, const QDateTime& until, const QString& why)
{
    if (until > wait.until) {
        wait.until = until;
        wait.why = why;
    }
}

// A bound of `bound` starts in `seconds`: the starts keep an even distance,
// the window's length shared out among them, and no more than `bound` ever
// fall in the window (the oldest of them must leave it first).
void holdForBound(PacingWait& wait, int bound, qint64 seconds, const QString& why, const std::deque<QDateTime>& starts)
{
    if (bound <= 0 || starts.empty())
        return;
    const qint64 distanceMs = (seconds * 1000 + bound - 1) / bound;
    holdUntil(wait, starts.back().addMSecs(distanceMs), why);
    if (qsizetype(starts.size()) >= bound)
        holdUntil(wait, starts[starts.size() - std::size_t(bound)].addSecs(seconds), why);
}

} // namespace

PacingWait nextStart(const Pacing& pacing, const std::deque<QDateTime>& starts, const QDateTime& now)
{
    PacingWait minute{now, {}};
    holdForBound(minute, pacing.perMinute, 60, QStringLiteral("at most %1 messages a minute").arg(pacing.perMinute),
                 starts);
    PacingWait hour{now, {}};
    holdForBound(hour, pacing.perHour, 3600, QStringLiteral("at most %1 messages an hour").arg(pacing.perHour), starts);
    return hour.until > minute.until ? hour : minute;
}

void dropOldStarts(std::deque<QDateTime>& starts, const QDateTime& now)
{
    // An hour is the longest window, and a start exactly that old no longer holds anything back in
    // heldUntil either.
    const QDateTime anHourAgo = now.addSecs(-3600);
    while (!starts.empty() && starts.front() <= anHourAgo)
        starts.pop_front();
}

} // namespace sollerin::send
