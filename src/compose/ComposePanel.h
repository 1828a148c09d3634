#pragma once
// The sender profile and template fields, the body editor, attachments and
// character sets, and saving users and templates.

namespace sollerin::app {
class MainWindow;
}

namespace sollerin::compose {

class ComposePanel {
public:
    explicit ComposePanel(app::MainWindow& window);

    void fillCharsets();
    void fillFontsAndSizes();
    void prepareEditor();
    void clearAttachments();
    void dispmailsend();
    void disptemplate();

private:
    app::MainWindow& w_;
};

} // namespace sollerin::compose
