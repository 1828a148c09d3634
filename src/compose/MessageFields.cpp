/*
 * Copies the window's fields into one MessageFields value, so that later edits in the window do
 * not change what was read.
 */
#include "compose/MessageFields.h"

#include "app/MainWindow.h"
#include "compose/Attachments.h"
#include "compose/CharsetTable.h"
#include "compose/ComposePanel.h"
#include "ui_frmBrimtack.h"

namespace sollerin::compose {

MessageFields readMessageFields(app::MainWindow& window, Body body)
{
    auto& ui = window.ui();
    MessageFields f;
    f.fromName = ui.txtFromName->text();
    f.fromEmail = ui.txtFromEmail->text();
    f.to = ui.txtTo->text();
    f.cc = ui.txtCC->text();
    f.replyTo = ui.mReply->text();
    f.subject = ui.txtSubject->text();
    // With Body::Skip the editor is not asked at all, and both body texts and the picture list
    // stay empty.
    if (body == Body::Read) {
        f.htmlBody = ui.htmlEditor->innerHtmlForMail();
        f.plainText = ui.htmlEditor->innerText();
        f.pictures = ui.htmlEditor->pictures();
    }
    f.attachments = window.compose().attachments().list().paths();
    f.charsetRow = ui.lstCharset->currentIndex();
    f.charset = CharsetTable::code(f.charsetRow);
    // A row without a code counts as no selection, which keeps the two members in step: an empty
    // charset goes with row -1.
    if (f.charset.isEmpty())
        f.charsetRow = -1;
    f.server = ui.txtServer->text();
    f.port = ui.txtPort->text();
    f.username = ui.txtUsername->text();
    f.password = ui.txtPassword->text();
    f.auth = ui.chkAuth->isChecked();
    f.ssl = ui.chkSSL->isChecked();
    f.sign = ui.chkSign->isChecked();
    f.encrypt = ui.chkEncrypt->isChecked();
    return f;
}

} // namespace sollerin::compose
