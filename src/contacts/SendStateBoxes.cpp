/*
 * Changes the send state of stored addresses from two check boxes of the contact panel, whose
 * widgets, filter, database and signals it borrows by reference. Releasing the mouse on Remove
 * writes the typed address's new state at once, then signals the panel to refresh. Releasing it on
 * the status box runs a longer chain: password dialog, a second password check, choice of scope,
 * confirmation, database copy, clearing. A step that is refused ends that chain before anything is
 * cleared. The one piece of state held between steps is permissionSlot_, through which the dialog
 * hands back the accepted password.
 */
#include "contacts/SendStateBoxes.h"

#include "contacts/ContactPanel.h"
#include "context/AppContext.h"
#include "store/Accounts.h"
#include "ui_ContactPanel.h"
#include "widgets/PermissionDialog.h"
#include "widgets/WidgetHooks.h"

#include <QApplication>

namespace sollerin::contacts {

namespace {
const QString kBadAdminPassword = QStringLiteral("Sorry! Invalid Admin Password! Please Try Again!");
} // namespace

// The handlers capture this and reach the widgets through panel_.ui_, so ui_ must be set up before
// this constructor runs, and this object must stay alive and in place while the widgets can still
// call them.
SendStateBoxes::SendStateBoxes(ContactPanel& panel) : panel_(panel)
{
    auto& ui = *panel_.ui_;
    widgets::onMouseRelease(ui.chkRemove, [this] { onRemoveReleased(); });
    widgets::onFocusOut(ui.chkRemove, [this] { panel_.clearEntry(); });
    widgets::onMouseRelease(ui.mStatus, [this] { onClearStatusReleased(); });
    widgets::onFocusOut(ui.mStatus, [this] { panel_.ui_->mStatus->setChecked(false); });
}

void SendStateBoxes::removeDuplicateAddresses()
{
    // The window's load goes on when the sweep fails.
    (void)store::sweepDuplicates(panel_.ctx_.db);
}

void SendStateBoxes::onRemoveReleased()
{
    auto& ui = *panel_.ui_;
    auto& ctx = panel_.ctx_;
    const QString email = ui.txtEmail->text();
    if (!email.isEmpty()) {
        // Read once, so that the store call and the message shown after it agree on the direction.
        // Setting aside also takes today's date; restoring needs only the address.
        const bool aside = ui.chkRemove->isChecked();
        Status s = aside ? store::setAside(ctx.db, email, ctx.clock.today()) : store::restoreAddress(ctx.db, email);
        if (s)
            refreshAfterChange(aside ? QStringLiteral("Please wait...Email ID Removing from the list!")
                                     : QStringLiteral("Please wait...Email ID Restoring to the list!"));
        else
            panel_.showError(s.error());
    }
    // Emitted on every path: after a change, after a failed one and when no address was typed.
    Q_EMIT panel_.countersStale();
    Q_EMIT panel_.dayStatusStale();
}

void SendStateBoxes::refreshAfterChange(const QString& wait)
{
    // The wait text and the cursor are set before the reload and replaced after it, so the order
    // here is what the operator sees. The grids are asked to reload only while the filter is by
    // category or user; otherwise the notices alone change.
    QWidget* window = panel_.window();
    panel_.setAlert(wait, ContactPanel::AlertTone::Notice);
    window->setCursor(Qt::SizeAllCursor);
    if (panel_.filter_.byCategoryOrUser())
        Q_EMIT panel_.gridsReloadRequested(store::GridLoad::ByUser);
    panel_.setAlert(QStringLiteral(" Completed Successfully..."), ContactPanel::AlertTone::Notice);
    window->unsetCursor();
}

SendStateBoxes::Scope SendStateBoxes::clearScope(const QString& email, const QString& category, const QString& user,
                                                 const QString& city, const QString& country)
{
    // The tests run from the narrowest choice to the widest and the first match wins; later fields
    // are ignored. With no email, category "Press" and user "ann", the result is Category with
    // value "Press", and the question names the category alone. The texts are not trimmed, so a
    // single space counts as filled in.
    const QString all = QStringLiteral("ARE YOU SURE, YOU WANT TO CLEAR THE STATUS FOR ALL EMAILS?");
    if (!email.isEmpty())
        return {store::ClearScope::Address, email,
                QStringLiteral("ARE YOU SURE, YOU WANT TO CLEAR THE STATUS FOR THIS EMAILS ?")};
    if (!category.isEmpty())
        return {store::ClearScope::Category, category,
                QStringLiteral("ARE YOU SURE, YOU WANT TO CLEAR THE STATUS FOR ALL EMAILS IN THIS CATAGORY?")};
    // Tested before the plain user case: an admin name means all sent addresses, not the admin's
    // own, and it also overrides a chosen city or country.
    if (store::isAdmin(user))
        return {store::ClearScope::AllSent, {}, all};
    if (!user.isEmpty())
        return {store::ClearScope::User, user,
                QStringLiteral("ARE YOU SURE, YOU WANT TO CLEAR THE STATUS FOR ALL EMAILS OF THIS USER ?")};
    if (!city.isEmpty())
        return {store::ClearScope::City, city,
                QStringLiteral("ARE YOU SURE, YOU WANT TO CLEAR THE STATUS FOR ALL EMAILS OF THIS CITY ?")};
    // Reached only when every earlier field is empty. Without a country too, nothing narrows the
    // clearing, so it covers everything and carries no value.
    if (country.isEmpty())
        return {store::ClearScope::AllSent,
                {},
                QStringLiteral("ARE YOU SURE, YOU WANT TO CLEAR THE STATUS FOR ALL EMAILS ?")};
    return {store::ClearScope::Country, country,
            QStringLiteral("ARE YOU SURE, YOU WANT TO CLEAR THE STATUS FOR ALL EMAILS OF THIS COUNTRY ?")};
}

void SendStateBoxes::askAdminPassword()
{
    widgets::PermissionDialog dialog(QStringLiteral("frmPermission2"), panel_.window());
    // Capturing the local dialog by reference works because exec() below returns before the dialog
    // goes out of scope.
    dialog.setOkHandler([this, &dialog] {
        const QString typed = dialog.typedPassword();
        if (store::adminPasswordCheck(panel_.ctx_.db, typed)) {
            // The slot is filled only here, after the check has passed, so the caller can tell an
            // accepted password from a dialog closed without one.
            permissionSlot_ = typed;
            dialog.accept();
            return;
        }
        panel_.ctx_.dialogs.message(&dialog, kBadAdminPassword, context::kProgramTitle,
                                    widgets::Dialogs::Icon::Information);
        permissionSlot_.clear();
        dialog.retry();
    });
    dialog.exec();
}

bool SendStateBoxes::copyKeptOrWaived()
{
    auto& ctx = panel_.ctx_;
    // A copy of a large database takes seconds, in which the window waits.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto kept = ctx.db.keepBackup(QStringLiteral("clear-status"));
    // Restored before the result is looked at, so the question below does not appear under the
    // wait cursor and no path leaves the override in place.
    QApplication::restoreOverrideCursor();
    if (kept)
        return true;
    // Only Yes waives the copy; any other answer returns false and the caller clears nothing.
    return ctx.dialogs.message(panel_.window(),
                               QStringLiteral("%1\nNo status was cleared.\n\nClear it now, without a copy of the "
                                              "database?")
                                   .arg(kept.error().message),
                               QStringLiteral("Error"), widgets::Dialogs::Icon::Critical,
                               widgets::Dialogs::Buttons::YesNo) == widgets::Dialogs::Answer::Yes;
}

void SendStateBoxes::onClearStatusReleased()
{
    auto& ui = *panel_.ui_;
    auto& ctx = panel_.ctx_;
    if (!ui.mStatus->isChecked())
        return;
    // Emptied first, so a password accepted on an earlier run cannot stand in for this one when
    // the dialog is closed without OK.
    permissionSlot_.clear();
    askAdminPassword();
    if (!store::adminPasswordCheck(ctx.db, permissionSlot_)) {
        ctx.dialogs.message(panel_.window(), kBadAdminPassword, context::kProgramTitle,
                            widgets::Dialogs::Icon::Information);
        ui.mStatus->setChecked(false);
        return;
    }
    const Scope scope = clearScope(ui.txtEmail->text(), ui.cmbCategory->currentText(), ui.cmbUser->currentText(),
                                   ui.cmbCity->currentText(), ui.cmbCountry->currentText());
    // The order of the && matters: the copy is made only once the operator has confirmed, so a
    // cancelled question costs no backup.
    if (ctx.dialogs.message(panel_.window(), scope.question, context::kProgramTitle, widgets::Dialogs::Icon::None,
                            widgets::Dialogs::Buttons::OkCancel) == widgets::Dialogs::Answer::Ok &&
        copyKeptOrWaived()) {
        if (Status s = store::clearSendStatus(ctx.db, scope.scope, scope.value); !s)
            panel_.showError(s.error());
        else
            Q_EMIT panel_.sendStatusCleared();
    }
    // The box acts as a button: it is unticked after success, failure and cancellation alike,
    // ready for the next click.
    ui.mStatus->setChecked(false);
}

} // namespace sollerin::contacts
