#pragma once
// Today's date and the time of day come from here, so tests can fix them.

#include <QDateTime>

namespace sollerin::core {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // The same moment in UTC, for stamps that are stored rather than shown.
    virtual QDateTime nowUtc() const { return now().toUTC(); }
    QDate today() const { return now().date(); }
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    // Without the detour through local time, which asks the time zone each call.
    QDateTime nowUtc() const override { return QDateTime::currentDateTimeUtc(); }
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
