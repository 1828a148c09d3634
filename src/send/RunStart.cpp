#include "send/RunStart.h"

#include "core/Clock.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>

#include <cerrno>

namespace sollerin::send {

QString runQuestion(qint64 count, const store::GridFilter& s)
{
    const bool everyone = s.user == QLatin1String("Admin");
    QString text = QStringLiteral("Send to %1 pending addresses of %2")
                       .arg(count)
                       .arg(everyone || s.user.isEmpty() ? QStringLiteral("all users") : s.user);
    if (!everyone) {
        for (const auto& [name, value] :
             {std::pair{"category", &s.category}, std::pair{"country", &s.country}, std::pair{"city", &s.city}}) {
            if (!value->isEmpty())
                text += QStringLiteral(", %1 %2").arg(QLatin1String(name), *value);
        }
        if (s.from.isValid())
            text += QStringLiteral(", entered from %1").arg(core::dateText(s.from));
        if (s.to.isValid())
            text += QStringLiteral(", entered until %1").arg(core::dateText(s.to));
    }
    return text + QLatin1Char('?');
}

Status roomToRun(const QString& databaseFile)
{
    if (databaseFile.isEmpty())
        return {}; // a database without a file keeps its outcomes in memory
    const QString folder = QFileInfo(databaseFile).absolutePath();
    const QStorageInfo disk(folder);
    if (!disk.isValid() || !disk.isReady())
        return {}; // nothing known of the disk: the writes themselves will tell
    const qint64 free = disk.bytesAvailable();
    if (free >= kRunRoomBytes)
        return {};
    const QLocale c = QLocale::c();
    return Error::system(
        ENOSPC, QStringLiteral("Sending did not start: the disk of %1 has %2 KiB free, and a run needs at least %3 KiB "
                               "to keep its outcomes. Make room on it and start again.")
                    .arg(QDir::toNativeSeparators(folder))
                    .arg(c.toString(free / 1024))
                    .arg(c.toString(kRunRoomBytes / 1024)));
}

} // namespace sollerin::send
