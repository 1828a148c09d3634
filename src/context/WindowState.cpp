/*
 * Keeps small values between starts in an INI file beside the settings file. Each read or write
 * opens the file afresh, so the object holds just its path, fixed at construction. The folder
 * methods are built on the general ones and map a kind of file to its key. A missing path or file
 * reads as no value.
 */
#include "context/WindowState.h"

#include "core/OwnerOnly.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace sollerin::context {

namespace {

QString folderKey(FileFolder kind)
{
    switch (kind) {
    case FileFolder::Import:
        return QStringLiteral("folders/import");
    case FileFolder::Attachments:
        return QStringLiteral("folders/attachments");
    case FileFolder::Export:
        return QStringLiteral("folders/export");
    }
    return {};
}

} // namespace

WindowState::WindowState(const Settings& settings) : file_(settings.windowStateFile())
{ }

QVariant WindowState::value(const QString& key) const
{
    // Without a file there is nothing to look up, and the caller gets an invalid QVariant, which
    // text() turns into an empty string.
    if (file_.isEmpty() || !QFileInfo::exists(file_))
        return {};
    return QSettings(file_, QSettings::IniFormat).value(key);
}

bool WindowState::keep(const std::vector<std::pair<QString, QVariant>>& values) const
{
    if (file_.isEmpty())
        return false;
    // Nothing in it is secret, but it lives beside the key: for its owner only too.
    if (!QFileInfo::exists(file_) && !core::createOwnerOnlyFile(file_))
        return false; // no folder or no right to write
    {
        // Closed before the rights are narrowed below, so that nothing is written after that. A
        // failed sync returns false.
        QSettings state(file_, QSettings::IniFormat);
        for (const auto& [key, value] : values)
            state.setValue(key, value);
        state.sync();
        if (state.status() != QSettings::NoError)
            return false;
    }
    return bool(core::restrictToOwner(file_));
}

QString WindowState::folderFor(FileFolder kind) const
{
    const QString folder = text(folderKey(kind));
    // Checked at each call, because a folder kept earlier may since have been deleted or
    // unmounted.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void WindowState::keepFolderOf(FileFolder kind, const QString& chosenFile) const
{
    if (chosenFile.isEmpty())
        return;
    (void)keep({{folderKey(kind), QFileInfo(chosenFile).absolutePath()}});
}

} // namespace sollerin::context
