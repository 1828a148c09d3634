#include "compose/Attachments.h"

#include "context/AppContext.h"
#include "context/WindowState.h"
#include "ui_ComposePanel.h"

namespace sollerin::compose {

Attachments::Attachments(QWidget& panel, Ui::ComposePanel& ui, context::AppContext& ctx)
    : panel_(panel), ui_(ui), ctx_(ctx)
{
    QObject::connect(ui_.btnAdd, &QPushButton::clicked, &panel_, [this] { addFromDialog(); });
    QObject::connect(ui_.btnClear, &QPushButton::clicked, &panel_, [this] { clear(); });
}

void Attachments::clear()
{
    list_.clear();
    ui_.textAttachments->clear();
    ui_.textAttachments->setToolTip(QString());
}

void Attachments::add(const QString& path)
{
    if (path.isEmpty())
        return;
    list_.add(path);
    QLineEdit* box = ui_.textAttachments;
    // With "x.txt; " in the box, adding "/tmp/a.pdf" gives "x.txt; a.pdf; "; the full paths appear
    // only in the tooltip.
    box->setText(box->text() + AttachmentList::entryText(path));
    box->setToolTip(list_.paths().join(QLatin1Char('\n')));
}

void Attachments::addFromDialog()
{
    const context::WindowState state(ctx_.settings);
    const QString chosen =
        ctx_.dialogs.openFile(panel_.window(), QStringLiteral("Add Attachment"), QStringLiteral("All files (*)"),
                              state.folderFor(context::FileFolder::Attachments));
    state.keepFolderOf(context::FileFolder::Attachments, chosen);
    if (!chosen.isEmpty())
        dlgFile_.fileName = chosen;
    add(dlgFile_.fileName);
}

void Attachments::loadFromTemplate(const QStringList& paths)
{
    clear();
    for (const QString& path : paths)
        add(path);
    // A template without attachments leaves the remembered name as it was.
    if (!paths.isEmpty())
        dlgFile_.fileName = paths.last();
}

} // namespace sollerin::compose
