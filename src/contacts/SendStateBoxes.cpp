#include "contacts/SendStateBoxes.h"

#include "store/Accounts.h"
#include "app/MainWindow.h"
#include "widgets/PermissionDialog.h"
#include "widgets/WidgetHooks.h"
#include "ui_frmBrimtack.h"
#include "views/MailboxViews.h"

#include <QApplication>

namespace sollerin::contacts {

namespace {
const QString kBadAdminPassword = QStringLiteral("Sorry! Invalid Admin Password! Please Try Again!");
} // namespace

SendStateBoxes::SendStateBoxes(app::MainWindow& window) : w_(window)
{
    auto& ui = w_.ui();
    widgets::onMouseRelease(ui.chkRemove, [this] { onRemoveReleased(); });
    widgets::onFocusOut(ui.chkRemove, [this] { w_.clearEntry(); });
    widgets::onMouseRelease(ui.mStatus, [this] { onClearStatusReleased(); });
    widgets::onFocusOut(ui.mStatus, [this] { w_.ui().mStatus->setChecked(false); });
}

void SendStateBoxes::removeDuplicateAddresses()
{
    // The window's load goes on when the sweep fails.
    (void)sweepDuplicates(w_.ctx().db);
}

void SendStateBoxes::onRemoveReleased()
{
    auto& ui = w_.ui();
    const QString email = ui.txtEmail->text();
    if (!email.isEmpty()) {
        const bool aside = ui.chkRemove->isChecked();
        Status s = aside ? setAside(w_.ctx().db, email, w_.ctx().clock.today()) : restore(w_.ctx().db, email);
        if (s)
            refreshAfterChange(aside ? QStringLiteral("Please wait...Email ID Removing from the list!")
                                     : QStringLiteral("Please wait...Email ID Restoring to the list!"));
        else
            views::showErrorBox(w_, s.error());
    }
    w_.showCounters();
    w_.showDayStatus();
}

void SendStateBoxes::refreshAfterChange(const QString& wait)
{
    auto& ui = w_.ui();
    ui.lblAlert->setText(wait);
    w_.setCursor(Qt::SizeAllCursor);
    if (w_.views().filter().byCategoryOrUser())
        w_.reloadGrids();
    ui.lblAlert->setText(QStringLiteral(" Completed Successfully..."));
    w_.unsetCursor();
}

SendStateBoxes::Scope SendStateBoxes::clearScope(const QString& email, const QString& category, const QString& user,
                                                 const QString& city, const QString& country)
{
    const QString all = QStringLiteral("ARE YOU SURE, YOU WANT TO CLEAR THE STATUS FOR ALL EMAILS?");
    if (!email.isEmpty())
        return {ClearScope::Address, email,
                QStringLiteral("ARE YOU SURE, YOU WANT TO CLEAR THE STATUS FOR THIS EMAILS ?")};
    if (!category.isEmpty())
        return {ClearScope::Category, category,
                QStringLiteral("ARE YOU SURE, YOU WANT TO CLEAR THE STATUS FOR ALL EMAILS IN THIS CATAGORY?")};
    if (store::isAdmin(user))
        return {ClearScope::AllSent, {}, all};
    if (!user.isEmpty())
        return {ClearScope::User, user,
                QStringLiteral("ARE YOU SURE, YOU WANT TO CLEAR THE STATUS FOR ALL EMAILS OF THIS USER ?")};
    if (!city.isEmpty())
        return {ClearScope::City, city,
                QStringLiteral("ARE YOU SURE, YOU WANT TO CLEAR THE STATUS FOR ALL EMAILS OF THIS CITY ?")};
    if (country.isEmpty())
        return {ClearScope::AllSent, {}, QStringLiteral("ARE YOU SURE, YOU WANT TO CLEAR THE STATUS FOR ALL EMAILS ?")};
    return {ClearScope::Country, country,
            QStringLiteral("ARE YOU SURE, YOU WANT TO CLEAR THE STATUS FOR ALL EMAILS OF THIS COUNTRY ?")};
}

void SendStateBoxes::askAdminPassword()
{
    widgets::PermissionDialog dialog(QStringLiteral("frmPermission2"), &w_);
    dialog.setOkHandler([this, &dialog] {
        const QString typed = dialog.typedPassword();
        if (store::adminPasswordCheck(w_.ctx().db, typed)) {
            w_.permissionSlot = typed;
            dialog.accept();
            return;
        }
        w_.ctx().dialogs.message(&dialog, kBadAdminPassword, app::kProgramTitle, widgets::Dialogs::Icon::Information);
        w_.permissionSlot.clear();
        dialog.retry();
    });
    dialog.exec();
}

void SendStateBoxes::onClearStatusReleased()
{
    auto& ui = w_.ui();
    auto& ctx = w_.ctx();
    if (!ui.mStatus->isChecked())
        return;
    w_.permissionSlot.clear();
    askAdminPassword();
    if (!store::adminPasswordCheck(ctx.db, w_.permissionSlot)) {
        ctx.dialogs.message(&w_, kBadAdminPassword, app::kProgramTitle, widgets::Dialogs::Icon::Information);
        ui.mStatus->setChecked(false);
        return;
    }
    const Scope scope = clearScope(ui.txtEmail->text(), ui.cmbCategory->currentText(), ui.cmbUser->currentText(),
                                   ui.cmbCity->currentText(), ui.cmbCountry->currentText());
    if (ctx.dialogs.message(&w_, scope.question, app::kProgramTitle, widgets::Dialogs::Icon::None,
                            widgets::Dialogs::Buttons::OkCancel) == widgets::Dialogs::Answer::Ok) {
        if (Status s = clearSendStatus(ctx.db, scope.scope, scope.value); !s)
            views::showErrorBox(w_, s.error());
        else
            w_.loadDateRange();
    }
    ui.mStatus->setChecked(false);
}

} // namespace sollerin::contacts
