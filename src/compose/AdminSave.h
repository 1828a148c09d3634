#pragma once
// Saving users and templates (`cmdUpdate` of the run bar): after the admin
// password is given in "Authorization" (`frmPermission`), the SMTP settings
// become the `user` row of the user chosen in the mailbox filter and the
// compose fields the `template` row named in cmbTemplate.

#include "core/Result.h"

#include <QString>

class QWidget;

namespace Ui {
class ComposePanel;
}
namespace sollerin::context {
struct AppContext;
}
namespace sollerin::widgets {
class PermissionDialog;
}

namespace sollerin::compose {

class Attachments;
class SmtpPanel;

class AdminSave {
public:
    AdminSave(QWidget& panel, Ui::ComposePanel& ui, context::AppContext& ctx, SmtpPanel& smtp,
              Attachments& attachments);

    // The settings fields now hold the stored profile of `user` (nullopt:
    // of nobody, the load failed).
    void profileShown(std::optional<QString> user) { profileOf_ = std::move(user); }

    // `cmdUpdate`: both names must be given, and a stored profile is only
    // replaced by the fields loaded from it; then the password dialog, modally.
    void saveUserAndTemplate(const QString& user);
    // `cmdpOk` of the dialog: checks the admin password and saves.
    void save(widgets::PermissionDialog& dialog);

private:
    // The login password to store for the user, hashed; an error, the user
    // not to be saved, when a new password could not be hashed or "Admin"
    // was given none long enough.
    Result<QString> loginPassword(const QString& user, QWidget* parent);
    // False when saving would overwrite the stored profile of `user` with
    // fields not loaded from it, or the operator does not want it to blank
    // the server, the sender or the password.
    bool profileMaySave(const QString& user);

    QWidget& panel_;
    Ui::ComposePanel& ui_;
    context::AppContext& ctx_;
    SmtpPanel& smtp_;
    Attachments& attachments_;
    QString user_; // the user being saved
    std::optional<QString> profileOf_; // whose stored profile the fields were filled from
};

} // namespace sollerin::compose
