#include "context/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace sollerin::app {

QString Settings::databasePath() const
{
    return QDir(databaseFolder).filePath(QStringLiteral("Brimtack.mdb"));
}

QString defaultDatabaseFolder()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    if (!programFolder.isEmpty() && QFileInfo(programFolder).isWritable())
        return programFolder;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

Settings Settings::load(const QString& iniPath)
{
    std::unique_ptr<QSettings> ini;
    if (iniPath.isEmpty())
        ini = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Sollerin"),
                                          QStringLiteral("Sollerin"));
    else
        ini = std::make_unique<QSettings>(iniPath, QSettings::IniFormat);

    auto text = [&](const char* key, const QString& fallback) {
        const QVariant v = ini->value(QLatin1String(key));
        return v.isValid() ? v.toString() : fallback;
    };
    Settings s;
    s.settingsFile = ini->fileName();
    s.databaseFolder = text("database/folder", QString());
    if (s.databaseFolder.trimmed().isEmpty())
        s.databaseFolder = defaultDatabaseFolder();
    s.databasePassword = text("database/password", QStringLiteral("qtrvk82"));
    s.domains.oldDomain = text("mail/oldDomain", QString()).trimmed();
    s.domains.newDomain = text("mail/newDomain", QString()).trimmed();
    s.caFile = text("mail/caFile", QString());
    s.dataFolder = text("paths/dataFolder", QString());
    if (s.dataFolder.trimmed().isEmpty())
        s.dataFolder = s.databaseFolder;
    return s;
}

} // namespace sollerin::app
