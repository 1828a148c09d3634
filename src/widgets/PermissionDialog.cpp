/*
 * Runs the password prompt: Enter leads from the filled box to Ok, and Ok calls the handler, which
 * can read typedPassword and call retry to ask again.
 */
#include "widgets/PermissionDialog.h"

#include "widgets/WidgetHooks.h"
#include "ui_frmPermission.h"

#include <QKeyEvent>

namespace sollerin::widgets {

PermissionDialog::PermissionDialog(const QString& objectName, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::frmPermission>())
{
    ui_->setupUi(this);
    setObjectName(objectName);
    // Lets Enter press Ok once the button has the focus.
    ui_->cmdpOk->setAutoDefault(true);
    // Enter in a filled password box moves on to Ok; in an empty one it does nothing.
    widgets::onKeyPress(ui_->txtPpw, [this](QKeyEvent* e) {
        if (widgets::keyCode(e) != 13)
            return false;
        if (!ui_->txtPpw->text().isEmpty())
            ui_->cmdpOk->setFocus(Qt::TabFocusReason);
        // Swallowed even when the box is empty; otherwise QDialog would take Enter as a press of
        // its default button.
        return true;
    });
    connect(ui_->cmdpOk, &QPushButton::clicked, this, [this] {
        if (okHandler_)
            okHandler_();
    });
}

PermissionDialog::~PermissionDialog() = default;

QString PermissionDialog::typedPassword() const
{
    return ui_->txtPpw->text();
}

void PermissionDialog::retry()
{
    ui_->txtPpw->clear();
    ui_->txtPpw->setFocus(Qt::OtherFocusReason);
}

} // namespace sollerin::widgets
