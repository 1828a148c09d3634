#include "send/ComposeInput.h"

#include "app/MainWindow.h"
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
    static_cast<compose::MessageFields&>(in) = compose::readMessageFields(window, compose::Body::Skip);
    if (body) {
        body->read(in);
    } else {
        in.bodyHtml = ui.htmlEditor->innerHtml();
        in.bodyText = ui.htmlEditor->innerText();
        in.bodyEmpty = ui.htmlEditor->document()->isEmpty();
    }
    return in;
}

} // namespace sollerin::send
