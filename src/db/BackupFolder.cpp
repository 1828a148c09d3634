/*
 * Keeps a database's copies in one folder with their file names as the record: no list is stored,
 * and each query reads the folder again. copyNamed() decides what counts as a copy, found() sorts
 * what it accepts, and the listing, pruning and numbering build on that. A new copy goes through
 * newCopyFile(), is filled by the caller and gets its lasting name in finish(); before that rename
 * its name does not match, so the queries pass over it.
 */
#include "db/BackupFolder.h"

#include "core/OwnerOnly.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <tuple>

namespace sollerin::db {

namespace {

// Fixed width with the largest unit first, so sorting the text sorts by time. The digits in
// copyNamed()'s pattern must keep to this form.
const QString kStampFormat = QStringLiteral("yyyyMMdd-HHmmss");
const QString kPartial = QStringLiteral(".partial");

} // namespace

// Only the last suffix is cut: "a.b.mdb" has the stem "a.b". Nothing is created on the disk here.
BackupFolder::BackupFolder(const QString& databasePath)
    : folder_(QFileInfo(databasePath).absoluteDir().filePath(QStringLiteral("backups"))),
      stem_(QFileInfo(databasePath).completeBaseName())
{ }

std::optional<BackupFolder::Copy> BackupFolder::copyNamed(const QString& file) const
{
    // stem-date-time[-n]-occasion.mdb; n tells apart copies made within one second.
    static const QString pattern = QStringLiteral("^%1-(\\d{8}-\\d{6})(?:-(\\d+))?-([a-z-]+)\\.mdb$");
    // Escaped, since a dot or bracket in the database's name would otherwise act as part of the
    // pattern.
    const QRegularExpression name(pattern.arg(QRegularExpression::escape(stem_)));
    const QRegularExpressionMatch m = name.match(file);
    if (!m.hasMatch())
        return std::nullopt;
    // "Brimtack-20261216-103000-2-import.mdb" gives the stamp "20261216-103000", n 2 and "import";
    // without the "-2", n is 1.
    return Copy{m.captured(1), m.captured(2).isEmpty() ? 1 : m.captured(2).toInt(), file, m.captured(3)};
}

std::vector<BackupFolder::Copy> BackupFolder::found() const
{
    std::vector<Copy> out;
    for (const QString& file : QDir(folder_).entryList(QDir::Files))
        if (std::optional<Copy> copy = copyNamed(file))
            out.push_back(std::move(*copy));
    // n is compared as a number, so the tenth copy of a second comes after the second one; by name
    // alone it would come before.
    std::sort(out.begin(), out.end(), [](const Copy& a, const Copy& b) {
        return std::tie(a.stamp, a.n, a.file) < std::tie(b.stamp, b.n, b.file);
    });
    return out;
}

QStringList BackupFolder::copies() const
{
    QStringList out;
    for (const Copy& copy : found())
        out << QDir(folder_).filePath(copy.file);
    return out;
}

std::optional<BackupFolder::Made> BackupFolder::madeOf(const QString& copy) const
{
    const std::optional<Copy> named = copyNamed(QFileInfo(copy).fileName());
    if (!named)
        return std::nullopt;
    // The pattern checks digits, not the calendar: a month 13 matches and gives an invalid `at`,
    // which callers have to test for.
    return Made{QDateTime::fromString(named->stamp, kStampFormat), named->occasion};
}

bool BackupFolder::hasCopyFrom(const QDate& day) const
{
    const QString prefix = stem_ + QLatin1Char('-') + day.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('-');
    const QStringList all = copies();
    return std::any_of(all.begin(), all.end(),
                       [&prefix](const QString& copy) { return QFileInfo(copy).fileName().startsWith(prefix); });
}

Result<QString> BackupFolder::newCopyFile(const QString& occasion) const
{
    if (!QDir().mkpath(folder_))
        return Error::program(QFileInfo::exists(folder_)
                                  ? QStringLiteral("a file of that name stands where the folder goes")
                                  : QStringLiteral("the folder cannot be made"),
                              1);
    if (Status s = core::restrictToOwner(folder_); !s)
        return s.error();
    const QString stamp = QDateTime::currentDateTime().toString(kStampFormat);
    // One more than the highest number of this second: with copies 1 and 2 there, the new one is
    // 3. The first carries no number.
    int n = 1;
    for (const Copy& copy : found())
        if (copy.stamp == stamp)
            n = std::max(n, copy.n + 1);
    const QString file =
        QDir(folder_).filePath(stem_ + QLatin1Char('-') + stamp + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) +
                               QLatin1Char('-') + occasion + QStringLiteral(".mdb"));
    if (Status s = core::createOwnerOnlyFile(file + kPartial); !s)
        return s.error();
    return QString(file + kPartial);
}

Result<QString> BackupFolder::finish(const QString& partial) const
{
    // Cuts by length without looking, so `partial` must be a path that newCopyFile() returned.
    // QFile::rename does not overwrite an existing file.
    const QString file = partial.chopped(kPartial.size());
    if (!QFile::rename(partial, file))
        return Error::program(QStringLiteral("%1 cannot be renamed to %2")
                                  .arg(QDir::toNativeSeparators(partial), QDir::toNativeSeparators(file)),
                              1);
    return file;
}

void BackupFolder::prune() const
{
    const QStringList all = copies();
    // The list is oldest first: of nine copies, indexes 0 and 1 go; with seven or fewer, none.
    for (qsizetype i = 0; i + kKept < all.size(); ++i)
        QFile::remove(all[i]);
    // A copy being made now is minutes old at the most.
    const QDateTime dayAgo = QDateTime::currentDateTime().addDays(-1);
    const QDir dir(folder_);
    for (const QFileInfo& left : dir.entryInfoList({stem_ + QStringLiteral("-*.mdb.partial*")}, QDir::Files))
        if (left.lastModified() < dayAgo)
            QFile::remove(left.filePath());
}

} // namespace sollerin::db
