#pragma once
// How fast a bulk run may go: at most so many messages a minute and an hour
// per sending profile, and a pause when the server asks to slow down. The
// decision is a pure function of the start times of the messages before.

#include <QDateTime>
#include <QString>

#include <deque>
#include <optional>

namespace sollerin::send {

struct Pacing {
    int perMinute = 0; // 0: no bound
    int perHour = 0;
    // After a 421 or 451 to MAIL or DATA: the first pause, doubled at each
    // retry of the same address; the run stops as for any failure when the
    // server still says so after `slowDownRetries` retries.
    int slowDownPauseSeconds = 60;
    int slowDownRetries = 3;
    bool paced() const { return perMinute > 0 || perHour > 0; }
};

// A bound as the profile stores it: empty (or blank) is none; otherwise a
// whole number of at least 1. Nothing when the text is no such number.
std::optional<int> pacingBound(const QString& text);
// Both bounds of a profile into `pacing`; false (and `pacing` unchanged) when
// either is no such number.
bool readPacing(const QString& perMinute, const QString& perHour, Pacing& pacing);
QString badPacingText(const QString& user);

// When the next message may start, given the start times of the messages of
// the run so far (oldest first) and the bounds: `now` when it may start at
// once. A bound spreads its messages evenly (600 a minute: one each 100 ms),
// never more in any window of its length. `why` says which bound holds it back.
struct PacingWait {
    QDateTime until;
    QString why;
};
PacingWait nextStart(const Pacing& pacing, const std::deque<QDateTime>& starts, const QDateTime& now);

// Forgets start times that no bound looks at any more.
void dropOldStarts(std::deque<QDateTime>& starts, const QDateTime& now);

} // namespace sollerin::send
