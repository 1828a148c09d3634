#include "compose/AdminSave.h"

#include "compose/Attachments.h"
#include "compose/ProfileStore.h"
#include "compose/SmtpPanel.h"
#include "context/AppContext.h"
#include "store/Accounts.h"
#include "store/PasswordHash.h"
#include "ui_ComposePanel.h"
#include "widgets/PermissionDialog.h"

namespace sollerin::compose {

namespace {

using Icon = widgets::Dialogs::Icon;

} // namespace

AdminSave::AdminSave(QWidget& panel, Ui::ComposePanel& ui, app::AppContext& ctx, SmtpPanel& smtp,
                     Attachments& attachments)
    : panel_(panel), ui_(ui), ctx_(ctx), smtp_(smtp), attachments_(attachments)
{ }

void AdminSave::saveUserAndTemplate(const QString& user)
{
    auto& dialogs = ctx_.dialogs;
    QWidget* window = panel_.window();
    if (ui_.cmbTemplate->currentText().isEmpty()) {
        dialogs.message(window, QStringLiteral("Please Enter / Select Template!"), app::kProgramTitle,
                        Icon::Information);
        return;
    }
    if (user.isEmpty()) {
        dialogs.message(window, QStringLiteral("Please Enter / Select User Name!"), app::kProgramTitle,
                        Icon::Information);
        return;
    }
    user_ = user;
    widgets::PermissionDialog dialog(QStringLiteral("frmPermission"), window);
    dialog.setOkHandler([this, &dialog] { save(dialog); });
    dialog.exec();
}

Result<QString> AdminSave::loginPassword(const QString& user, QWidget* parent)
{
    auto& ctx = ctx_;
    // A password the user already has is kept as stored.
    const QString stored = storedLoginPassword(ctx.db, user).valueOr({});
    if (!stored.isEmpty())
        return stored;
    // Otherwise the operator gives one now; a cancelled prompt gives none,
    // except to "Admin", whose password guards the admin-password dialogs.
    const bool admin = store::isAdmin(user);
    for (;;) {
        const std::optional<QString> answer =
            ctx.dialogs.input(parent, QStringLiteral("Pleaser Enter User Password"), app::kProgramTitle, QString(),
                              widgets::Dialogs::Echo::Password);
        const QString typed = answer.value_or(QString()).trimmed();
        if (admin && !store::isAcceptableAdminPassword(typed)) {
            if (!answer)
                return Error{0, QStringLiteral("The \"Admin\" account was not saved. ") +
                                    store::adminPasswordTooShortText()};
            ctx.dialogs.message(parent, store::adminPasswordTooShortText(), app::kProgramTitle, Icon::Warning);
            continue;
        }
        const QString hashed = store::hashPassword(typed);
        if (!typed.isEmpty() && hashed.isEmpty())
            return Error{0, QStringLiteral("The password could not be protected; the user was not saved.")};
        return hashed;
    }
}

void AdminSave::save(widgets::PermissionDialog& dialog)
{
    auto& ui = ui_;
    auto& ctx = ctx_;
    if (!store::adminPasswordCheck(ctx.db, dialog.typedPassword())) {
        ctx.dialogs.message(&dialog, QStringLiteral("Invalid Password, please try again"), app::kProgramTitle,
                            Icon::Information);
        dialog.retry();
        return;
    }

    QStringList failures;
    const QString user = user_;
    if (!user.isEmpty()) {
        const Result<QString> pw = loginPassword(user, &dialog);
        SenderProfile profile = smtp_.profile();
        profile.fromEmail = ui.txtFromEmail->text();
        const UserRow row{user, pw.valueOr(QString()), profile};
        if (!pw)
            failures << pw.error().message;
        else if (Status s = replaceUser(ctx.db, row); !s)
            failures << s.error().message;
    }

    const QString name = ui.cmbTemplate->currentText();
    if (!name.isEmpty()) {
        FileDialogState& dlgFile = attachments_.dlgFile();
        if (ui.textAttachments->text().isEmpty())
            dlgFile.fileName.clear();
        const TemplateRow row{
            name, ui.txtFromName->text(), ui.htmlEditor->innerText(),
            MessageTemplate{dlgFile.fileName, ui.txtSubject->text(), ui.txtCC->text(), ui.mReply->text()}};
        if (Status s = replaceTemplate(ctx.db, row); !s)
            failures << s.error().message;
    }

    if (failures.isEmpty())
        ctx.dialogs.message(&dialog, QStringLiteral("Updated Successfully!"), app::kProgramTitle, Icon::Information);
    else
        ctx.dialogs.message(&dialog, failures.join(QLatin1Char('\n')), app::kProgramTitle, Icon::Critical);
    dialog.accept();
}

} // namespace sollerin::compose
