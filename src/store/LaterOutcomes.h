#pragma once
// Carrying outcomes from a database file into an earlier copy of it about to
// take its place: what the send log of the later file holds past the copy's
// own log is written into the copy as a run or a bounce reading wrote it
// into the later file, so an address mailed after the copy was made is not
// pending in it again.

#include "store/Db.h"

#include <QDateTime>

namespace sollerin::store {

struct CarriedOver {
    qint64 rows = 0; // send-log rows written into the copy
    qint64 addresses = 0; // addresses of the copy whose state those rows changed
};

// Writes into `copy`, in one transaction: the send-log rows of `later` past
// the copy's newest (or, when the copy's log is empty, from `copyMade` on)
// that the copy does not hold, with the writes of each: "sent" marks the
// address sent by the sender it was sent with, "refused" and "bounced" set
// it aside as "F", "unsubscribed" and "complaint" as "Y". The addresses
// waiting for the operator's word after a lost reply are those `later` has
// waiting; one the operator counted as sent there is sent in the copy too.
// Only addresses the copy holds are written; the rows all go into its log.
// The copy's outcome log number is raised to the later file's, so that the
// records the later file took in are not taken in twice.
[[nodiscard]] Result<CarriedOver> carryOverLaterOutcomes(Db& later, Db& copy, const QDateTime& copyMade);

} // namespace sollerin::store
