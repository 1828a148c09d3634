/*
 * Loads the installation settings from an INI file, and writes the database's key back into it.
 * Loading first checks who owns and may write the file and its folders, then whether its bytes
 * read as INI text, and only then takes values from it, filling gaps with defaults. The first
 * failed check ends the load with an error that names the file. Storing a key narrows the file's
 * rights before and after the write, and updates the object in memory last. The paths and the key
 * handed to other code are computed from the loaded fields at each call.
 */
#include "context/Settings.h"

#include "core/OwnerOnly.h"
#include "core/SafeFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringTokenizer>

#include <sys/stat.h>
#include <unistd.h>

namespace sollerin::context {

namespace {

// Shared by load() and storeDatabasePassword(), so a key written by one is found by the other at
// the next start.
const QString kPasswordKey = QStringLiteral("database/password");
const QString kDatabaseFile = QStringLiteral("Brimtack.mdb");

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
    // A zero byte is valid UTF-8, so the decoder below would let it through; it is refused here as
    // a sign of a binary file.
    if (bytes.contains('\0'))
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    if (utf8.hasError())
        return false;
    // Trimming also removes the carriage return of files with CRLF line ends. An empty file
    // passes, as it has only a blank line. "[mail" fails for want of the closing bracket, and
    // "keepDays 30" fails for want of "=".
    for (QStringView line : QStringTokenizer(text, QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) ? !line.contains(QLatin1Char(']')) : !line.contains(QLatin1Char('=')))
            return false;
    }
    return true;
}

QString modeText(mode_t mode)
{
    // Four octal digits, padded with zeros, as chmod takes them: 0644 gives "0644", and a sticky
    // folder gives "1777". The mask drops the file type bits that st_mode also carries.
    return QStringLiteral("%1").arg(uint(mode & 07777), 4, 8, QLatin1Char('0'));
}

