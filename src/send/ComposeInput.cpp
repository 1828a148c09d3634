#include "send/ComposeInput.h"

#include "app/MainWindow.h"
#include "compose/MessageFields.h"
#include "ui_frmBrimtack.h"

namespace sollerin::send {

BodyCache::BodyCache(app::MainWindow& window) : w_(window)
{
    QObject::connect(w_.ui().htmlEditor, &QTextEdit::textChanged, w_.ui().htmlEditor, [this] { valid_ = false; });
}

void BodyCache::read(MessageInput& in)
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

MessageInput readComposeInput(app::MainWindow& window, BodyCache* body)
{
    const compose::MessageFields f = compose::readMessageFields(window, compose::Body::Skip);
    MessageInput in;
    in.fromName = f.fromName;
    in.fromEmail = f.fromEmail;
    in.to = f.to;
    in.cc = f.cc;
    in.replyTo = f.replyTo;
    in.subject = f.subject;
    in.attachments = f.attachments;
    in.charset = f.charset;
    in.server = f.server;
    in.port = f.port;
    in.username = f.username;
    in.password = f.password;
    in.auth = f.auth;
    in.ssl = f.ssl;
    in.sign = f.sign;
    in.encrypt = f.encrypt;
    if (body) {
        body->read(in);
    } else {
        auto* editor = window.ui().htmlEditor;
        in.bodyHtml = editor->innerHtml();
        in.bodyText = editor->innerText();
        in.bodyEmpty = editor->document()->isEmpty();
    }
    return in;
}

} // namespace sollerin::send
