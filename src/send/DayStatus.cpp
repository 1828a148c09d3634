#include "send/DayStatus.h"

#include "core/Clock.h"

#include <QRegularExpression>

namespace sollerin::send {

double leadingNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral(R"(^\s*([+-]?(\d+(\.\d*)?|\.\d+)))"));
    const QRegularExpressionMatch m = number.match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

std::optional<double> wholeNumber(const QString& text)
{
    // Anchored at both ends, so "12abc", "1e3" and an empty text give no value, while " 12. "
    // gives 12.
    static const QRegularExpression number(QStringLiteral(R"(^\s*[+-]?(\d+(\.\d*)?|\.\d+)\s*$)"));
    if (!number.match(text).hasMatch())
        return std::nullopt;
    return text.trimmed().toDouble();
}

QString numberText(double value)
{
    // Up to 15 significant digits without trailing zeros, so 500.0 reads "500".
    return QString::number(value, 'g', 15);
}

QString pendingToday(const QString& limitText, double limit, qint64 sent)
{
    return limitText.isEmpty() ? QString() : numberText(limit - double(sent));
}

QString limitReachedBeforeText(const QDate& today, const QString& limitText)
{
    return QStringLiteral("Reached the Send Limit for the Day '") + core::dateText(today) +
           QStringLiteral("' Maximum Send Limit: ") + limitText;
}

QString limitReachedAfterText(const QDate& today, const QString& limitText)
{
    return QStringLiteral("Reached the SendLimit for the Day '") + core::dateText(today) +
           QStringLiteral("'Maximum Send Limit: ") + limitText;
}

QString limitNotANumberText(const QString& limitText, bool editable)
{
    if (!editable)
        return QStringLiteral("The Send Limit \"%1\" is not a number, so nothing was sent. Only Admin can change "
                              "the Send Limit: ask Admin to enter the number of messages you may send per day.")
            .arg(limitText);
    return QStringLiteral("The Send Limit \"%1\" is not a number, so nothing was sent. Enter the number of messages "
                          "allowed per day, or leave the Send Limit empty for no limit.")
        .arg(limitText);
}

Status TodayCounts::start(store::Db& db, const QDate& today, const QString& user)
{
    const Result<qint64> all = store::countTodaysSends(db, today, {});
    if (!all)
        return all.error();
    const Result<qint64> mine = store::countTodaysSends(db, today, user);
    if (!mine)
        return mine.error();
    all_ = *all;
    ofUser_ = *mine;
    user_ = user;
    day_ = today;
    return {};
}

void TodayCounts::recorded(const store::AddressRows& before, qint64 changed)
{
    // Every row of the address now reads "SEND" with today's date.
    all_ += std::max<qint64>(changed - before.sentToday, 0);
    if (changed > 0)
        ofUser_ += before.ofUser - before.sentTodayOfUser;
}

} // namespace sollerin::send
