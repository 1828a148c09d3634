#pragma once
// What the window keeps between starts beside its size and dividers: where
// the operator left off (the last user, the From name, the template, the
// Lists filters) and the folder each kind of file was last taken from. It
// lives in Settings::windowStateFile(), readable by its owner only; without a
// settings file nothing is kept.

#include "context/Settings.h"

#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

namespace sollerin::context {

// The kinds of file whose dialogs each open where the last one came from.
enum class FileFolder {
    Import,
    Attachments,
    Export
};

// The user who logged in last, whom the login window offers first.
inline const QString kLastUserKey = QStringLiteral("leftOff/user");

class WindowState {
public:
    explicit WindowState(const Settings& settings);

    // A kept value; an invalid one when none is kept.
    QVariant value(const QString& key) const;
    QString text(const QString& key) const { return value(key).toString(); }
    // Writes the values, making the file (for its owner only) when it is not
    // there yet; false when it cannot be written (the values are simply not kept).
    bool keep(const std::vector<std::pair<QString, QVariant>>& values) const;

    // The folder the last file of that kind came from; empty when none is
    // kept or it is gone.
    QString folderFor(FileFolder kind) const;
    // Keeps the folder of a chosen file; an empty path (a cancelled dialog) changes nothing.
    void keepFolderOf(FileFolder kind, const QString& chosenFile) const;

private:
    QString file_;
};

} // namespace sollerin::context
