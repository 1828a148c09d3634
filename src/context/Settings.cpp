#include "context/Settings.h"

#include "core/OwnerOnly.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringTokenizer>

namespace sollerin::app {

namespace {

const QString kPasswordKey = QStringLiteral("database/password");

// Databases made before each had a key of its own were all made with this one.
const QString kOldSharedKey = QStringLiteral("qtrvk82");

Status unreadable(const QString& file, const QString& why)
{
    return Error::program(
        QStringLiteral("The settings file %1 cannot be read: %2.").arg(QDir::toNativeSeparators(file), why), 1);
}

// Lines of an INI file: blank, a comment, a [section] or a key=value.
bool isIniText(const QByteArray& bytes)
{
    if (bytes.contains('\0'))
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    if (utf8.hasError())
        return false;
    for (QStringView line : QStringTokenizer(text, QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) ? !line.contains(QLatin1Char(']')) : !line.contains(QLatin1Char('=')))
            return false;
    }
    return true;
}

// A settings file that does not exist is fine: the defaults apply.
Status readable(const QString& file)
{
    const QFileInfo info(file);
    if (!info.exists())
        return {};
    if (info.isDir())
        return unreadable(file, QStringLiteral("it is a folder"));
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return unreadable(file, f.errorString());
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return unreadable(file, f.errorString());
    if (!isIniText(bytes))
        return unreadable(file, QStringLiteral("it is not a settings file of lines \"key=value\" under [sections]"));
    return {};
}

} // namespace

QString Settings::databasePath() const
{
    return QDir(databaseFolder).filePath(QStringLiteral("Brimtack.mdb"));
}

QString Settings::windowStateFile() const
{
    if (settingsFile.isEmpty())
        return {};
    const QFileInfo ini(settingsFile);
    return ini.dir().filePath(ini.completeBaseName() + QStringLiteral("-window.ini"));
}

QString Settings::databaseKey() const
{
    return databasePassword.isEmpty() ? kOldSharedKey : databasePassword;
}

QString defaultDatabaseFolder()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    if (!programFolder.isEmpty() && QFileInfo(programFolder).isWritable())
        return programFolder;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

Status Settings::storeDatabasePassword(const QString& password)
{
    if (settingsFile.isEmpty())
        return Error::program(QStringLiteral("There is no settings file to keep the database's key in."), 1);
    const QString native = QDir::toNativeSeparators(settingsFile);
    if (!QDir().mkpath(QFileInfo(settingsFile).absolutePath()))
        return Error::program(QStringLiteral("The folder of the settings file %1 cannot be made.").arg(native), 1);
    // Narrowed before the key is in it; the file is rewritten keeping its rights.
    Status narrow = QFileInfo::exists(settingsFile) ? core::restrictToOwner(settingsFile)
                                                    : core::createOwnerOnlyFile(settingsFile);
    if (!narrow)
        return narrow;
    {
        QSettings ini(settingsFile, QSettings::IniFormat);
        ini.setValue(kPasswordKey, password);
        ini.sync();
        if (ini.status() != QSettings::NoError)
            return Error::program(
                QStringLiteral("The database's key cannot be written to the settings file %1.").arg(native), 1);
    }
    if (narrow = core::restrictToOwner(settingsFile); !narrow)
        return narrow;
    databasePassword = password;
    return {};
}

Result<Settings> Settings::load(const QString& iniPath)
{
    std::unique_ptr<QSettings> ini;
    if (iniPath.isEmpty())
        ini = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Sollerin"),
                                          QStringLiteral("Sollerin"));
    else
        ini = std::make_unique<QSettings>(iniPath, QSettings::IniFormat);
    // Read here first: the settings reader passes over what it cannot read without a word.
    if (Status read = readable(ini->fileName()); !read)
        return read.error();

    auto text = [&](const QString& key, const QString& fallback) {
        const QVariant v = ini->value(key);
        return v.isValid() ? v.toString() : fallback;
    };
    Settings s;
    s.settingsFile = ini->fileName();
    s.databaseFolder = text(QStringLiteral("database/folder"), QString());
    if (s.databaseFolder.trimmed().isEmpty())
        s.databaseFolder = defaultDatabaseFolder();
    s.databasePassword = text(kPasswordKey, QString());
    s.domains.oldDomain = text(QStringLiteral("mail/oldDomain"), QString()).trimmed();
    s.domains.newDomain = text(QStringLiteral("mail/newDomain"), QString()).trimmed();
    s.caFile = text(QStringLiteral("mail/caFile"), QString());
    s.dataFolder = text(QStringLiteral("paths/dataFolder"), QString());
    if (s.dataFolder.trimmed().isEmpty())
        s.dataFolder = s.databaseFolder;
    // Whole numbers; a text that is none keeps the default.
    auto number = [&](const QString& key, int fallback, int least) {
        bool ok = false;
        const int n = text(key, QString()).trimmed().toInt(&ok);
        return ok && n >= least ? n : fallback;
    };
    s.sendLogKeepDays = number(QStringLiteral("sendlog/keepDays"), s.sendLogKeepDays, 1);
    s.slowDownPauseSeconds = number(QStringLiteral("mail/slowDownPause"), s.slowDownPauseSeconds, 0);
    s.slowDownRetries = number(QStringLiteral("mail/slowDownRetries"), s.slowDownRetries, 0);
    return s;
}

} // namespace sollerin::app
