#include "compose/ProfileFields.h"

#include "store/Accounts.h"
#include "app/MainWindow.h"
#include "views/MailboxViews.h"
#include "compose/Attachments.h"
#include "compose/ProfileStore.h"
#include "widgets/WidgetHooks.h"
#include "ui_frmBrimtack.h"

namespace sollerin::compose {

ProfileFields::ProfileFields(app::MainWindow& window, Attachments& attachments) : w_(window), attachments_(attachments)
{
    auto& ui = w_.ui();
    // Every key loads the template of the text typed so far (the key has not
    // reached the box yet); leaving the box loads the final name.
    widgets::onKeyPress(ui.cmbTemplate, [this](QKeyEvent*) {
        loadTemplateFields();
        return false;
    });
    widgets::onFocusOut(ui.cmbTemplate, [this] { loadTemplateFields(); });
    // Picking a name from the list loads it at once.
    QObject::connect(ui.cmbTemplate, &QComboBox::textActivated, &w_, [this] { loadTemplateFields(); });
    widgets::onFocusOut(ui.cmbUser2, [this] { leaveUserBox(); });
    QObject::connect(ui.chkAuth, &QCheckBox::clicked, &w_, [this] { authClicked(); });
}

void ProfileFields::loadSenderProfile()
{
    auto& ui = w_.ui();
    // A failed lookup leaves the fields as empty as a missing profile does.
    const SenderProfile p = loadProfile(w_.ctx().db, ui.cmbUser2->currentText()).valueOr({});
    ui.txtSendLimit->setText(p.sendLimit);
    if (const int row = ui.fg->row(); row != 0)
        ui.txtTo->setText(ui.fg->textMatrix(row, 1));
    ui.txtServer->setText(p.server);
    ui.txtUsername->setText(p.username);
    ui.txtPassword->setText(p.password);
    ui.txtPort->setText(p.port);
    ui.txtFromEmail->setText(p.fromEmail);
}

void ProfileFields::loadTemplateFields()
{
    auto& ui = w_.ui();
    const MessageTemplate t = loadTemplate(w_.ctx().db, ui.cmbTemplate->currentText()).valueOr({});
    attachments_.loadFromTemplate(t.attachment);
    ui.txtSubject->setText(t.subject);
    ui.txtCC->setText(t.cc);
    ui.mReply->setText(t.replyTo);
}

void ProfileFields::leaveUserBox()
{
    loadSenderProfile();
    w_.showDayStatus();
    if (w_.views().filter().any())
        w_.reloadGrids();
    w_.showCounters();
}

void ProfileFields::authClicked()
{
    auto& ui = w_.ui();
    const bool on = ui.chkAuth->isChecked();
    for (QLineEdit* box : {ui.txtUsername, ui.txtPassword}) {
        box->setEnabled(on);
        QPalette look = box->palette();
        look.setColor(QPalette::Base, on ? QApplication::palette().color(QPalette::Base)
                                         : QApplication::palette().color(QPalette::Inactive, QPalette::Window));
        box->setPalette(look);
    }
}

} // namespace sollerin::compose
