#include "app/RestoreDialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace sollerin::app {

QString RestoreDialog::occasionText(const QString& occasion)
{
    if (occasion == QLatin1String("import"))
        return QStringLiteral("before an import");
    if (occasion == QLatin1String("clear-status"))
        return QStringLiteral("before clearing send states");
    if (occasion == QLatin1String("daily"))
        return QStringLiteral("first start of the day");
    return occasion;
}

RestoreDialog::RestoreDialog(std::vector<db::BackupCopy> copies, QWidget* parent)
    : QDialog(parent), copies_(std::move(copies))
{
    setObjectName(QStringLiteral("dlgRestoreBackup"));
    setWindowTitle(QStringLiteral("Restore a backup"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Copies of the database, newest first. The database in use now is kept "
                                            "beside the copy that takes its place."),
                             this);
    label->setWordWrap(true);
    layout->addWidget(label);
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("lstBackups"));
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels(
        {QStringLiteral("Date"), QStringLiteral("Occasion"), QStringLiteral("Addresses"), QStringLiteral("File")});
    for (const db::BackupCopy& copy : copies_) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, copy.made.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
        item->setText(1, occasionText(copy.occasion));
        item->setText(2, copy.addresses < 0 ? QStringLiteral("cannot be read") : QString::number(copy.addresses));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(3, QFileInfo(copy.file).fileName());
    }
    list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(this);
    restore_ = buttons->addButton(QStringLiteral("Restore"), QDialogButtonBox::AcceptRole);
    restore_->setObjectName(QStringLiteral("cmdRestore"));
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cmdCancel"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A copy the key cannot read cannot be restored.
    const auto pickable = [this] {
        const db::BackupCopy* copy = chosen();
        restore_->setEnabled(copy && copy->addresses >= 0);
    };
    connect(list_, &QTreeWidget::currentItemChanged, this, pickable);
    if (list_->topLevelItemCount() > 0)
        list_->setCurrentItem(list_->topLevelItem(0));
    pickable();
    resize(640, 320);
}

const db::BackupCopy* RestoreDialog::chosen() const
{
    const int row = list_->indexOfTopLevelItem(list_->currentItem());
    return row >= 0 && row < int(copies_.size()) ? &copies_[std::size_t(row)] : nullptr;
}

} // namespace sollerin::app
