#include "send/ComposeInput.h"

#include "app/MainWindow.h"
#include "ui_frmBrimtack.h"

#include <QRegularExpression>

namespace sollerin::send {

namespace {

QString bodyOf(const QString& html)
{
    static const QRegularExpression body(QStringLiteral("<body[^>]*>(.*)</body>"),
                                         QRegularExpression::DotMatchesEverythingOption |
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = body.match(html);
    return m.hasMatch() ? m.captured(1) : html;
}

} // namespace

BodyCache::BodyCache(app::MainWindow& window) : w_(window)
{
    QObject::connect(w_.ui().htmlEditor, &QTextEdit::textChanged, w_.ui().htmlEditor, [this] { valid_ = false; });
}

void BodyCache::read(ComposeInput& in)
{
    if (!valid_) {
        auto* editor = w_.ui().htmlEditor;
        html_ = bodyOf(editor->toHtml());
        text_ = editor->toPlainText();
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
    const QVariant code = ui.lstCharset->currentData();
    in.charset = ui.lstCharset->currentIndex() < 0 ? QString()
                 : code.isValid()                  ? code.toString()
                                                   : ui.lstCharset->currentText();
    if (body) {
        body->read(in);
    } else {
        in.bodyHtml = bodyOf(ui.htmlEditor->toHtml());
        in.bodyText = ui.htmlEditor->toPlainText();
        in.bodyEmpty = ui.htmlEditor->document()->isEmpty();
    }
    return in;
}

} // namespace sollerin::send
