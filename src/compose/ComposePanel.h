#pragma once
// The compose panel: the sender and template fields, the body editor with
// its formatting controls, attachments, and saving users and templates.
// Together with the SMTP panel it holds everything a message is built from.

#include "compose/MessageFields.h"
#include "store/Lookups.h"

#include <QGroupBox>
#include <QList>

#include <memory>

class QAction;

namespace Ui {
class ComposePanel;
}
namespace sollerin::context {
struct AppContext;
}
namespace sollerin::store {
struct MessageTemplate;
}
namespace sollerin::widgets {
class LookupBoxes;
}

namespace sollerin::compose {

class AdminSave;
class Attachments;
class EditorControls;
class SmtpPanel;
struct FileDialogState;

class ComposePanel : public QGroupBox {
    Q_OBJECT
public:
    ComposePanel(context::AppContext& ctx, SmtpPanel& smtp, QWidget* parent = nullptr);
    ~ComposePanel() override;

    // The load sequence of the main window.
    void fillFontsAndSizes();
    void prepareEditor();
    void clearAttachments();

    // The stored profile of the user into the settings and the from address.
    void loadSenderProfile(const QString& user);
    // Trusts a server's certificate in the user's stored profile and for the sends that follow.
    void trustCertificate(const QString& user, const QString& server, const QString& sha256);
    // The template named in cmbTemplate into subject, CC, reply-to and attachments.
    void loadTemplateFields();
    // The same, and the template's formatted body into the editor, when it
    // keeps one (a template saved by an older version does not). A body the
    // operator has changed is replaced only when the operator says so.
    void loadTemplate();

    // `cmdUpdate`: save the user and the template after the admin password.
    void saveUserAndTemplate(const QString& user);
    // `btnAdd`: add a file chosen in the file dialog.
    void addAttachment();
    // `btnC`: colour of the selected text.
    void chooseColor();

    // The formatting buttons' actions (with their keys) and those of the
    // attachment buttons, for the window's menus.
    QList<QAction*> editActions() const;
    QList<QAction*> attachmentActions() const;

    QString toAddress() const;
    void setToAddress(const QString& address);
    QString fromName() const;
    void setFromName(const QString& name);
    QString templateName() const;
    // Chooses a stored template and loads it as picking it does; a name no
    // template has is left out.
    void chooseTemplate(const QString& name);
    // The subject or the body differ from those of the chosen template (with
    // none chosen, from an empty one): closing would lose them.
    bool hasUnsavedChanges() const;
    bool bodyEmpty() const;
    BodyTexts body() const;
    // Reads the fields of both panels; with Body::Skip the body members stay
    // empty (for callers that keep the body themselves while the editor is unchanged).
    MessageFields messageFields(Body body = Body::Read) const;

    void showLookup(store::Lookup which, const QStringList& values);

    Attachments& attachments() { return *attachments_; }
    // The file dialog's remembered file name and colour.
    FileDialogState& dlgFile();
    AdminSave& admin() { return *admin_; }

public Q_SLOTS:
    // The focus arrives from the SMTP panel.
    void focusFirstField();

Q_SIGNALS:
    void lookupWanted(store::Lookup which);
    // The editor's text has changed.
    void bodyChanged();

private:
    // The header fields and attachments of the template named in cmbTemplate; returns it.
    store::MessageTemplate showTemplateFields();
    void loadTemplateBody(const QString& name, const QString& html);

    context::AppContext& ctx_;
    SmtpPanel& smtp_;
    std::unique_ptr<Ui::ComposePanel> ui_;
    std::unique_ptr<Attachments> attachments_;
    std::unique_ptr<EditorControls> editor_;
    std::unique_ptr<AdminSave> admin_;
    std::unique_ptr<widgets::LookupBoxes> lookups_;
    QList<QAction*> attachmentActions_;
    QString bodyKept_; // the template whose body the operator chose not to load
};

} // namespace sollerin::compose
