#pragma once
// The files to attach: an ordered list of full paths that always ends with
// one empty slot. Adding a path fills that slot and opens a new one.

#include <QStringList>

namespace sollerin::compose {

class AttachmentList {
public:
    AttachmentList() { clear(); }

    // Back to the one empty slot.
    void clear() { slots_ = QStringList{QString()}; }
    // Puts a non-empty path into the empty last slot; empty paths are not added.
    void add(const QString& path);

    // Every slot, the empty last one included.
    const QStringList& allSlots() const { return slots_; }
    // The paths to attach: all slots but the last.
    QStringList paths() const { return slots_.mid(0, slots_.size() - 1); }

    // What the attachment box shows for a path: its file name and "; ".
    static QString entryText(const QString& path);
    // The file name: the text after the last "/" (the last backslash in a
    // path stored on a system that separates with backslashes), the whole
    // path without a separator.
    static QString fileName(const QString& path);

private:
    QStringList slots_;
};

} // namespace sollerin::compose
