#pragma once
// Saving users and templates from the main window (`cmdUpdate`): after the
// admin password is given in "Authorization" (`frmPermission`), the settings
// fields become the `user` row named in cmbUser2 and the compose fields the
// `template` row named in cmbTemplate.

#include <QString>

#include <optional>

class QWidget;

namespace sollerin::app {
class MainWindow;
}
namespace sollerin::widgets {
class PermissionDialog;
}

namespace sollerin::compose {

class Attachments;

class AdminSave {
public:
    AdminSave(app::MainWindow& window, Attachments& attachments);

    // `cmdUpdate`: both names must be given; then the password dialog, modally.
    void saveUserAndTemplate();
    // `cmdpOk` of the dialog: checks the admin password and saves.
    void save(widgets::PermissionDialog& dialog);

private:
    // The login password to store for the user, hashed; nullopt when a new
    // password could not be hashed.
    std::optional<QString> loginPassword(const QString& user, QWidget* parent);

    app::MainWindow& w_;
    Attachments& attachments_;
};

} // namespace sollerin::compose
