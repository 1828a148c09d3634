#pragma once
// Reads the values of a message from the main window's fields at the moment
// of sending.

#include "send/MessageInput.h"

namespace sollerin::app {
class MainWindow;
}

namespace sollerin::send {

// The body's HTML and text, kept until the editor's text changes, so that a
// run of many messages converts the document once.
class BodyCache {
public:
    explicit BodyCache(app::MainWindow& window);
    void read(MessageInput& in);

private:
    app::MainWindow& w_;
    bool valid_ = false;
    QString html_, text_;
    bool empty_ = true;
};

MessageInput readComposeInput(app::MainWindow& window, BodyCache* body = nullptr);

} // namespace sollerin::send
