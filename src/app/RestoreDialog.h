#pragma once
// The copies of the backups folder, newest first, with the moment each was
// made, what it was made before and how many addresses it holds; the
// operator picks the one to go back to.

#include "db/BackupRestore.h"

#include <QDialog>

#include <vector>

class QTreeWidget;
class QPushButton;

namespace sollerin::app {

class RestoreDialog : public QDialog {
    Q_OBJECT
public:
    RestoreDialog(std::vector<db::BackupCopy> copies, QWidget* parent = nullptr);

    // The copy picked; nothing when none is.
    const db::BackupCopy* chosen() const;

    // The occasion as the list shows it.
    static QString occasionText(const QString& occasion);

private:
    std::vector<db::BackupCopy> copies_;
    QTreeWidget* list_ = nullptr;
    QPushButton* restore_ = nullptr;
};

} // namespace sollerin::app
