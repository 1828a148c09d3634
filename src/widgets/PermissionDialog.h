#pragma once
// The "Authorization" box that asks for the admin password. What its Ok
// button does is up to the window that opens it.

#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class frmPermission;
}

namespace sollerin::widgets {

class PermissionDialog : public QDialog {
    Q_OBJECT
public:
    // objectName is "frmPermission" or "frmPermission2".
    PermissionDialog(const QString& objectName, QWidget* parent);
    ~PermissionDialog() override;

    QString typedPassword() const;
    // Empties the password box and gives it the focus, for another try.
    void retry();
    void setOkHandler(std::function<void()> handler) { okHandler_ = std::move(handler); }

private:
    std::unique_ptr<Ui::frmPermission> ui_;
    std::function<void()> okHandler_;
};

} // namespace sollerin::widgets
