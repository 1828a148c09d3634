#pragma once
// What the window and the command line both do before a bulk run: take the
// addresses to visit from the database by the run's own selection, count
// them, say whom the run is about to mail, and make sure the disk of the
// database has room for the run's outcomes.

#include "store/Db.h"
#include "store/MailboxQueries.h"

#include <QString>
#include <QStringList>

namespace sollerin::send {

// The run's addresses are taken and counted by the store.

// "Send to N pending addresses of USERS, category C, country X, city Y?",
// naming only what narrows the selection ("Admin": all users, nothing else).
QString runQuestion(qint64 count, const store::GridFilter& selection);

// Free space a run needs beside the database: the outcome log, the send
// log's rows and the address table's pages of a run of some thousand addresses.
inline constexpr qint64 kRunRoomBytes = qint64(4) << 20;
// Fails, saying where and how much is free, when the disk of the database
// file has less than kRunRoomBytes free. Nothing is opened on the database.
Status roomToRun(const QString& databaseFile);

} // namespace sollerin::send