// Written to by group or others: another account can change what it holds.
bool othersMayWrite(const struct stat& st)
{
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Only this account may change the settings: the file (a link's target
// included) is its own and no one else's to write, and so is each folder it
// lies in, unless the folder is the system's or, like /tmp, lets nobody
// rename or remove another's file.
Status trusted(const QString& file)
{
    // The effective user id counts, since it is the one the system checks when files are opened.
    const uid_t me = ::geteuid();
    const QString native = QDir::toNativeSeparators(file);
    struct stat st { };
    // stat() follows links, so the owner and mode compared below are those of the link's target.
    // When it fails, the file's own checks are skipped and only its folder is examined.
    const bool exists = ::stat(QFile::encodeName(file).constData(), &st) == 0;
    if (exists && st.st_uid != me)
        return Error::program(
            QStringLiteral("The settings file %1 belongs to another account (user id %2): whoever owns it can "
                           "read the database's key or point Sollerin at another database or mail server. Use a "
                           "settings file of your own: cp %1 FILE && chmod 600 FILE, then start Sollerin with "
                           "--settings FILE.")
                .arg(native)
                .arg(st.st_uid));
    // Limited to regular files, so that a folder given by mistake gets the plainer "it is a
    // folder" answer from readable().
    if (exists && S_ISREG(st.st_mode) && othersMayWrite(st))
        return Error::program(QStringLiteral("The settings file %1 may be changed by other accounts (mode %2): "
                                             "run chmod go-w %1 and start Sollerin again.")
                                  .arg(native, modeText(st.st_mode)));
    // Both ends of a link are checked: for /home/ann/s.ini pointing to /srv/conf/s.ini, the
    // folders are /home/ann and /srv/conf. Whoever can write to the first could swap the link, and
    // to the second, the file. The target is resolved only for an existing file, because
    // canonicalFilePath() is empty otherwise.
    QStringList folders{QFileInfo(file).absolutePath()};
    if (exists) {
        const QString target = QFileInfo(QFileInfo(file).canonicalFilePath()).absolutePath();
        if (!folders.contains(target))
            folders << target;
    }
    for (const QString& folder : folders) {
        struct stat dir { };
        if (::stat(QFile::encodeName(folder).constData(), &dir) != 0)
            continue; // made later, by this account
        const QString nativeFolder = QDir::toNativeSeparators(folder);
        if (dir.st_uid != me && dir.st_uid != 0)
            return Error::program(QStringLiteral("The folder %1 of the settings file %2 belongs to another account "
                                                 "(user id %3), which can replace the file. Keep the settings file "
                                                 "in a folder of your own and name it with --settings FILE.")
                                      .arg(nativeFolder, native)
                                      .arg(dir.st_uid));
        // Mode 0775 is refused, while 1777 passes because of its sticky bit.
        if (othersMayWrite(dir) && (dir.st_mode & S_ISVTX) == 0)
            return Error::program(QStringLiteral("The folder %1 of the settings file %2 may be changed by other "
                                                 "accounts (mode %3), who can replace the file: run chmod go-w %1 "
                                                 "and start Sollerin again.")
                                      .arg(nativeFolder, native, modeText(dir.st_mode)));
    }
    return {};
}

// A settings file that does not exist is fine: the defaults apply.
Status readable(const QString& file)
{
    // Gives a reason for each way reading can fail. The read error is tested separately after
    // readAll(), which returns what it got so far and does not itself report a failure.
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
    return QDir(databaseFolder).filePath(kDatabaseFile);
}

QString Settings::windowStateFile() const
{
    if (settingsFile.isEmpty())
        return {};
    const QFileInfo ini(settingsFile);
    // completeBaseName() cuts only the last suffix, so "office.test.ini" gives
    // "office.test-window.ini" and two such settings files in one folder do not share a state
    // file.
    return ini.dir().filePath(ini.completeBaseName() + QStringLiteral("-window.ini"));
}

QString Settings::databaseKey() const
{
    return databasePassword.isEmpty() ? kOldSharedKey : databasePassword;
}

QString defaultDatabaseFolder(bool* inProgramFolder)
{
    // The program's folder wins only if the database file is already in it; a new installation
    // therefore gets the user's data folder. The flag is written in both cases, and a null pointer
    // is accepted.
    const QString programFolder = QCoreApplication::applicationDirPath();
    const bool found = !programFolder.isEmpty() && QFileInfo::exists(QDir(programFolder).filePath(kDatabaseFile));
    if (inProgramFolder)
        *inProgramFolder = found;
    return found ? programFolder : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

Status Settings::storeDatabasePassword(const QString& password)
{
    if (settingsFile.isEmpty())
        return Error::program(QStringLiteral("There is no settings file to keep the database's key in."), 1);
    const QString native = QDir::toNativeSeparators(settingsFile);
    // A folder made here is its owner's alone, whatever the umask: a start trusts no other.
    const QString folder = QFileInfo(settingsFile).absolutePath();
    if (!QFileInfo::exists(folder) && !core::makePrivateFolder(folder))
        return Error::program(QStringLiteral("The folder of the settings file %1 cannot be made.").arg(native), 1);
    // Narrowed before the key is in it; the file is rewritten keeping its rights.
    Status narrow =
        QFileInfo::exists(settingsFile) ? core::restrictToOwner(settingsFile) : core::createOwnerOnlyFile(settingsFile);
    if (!narrow)
        return narrow;
    {
        // The block closes the QSettings object before the rights are set again below. sync()
        // forces the write now, so that status() reports its outcome rather than leaving it to the
        // destructor.
        QSettings ini(settingsFile, QSettings::IniFormat);
        ini.setValue(kPasswordKey, password);
        ini.sync();
        if (ini.status() != QSettings::NoError)
            return Error::program(
                QStringLiteral("The database's key cannot be written to the settings file %1.").arg(native), 1);
    }
    // Repeated because QSettings may replace the file while saving, and the key is in it by now.
    if (narrow = core::restrictToOwner(settingsFile); !narrow)
        return narrow;
    // Set last: after any error above, this object still holds the key it had before, even if the
    // file was already written.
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
    // Ownership is judged before content, so a file that another account controls is refused
    // whatever it holds.
    if (Status safe = trusted(ini->fileName()); !safe)
        return safe.error();
    // Read here first: the settings reader passes over what it cannot read without a word.
    if (Status read = readable(ini->fileName()); !read)
        return read.error();

    // The fallback applies only when the key is absent. A line such as "folder=" is present and
    // yields an empty text, which is why the folders below are tested for emptiness as well.
    auto text = [&](const QString& key, const QString& fallback) {
        const QVariant v = ini->value(key);
        return v.isValid() ? v.toString() : fallback;
    };
    Settings s;
    s.settingsFile = ini->fileName();
    s.databaseFolder = text(QStringLiteral("database/folder"), QString());
    if (s.databaseFolder.trimmed().isEmpty())
        s.databaseFolder = defaultDatabaseFolder(&s.databaseInProgramFolder);
    s.databasePassword = text(kPasswordKey, QString());
    // The key is for this account's eyes only.
    struct stat st { };
    // Needed only when the file holds a key: mode 0640 has the group's read bit and is narrowed,
    // 0600 is left alone. If narrowing fails, the load fails. st keeps the mode from before the
    // change, which is the one the notice reports.
    if (!s.databasePassword.isEmpty() && ::stat(QFile::encodeName(s.settingsFile).constData(), &st) == 0 &&
        (st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        if (Status narrowed = core::restrictToOwner(s.settingsFile); !narrowed)
            return narrowed.error();
        s.notice = QStringLiteral("The settings file %1 holds the database's key and was readable by other accounts "
                                  "(mode %2): Sollerin narrowed it to 0600.")
                       .arg(QDir::toNativeSeparators(s.settingsFile), modeText(st.st_mode));
    }
    s.domains.oldDomain = text(QStringLiteral("mail/oldDomain"), QString()).trimmed();
    s.domains.newDomain = text(QStringLiteral("mail/newDomain"), QString()).trimmed();
    s.caFile = text(QStringLiteral("mail/caFile"), QString());
    s.dataFolder = text(QStringLiteral("paths/dataFolder"), QString());
    // Must follow the choice of the database folder above, since it takes over the resolved path.
    if (s.dataFolder.trimmed().isEmpty())
        s.dataFolder = s.databaseFolder;
    // Whole numbers; a text that is none keeps the default.
    auto number = [&](const QString& key, int fallback, int least) {
        bool ok = false;
        const int n = text(key, QString()).trimmed().toInt(&ok);
        // Out of range counts as unset rather than being clamped: keepDays=0 is below 1 and leaves
        // 180, slowDownPause=0 is allowed and means no pause, and "12.5" is no whole number and
        // keeps the default.
        return ok && n >= least ? n : fallback;
    };
    s.sendLogKeepDays = number(QStringLiteral("sendlog/keepDays"), s.sendLogKeepDays, 1);
    s.slowDownPauseSeconds = number(QStringLiteral("mail/slowDownPause"), s.slowDownPauseSeconds, 0);
    s.slowDownRetries = number(QStringLiteral("mail/slowDownRetries"), s.slowDownRetries, 0);
    return s;
}

} // namespace sollerin::context
