#include "contacts/ContactPanel.h"

#include "app/MainWindow.h"
#include "ui_frmBrimtack.h"

namespace sollerin::contacts {

ContactPanel::ContactPanel(app::MainWindow& window) : w_(window) {}

void ContactPanel::deldupemails() {}

void ContactPanel::mkBlank()
{
    w_.ui().txtEmail->clear();
    w_.ui().lblAlert->clear();
    w_.ui().chkRemove->setChecked(false);
}

void ContactPanel::findExisting() {}

} // namespace sollerin::contacts
