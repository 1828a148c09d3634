#include "compose/AdminSave.h"

#include "store/Accounts.h"
#include "app/MainWindow.h"
#include "widgets/PermissionDialog.h"
#include "compose/Attachments.h"
#include "compose/ProfileStore.h"
#include "store/PasswordHash.h"
#include "ui_frmBrimtack.h"

namespace sollerin::compose {

namespace {

using Icon = widgets::Dialogs::Icon;

} // namespace

AdminSave::AdminSave(app::MainWindow& window, Attachments& attachments) : w_(window), attachments_(attachments)
{
    QObject::connect(w_.ui().cmdUpdate, &QToolButton::clicked, &w_, [this] { saveUserAndTemplate(); });
}

void AdminSave::saveUserAndTemplate()
{
    auto& ui = w_.ui();
    auto& dialogs = w_.ctx().dialogs;
    if (ui.cmbTemplate->currentText().isEmpty()) {
        dialogs.message(&w_, QStringLiteral("Please Enter / Select Template!"), app::kProgramTitle, Icon::Information);
        return;
    }
    if (ui.cmbUser2->currentText().isEmpty()) {
        dialogs.message(&w_, QStringLiteral("Please Enter / Select User Name!"), app::kProgramTitle, Icon::Information);
        return;
    }
    widgets::PermissionDialog dialog(QStringLiteral("frmPermission"), &w_);
    dialog.setOkHandler([this, &dialog] { save(dialog); });
    dialog.exec();
}

std::optional<QString> AdminSave::loginPassword(const QString& user, QWidget* parent)
{
    auto& ctx = w_.ctx();
    // A password the user already has is kept as stored.
    const QString stored = storedLoginPassword(ctx.db, user).valueOr({});
    if (!stored.isEmpty())
        return stored;
    // Otherwise the operator gives one now; a cancelled prompt gives none.
    const QString typed = ctx.dialogs
                              .input(parent, QStringLiteral("Pleaser Enter User Password"), app::kProgramTitle,
                                     QString(), widgets::Dialogs::Echo::Password)
                              .value_or(QString())
                              .trimmed();
    const QString hashed = store::hashPassword(typed);
    if (!typed.isEmpty() && hashed.isEmpty())
        return std::nullopt;
    return hashed;
}

void AdminSave::save(widgets::PermissionDialog& dialog)
{
    auto& ui = w_.ui();
    auto& ctx = w_.ctx();
    if (!store::adminPasswordCheck(ctx.db, dialog.typedPassword())) {
        ctx.dialogs.message(&dialog, QStringLiteral("Invalid Password, please try again"), app::kProgramTitle,
                            Icon::Information);
        dialog.retry();
        return;
    }

    QStringList failures;
    const QString user = ui.cmbUser2->currentText();
    if (!user.isEmpty()) {
        const std::optional<QString> pw = loginPassword(user, &dialog);
        const UserRow row{user, pw.value_or(QString()),
                          SenderProfile{ui.txtSendLimit->text(), ui.txtServer->text(), ui.txtUsername->text(),
                                        ui.txtPassword->text(), ui.txtPort->text(), ui.txtFromEmail->text()}};
        if (!pw)
            failures << QStringLiteral("The password could not be protected; the user was not saved.");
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
