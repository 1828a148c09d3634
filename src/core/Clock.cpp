#include "core/Clock.h"

#include <algorithm>

namespace sollerin::core {

namespace {

// How long a date is kept at most without asking the time zone again.
constexpr qint64 kZoneAskedEveryMs = 60 * 1000;

} // namespace

QDate SystemClock::today() const
{
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    const std::lock_guard lock(mutex_);
    if (day_.isValid() && nowMs >= dayFromMs_ && nowMs < dayUntilMs_)
        return day_;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(nowMs);
    day_ = local.date();
    dayFromMs_ = nowMs;
    const qint64 midnightMs = QDateTime(day_.addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
    dayUntilMs_ = std::min(midnightMs, nowMs + kZoneAskedEveryMs);
    return day_;
}

} // namespace sollerin::core
