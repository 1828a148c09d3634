#pragma once
// The compose fields a message is built from, read from the main window at
// the moment of sending. Texts are as the fields hold them, untrimmed.

#include "compose/MessageFields.h"

namespace sollerin::app {
class MainWindow;
}

namespace sollerin::send {

// The header, server and attachment fields as the compose panel reads them;
// the body as the SMTP component takes it (pictures as local file references,
// which it embeds itself), kept by BodyCache across a run.
struct ComposeInput : compose::MessageFields {
    QString bodyHtml;  // the body's HTML, inserted pictures as local file references
    QString bodyText;  // the body's plain text
    bool bodyEmpty = true;
};

// The body's HTML and text, kept until the editor's text changes, so that a
// run of many messages converts the document once.
class BodyCache {
public:
    explicit BodyCache(app::MainWindow& window);
    void read(ComposeInput& in);

private:
    app::MainWindow& w_;
    bool valid_ = false;
    QString html_, text_;
    bool empty_ = true;
};

ComposeInput readComposeInput(app::MainWindow& window, BodyCache* body = nullptr);

} // namespace sollerin::send
