#pragma once
// The sender profile and template fields of the main window: loading a
// user's profile (`loadSenderProfile`), loading a template (`loadTemplateFields`),
// leaving the user box `cmbUser2`, and the authentication switch `chkAuth`.

namespace sollerin::app {
class MainWindow;
}

namespace sollerin::compose {

class Attachments;

class ProfileFields {
public:
    ProfileFields(app::MainWindow& window, Attachments& attachments);

    // The profile of the user in cmbUser2 into the settings fields; txtTo
    // follows the inbox's current row.
    void loadSenderProfile();
    // The template named in cmbTemplate into subject, CC, reply-to and attachments.
    void loadTemplateFields();
    // cmbUser2 lost the focus: profile, status of the day, inbox and counters.
    void leaveUserBox();
    // chkAuth clicked: the credential fields follow the box.
    void authClicked();

private:
    app::MainWindow& w_;
    Attachments& attachments_;
};

} // namespace sollerin::compose
