#pragma once
// The compose fields a message is built from, read from the main window at
// the moment of sending. Texts are as the fields hold them, untrimmed.

#include <QString>
#include <QStringList>

namespace sollerin::app {
class MainWindow;
}

namespace sollerin::send {

struct ComposeInput {
    QString fromName, fromEmail, to, cc, replyTo, subject;
    QString server, port, username, password;
    bool auth = false, ssl = false, sign = false, encrypt = false;
    QString charset;      // code of the selected "Encoding" entry; empty when none is selected
    QString bodyHtml;     // the body's HTML, inserted pictures as local file references
    QString bodyText;     // the body's plain text
    bool bodyEmpty = true;
    QStringList attachments;  // full paths, in the order added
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
