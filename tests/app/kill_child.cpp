// The writer the kill tests kill: it opens a database as the window does and
// repeats one of the window's writes until it is killed.
//
//   kill_child clear|aside DATABASE KEY
//
// clear: clears the status of every sent address, marks them all sent again,
//        and so on (each a single statement, as the window runs it).
// aside: sets the addresses aside one by one in the order they were added.
// Prints "ready" once the database is open.

#include "db/SqlCipherDb.h"
#include "store/Contacts.h"

#include <QCoreApplication>
#include <QDate>
#include <QStringList>

#include <cstdio>

using namespace sollerin;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    auto opened = db::SqlCipherDb::open(args[2], args[3]);
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error().message));
        return 3;
    }
    store::Db& db = **opened;
    std::printf("ready\n");
    std::fflush(stdout);
    if (args[1] == QLatin1String("clear")) {
        for (;;) {
            if (!store::clearSendStatus(db, store::ClearScope::AllSent, {}))
                return 4;
            if (!db.exec(QStringLiteral("UPDATE EntryMaster SET status = 'SEND'")))
                return 4;
        }
    }
    if (args[1] == QLatin1String("aside")) {
        QStringList addresses;
        if (!db.forEach(QStringLiteral("SELECT EmailID FROM EntryMaster ORDER BY rowid"), {},
                        [&](const store::RowView& row) {
                            addresses << row.text(0);
                            return true;
                        }))
            return 4;
        for (const QString& address : addresses)
            if (!store::setAside(db, address, QDate(2026, 12, 16)))
                return 4;
        return 0;
    }
    return 2;
}
