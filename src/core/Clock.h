#pragma once
// Today's date and the time of day come from here, so tests can fix them.

#include <QDateTime>

#include <mutex>

namespace sollerin::core {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // The same moment in UTC, for stamps that are stored rather than shown.
    virtual QDateTime nowUtc() const { return now().toUTC(); }
    virtual QDate today() const { return now().date(); }
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    // Without the detour through local time, which asks the time zone each call.
    QDateTime nowUtc() const override { return QDateTime::currentDateTimeUtc(); }
    // Local time reads the time zone's file again each time it is asked, and
    // a run asks for the date several times a message: the date is kept
    // until the local midnight, asked again at least once a minute (the zone
    // may change), and at once when the clock was set back.
    QDate today() const override;

private:
    mutable std::mutex mutex_;
    mutable QDate day_;
    mutable qint64 dayFromMs_ = 0; // the moments, in ms since the epoch, for which day_ holds
    mutable qint64 dayUntilMs_ = 0;
};

// The program's own date text, day first, whatever the locale.
inline QString dateText(const QDate& d)
{
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}
inline QDate parseDateText(const QString& text)
{
    return QDate::fromString(text.trimmed(), QStringLiteral("dd/MM/yyyy"));
}

} // namespace sollerin::core
