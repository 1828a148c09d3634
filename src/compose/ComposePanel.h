#pragma once
// The sender profile and template fields, the body editor, attachments and
// character sets, and saving users and templates.

#include <memory>

namespace sollerin::app {
class MainWindow;
}

namespace sollerin::compose {

class AdminSave;
class Attachments;
class EditorControls;
class ProfileFields;
struct FileDialogState;

class ComposePanel {
public:
    explicit ComposePanel(app::MainWindow& window);
    ~ComposePanel();

    // The load sequence of the main window.
    void fillCharsets();
    void fillFontsAndSizes();
    void prepareEditor();
    void clearAttachments();

    void loadSenderProfile();
    void loadTemplateFields();

    // `cmdUpdate`: save the user and the template after the admin password.
    void saveUserAndTemplate();
    // `btnAdd`: add a file chosen in the file dialog.
    void addAttachment();
    // `btnC`: colour of the selected text.
    void chooseColor();

    Attachments& attachments() { return *attachments_; }
    // The file dialog's remembered file name and colour.
    FileDialogState& dlgFile();
    AdminSave& admin() { return *admin_; }

private:
    app::MainWindow& w_;
    std::unique_ptr<Attachments> attachments_;
    std::unique_ptr<EditorControls> editor_;
    std::unique_ptr<ProfileFields> profile_;
    std::unique_ptr<AdminSave> admin_;
};

} // namespace sollerin::compose
