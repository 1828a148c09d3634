/*
 * Creates files, and narrows existing files or folders, so that group and others have no rights to
 * them. Failures come back as a Status whose message holds the path and the system's reason.
 */
#include "core/OwnerOnly.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace sollerin::core {

Status createOwnerOnlyFile(const QString& path)
{
    QFile file(path);
    // Made with the narrow mode at once: it is never readable by others, not even for a moment.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return Error::program(
            QStringLiteral("The file %1 cannot be made: %2").arg(QDir::toNativeSeparators(path), file.errorString()),
            int(file.error()));
    return {};
}

Status restrictToOwner(const QString& path)
{
    // The mode is replaced as a whole, not reduced: a file at 0644 becomes 0600 and a folder at
    // 0755 becomes 0700. Without the owner's execute bit, a folder could no longer be entered.
    QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (QFileInfo(path).isDir())
        mode |= QFileDevice::ExeOwner;
    QFile file(path);
    if (!file.setPermissions(mode))
        return Error::program(QStringLiteral("The access rights of %1 cannot be narrowed to its owner: %2")
                                  .arg(QDir::toNativeSeparators(path), file.errorString()),
                              int(file.error()));
    return {};
}

} // namespace sollerin::core
