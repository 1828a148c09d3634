#include "compose/AdminSave.h"

#include "compose/Attachments.h"
#include "compose/SmtpPanel.h"
#include "context/AppContext.h"
#include "store/Accounts.h"
#include "store/PasswordHash.h"
#include "store/DeliverySettings.h"
#include "store/Profiles.h"
#include "ui_ComposePanel.h"
#include "widgets/PermissionDialog.h"

namespace sollerin::compose {

namespace {

using Icon = widgets::Dialogs::Icon;

} // namespace

AdminSave::AdminSave(QWidget& panel, Ui::ComposePanel& ui, context::AppContext& ctx, SmtpPanel& smtp,
                     Attachments& attachments)
    : panel_(panel), ui_(ui), ctx_(ctx), smtp_(smtp), attachments_(attachments)
{ }

void AdminSave::saveUserAndTemplate(const QString& user)
{
    auto& dialogs = ctx_.dialogs;
    QWidget* window = panel_.window();
    if (ui_.cmbTemplate->currentText().isEmpty()) {
        dialogs.message(window, QStringLiteral("Please Enter / Select Template!"), context::kProgramTitle,
                        Icon::Information);
        return;
    }
    if (user.isEmpty()) {
        dialogs.message(window, QStringLiteral("Please Enter / Select User Name!"), context::kProgramTitle,
                        Icon::Information);
        return;
    }
    if (!profileMaySave(user))
        return;
    user_ = user;
    widgets::PermissionDialog dialog(QStringLiteral("frmPermission"), window);
    dialog.setOkHandler([this, &dialog] { save(dialog); });
    dialog.exec();
}

bool AdminSave::profileMaySave(const QString& user)
{
    auto& dialogs = ctx_.dialogs;
    QWidget* window = panel_.window();
    const QString stored = store::accountNamed(ctx_.db, user);
    if (stored.isEmpty())
        return true; // a new user: nothing stored to lose
    if (!profileOf_ || !store::sameAccount(*profileOf_, stored)) {
        dialogs.message(window,
                        QStringLiteral("The SMTP settings shown were not loaded for the user \"%1\", so they are not "
                                       "saved over its own. Choose \"%1\" in the User box to load its settings, "
                                       "then save again.")
                            .arg(stored),
                        context::kProgramTitle, Icon::Warning);
        return false;
    }
    const store::SenderProfile before = store::loadProfile(ctx_.db, stored).valueOr({});
    const store::SenderProfile now = smtp_.profile();
    const auto blanks = [](const QString& was, const QString& is) {
        return !was.trimmed().isEmpty() && is.trimmed().isEmpty();
    };
    QStringList lost;
    if (blanks(before.server, now.server))
        lost << QStringLiteral("its server");
    if (blanks(before.fromEmail, ui_.txtFromEmail->text()))
        lost << QStringLiteral("its sender address");
    if (blanks(before.password, now.password))
        lost << QStringLiteral("its password");
    if (lost.isEmpty())
        return true;
    const QString what = lost.size() == 1 ? lost.first()
                                          : lost.mid(0, lost.size() - 1).join(QStringLiteral(", ")) +
                                                QStringLiteral(" and ") + lost.last();
    return dialogs.message(window,
                           QStringLiteral("Saving leaves the user \"%1\" without %2. Save anyway?").arg(stored, what),
                           context::kProgramTitle, Icon::Question,
                           widgets::Dialogs::Buttons::YesNo) == widgets::Dialogs::Answer::Yes;
}

Result<QString> AdminSave::loginPassword(const QString& user, QWidget* parent)
{
    auto& ctx = ctx_;
    // A password the user already has is kept as stored.
    const QString stored = store::storedLoginPassword(ctx.db, user).valueOr({});
    if (!stored.isEmpty())
        return stored;
    // Otherwise the operator gives one now; a cancelled prompt gives none,
    // except to "Admin", whose password guards the admin-password dialogs.
    const bool admin = store::isAdmin(user);
    for (;;) {
        const std::optional<QString> answer =
            ctx.dialogs.input(parent, QStringLiteral("Pleaser Enter User Password"), context::kProgramTitle, QString(),
                              widgets::Dialogs::Echo::Password);
        const QString typed = answer.value_or(QString()).trimmed();
        if (admin && !store::isAcceptableAdminPassword(typed)) {
            if (!answer)
                return Error::program(QStringLiteral("The \"Admin\" account was not saved. ") +
                                      store::adminPasswordTooShortText());
            ctx.dialogs.message(parent, store::adminPasswordTooShortText(), context::kProgramTitle, Icon::Warning);
            continue;
        }
        const QString hashed = store::hashPassword(typed);
        if (!typed.isEmpty() && hashed.isEmpty())
            return Error::program(QStringLiteral("The password could not be protected; the user was not saved."));
        return hashed;
    }
}

void AdminSave::save(widgets::PermissionDialog& dialog)
{
    auto& ui = ui_;
    auto& ctx = ctx_;
    if (!store::adminPasswordCheck(ctx.db, dialog.typedPassword())) {
        ctx.dialogs.message(&dialog, QStringLiteral("Invalid Password, please try again"), context::kProgramTitle,
                            Icon::Information);
        dialog.retry();
        return;
    }

    QStringList failures;
    const QString user = user_;
    if (!user.isEmpty()) {
        const Result<QString> pw = loginPassword(user, &dialog);
        store::SenderProfile profile = smtp_.profile();
        profile.fromEmail = ui.txtFromEmail->text();
        const store::UserRow row{user, pw.valueOr(QString()), profile};
        if (!pw)
            failures << pw.error().message;
        else if (Status s = store::replaceUser(ctx.db, row); !s)
            failures << s.error().message;
        else if (Status c = store::setProfileConnections(ctx.db, user, smtp_.connections()); !c)
            failures << c.error().message;
    }

    const QString name = ui.cmbTemplate->currentText();
    if (!name.isEmpty()) {
        FileDialogState& dlgFile = attachments_.dlgFile();
        if (ui.textAttachments->text().isEmpty())
            dlgFile.fileName.clear();
        // The plain text and the one path stay where older versions read
        // them; the formatted body and every attachment are kept beside them.
        const store::TemplateRow row{name, ui.txtFromName->text(), ui.htmlEditor->innerText(),
                                     store::MessageTemplate{dlgFile.fileName, attachments_.list().paths(),
                                                            ui.htmlEditor->innerHtml(), ui.txtSubject->text(),
                                                            ui.txtCC->text(), ui.mReply->text()}};
        if (Status s = store::replaceTemplate(ctx.db, row); !s)
            failures << s.error().message;
    }

    if (failures.isEmpty())
        ctx.dialogs.message(&dialog, QStringLiteral("Updated Successfully!"), context::kProgramTitle,
                            Icon::Information);
    else
        ctx.dialogs.message(&dialog, failures.join(QLatin1Char('\n')), context::kProgramTitle, Icon::Critical);
    dialog.accept();
}

} // namespace sollerin::compose
