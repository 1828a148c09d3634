#include "compose/ComposePanel.h"

#include "app/MainWindow.h"
#include "compose/AdminSave.h"
#include "compose/Attachments.h"
#include "compose/CharsetTable.h"
#include "compose/EditorControls.h"
#include "compose/ProfileFields.h"
#include "ui_frmBrimtack.h"

namespace sollerin::compose {

ComposePanel::ComposePanel(app::MainWindow& window)
    : w_(window), attachments_(std::make_unique<Attachments>(window)),
      editor_(std::make_unique<EditorControls>(window, attachments_->dlgFile())),
      profile_(std::make_unique<ProfileFields>(window, *attachments_)),
      admin_(std::make_unique<AdminSave>(window, *attachments_))
{ }

ComposePanel::~ComposePanel() = default;

void ComposePanel::fillCharsets()
{
    QComboBox* list = w_.ui().lstCharset;
    list->clear();
    for (const Charset& c : CharsetTable::rows())
        list->addItem(QString::fromLatin1(c.displayName), QString::fromLatin1(c.code));
    list->setCurrentIndex(CharsetTable::defaultRow());
}

void ComposePanel::fillFontsAndSizes()
{
    editor_->fillFontsAndSizes();
}
void ComposePanel::prepareEditor()
{
    editor_->prepareEditor();
}
void ComposePanel::clearAttachments()
{
    attachments_->clear();
}
void ComposePanel::loadSenderProfile()
{
    profile_->loadSenderProfile();
}
void ComposePanel::loadTemplateFields()
{
    profile_->loadTemplateFields();
}
void ComposePanel::saveUserAndTemplate()
{
    admin_->saveUserAndTemplate();
}
void ComposePanel::addAttachment()
{
    attachments_->addFromDialog();
}
void ComposePanel::chooseColor()
{
    editor_->chooseColor();
}
FileDialogState& ComposePanel::dlgFile()
{
    return attachments_->dlgFile();
}

} // namespace sollerin::compose
