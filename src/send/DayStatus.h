#pragma once
// The daily send limit: reading the limit text, counting today's sends and
// the two texts shown when a run reaches the limit.

#include "store/Db.h"
#include "store/SendCounts.h"

#include <QDate>
#include <QString>

#include <optional>

namespace sollerin::send {

// The number formed by the leading part of the text (blanks, a sign, digits
// and a decimal part); 0 when the text does not start with a number.
double leadingNumber(const QString& text);
// The whole text read as a number; empty when it is not one.
std::optional<double> wholeNumber(const QString& text);
// Plain decimal without grouping.
QString numberText(double value);

// The " Pending" figure of "Status of the Day": the limit less today's sends;
// empty when the limit text is empty (no limit: nothing is pending against it).
QString pendingToday(const QString& limitText, double limit, qint64 sent);

QString limitReachedBeforeText(const QDate& today, const QString& limitText);
QString limitReachedAfterText(const QDate& today, const QString& limitText);
// The limit is no number. `editable`: the operator may change the Send Limit
// box; otherwise the text says who can.
QString limitNotANumberText(const QString& limitText, bool editable = true);

// Today's sends and an address's rows are counted by the store.

// Today's sends kept up to date from the rows each recorded outcome touched,
// after one count at the start: for everyone and for one user.
class TodayCounts {
public:
    Status start(store::Db& db, const QDate& today, const QString& user);
    // The outcome of an address whose rows were probed has just been written to
    // `changed` rows (every row of the address).
    void recorded(const store::AddressRows& before, qint64 changed);
    qint64 all() const { return all_; }
    qint64 ofUser() const { return ofUser_; }
    const QString& user() const { return user_; }
    const QDate& day() const { return day_; }

private:
    qint64 all_ = 0;
    qint64 ofUser_ = 0;
    QString user_;
    QDate day_;
};

} // namespace sollerin::send
