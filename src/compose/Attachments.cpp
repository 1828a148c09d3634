#include "compose/Attachments.h"

#include "app/MainWindow.h"
#include "ui_frmBrimtack.h"

namespace sollerin::compose {

Attachments::Attachments(app::MainWindow& window) : w_(window)
{
    QObject::connect(w_.ui().btnAdd, &QPushButton::clicked, &w_, [this] { addFromDialog(); });
    QObject::connect(w_.ui().btnClear, &QPushButton::clicked, &w_, [this] { clear(); });
}

void Attachments::clear()
{
    list_.clear();
    w_.ui().textAttachments->clear();
    w_.ui().textAttachments->setToolTip(QString());
}

void Attachments::add(const QString& path)
{
    if (path.isEmpty())
        return;
    list_.add(path);
    QLineEdit* box = w_.ui().textAttachments;
    box->setText(box->text() + AttachmentList::entryText(path));
    box->setToolTip(list_.paths().join(QLatin1Char('\n')));
}

void Attachments::addFromDialog()
{
    const QString chosen =
        w_.ctx().dialogs.openFile(&w_, QStringLiteral("Add Attachment"), QStringLiteral("All files (*)"));
    if (!chosen.isEmpty())
        dlgFile_.fileName = chosen;
    add(dlgFile_.fileName);
}

void Attachments::loadFromTemplate(const QString& path)
{
    clear();
    if (path.isEmpty())
        return;
    add(path);
    dlgFile_.fileName = path;
}

} // namespace sollerin::compose
