#include "send/ComposeInput.h"

#include "app/MainWindow.h"
#include "compose/Attachments.h"
#include "compose/CharsetTable.h"
#include "compose/ComposePanel.h"
#include "ui_frmBrimtack.h"

namespace sollerin::send {

BodyCache::BodyCache(app::MainWindow& window) : w_(window)
{
    QObject::connect(w_.ui().htmlEditor, &QTextEdit::textChanged, w_.ui().htmlEditor, [this] { valid_ = false; });
}

void BodyCache::read(ComposeInput& in)
{
    if (!valid_) {
        auto* editor = w_.ui().htmlEditor;
        html_ = editor->innerHtml();
        text_ = editor->innerText();
        empty_ = editor->document()->isEmpty();
        valid_ = true;
    }
    in.bodyHtml = html_;
    in.bodyText = text_;
    in.bodyEmpty = empty_;
}

ComposeInput readComposeInput(app::MainWindow& window, BodyCache* body)
{
    auto& ui = window.ui();
    ComposeInput in;
    in.fromName = ui.txtFromName->text();
    in.fromEmail = ui.txtFromEmail->text();
    in.to = ui.txtTo->text();
    in.cc = ui.txtCC->text();
    in.replyTo = ui.mReply->text();
    in.subject = ui.txtSubject->text();
    in.server = ui.txtServer->text();
    in.port = ui.txtPort->text();
    in.username = ui.txtUsername->text();
    in.password = ui.txtPassword->text();
    in.auth = ui.chkAuth->isChecked();
    in.ssl = ui.chkSSL->isChecked();
    in.sign = ui.chkSign->isChecked();
    in.encrypt = ui.chkEncrypt->isChecked();
    in.charset = compose::CharsetTable::code(ui.lstCharset->currentIndex());
    if (body) {
        body->read(in);
    } else {
        in.bodyHtml = ui.htmlEditor->innerHtml();
        in.bodyText = ui.htmlEditor->innerText();
        in.bodyEmpty = ui.htmlEditor->document()->isEmpty();
    }
    in.attachments = window.compose().attachments().list().paths();
    return in;
}

} // namespace sollerin::send
