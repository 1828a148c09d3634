#include "compose/ComposePanel.h"

#include "compose/AdminSave.h"
#include "compose/Attachments.h"
#include "compose/EditorControls.h"
#include "compose/SmtpPanel.h"
#include "context/AppContext.h"
#include "store/DeliverySettings.h"
#include "store/Profiles.h"
#include "ui_ComposePanel.h"
#include "widgets/IconTheme.h"
#include "widgets/LookupBoxes.h"
#include "widgets/WidgetHooks.h"

#include <QCompleter>

namespace sollerin::compose {

ComposePanel::ComposePanel(context::AppContext& ctx, SmtpPanel& smtp, QWidget* parent)
    : QGroupBox(parent), ctx_(ctx), smtp_(smtp), ui_(std::make_unique<Ui::ComposePanel>())
{
    ui_->setupUi(this);
    auto& ui = *ui_;
    widgets::setButtonIcons({
        {ui.btnB, "format-text-bold", QStyle::SP_TitleBarNormalButton},
        {ui.btnI, "format-text-italic", QStyle::SP_TitleBarNormalButton},
        {ui.btnU, "format-text-underline", QStyle::SP_TitleBarNormalButton},
        {ui.btnC, "format-text-color", QStyle::SP_DesktopIcon},
        {ui.btnInsert, "insert-image", QStyle::SP_FileDialogContentsView},
        {ui.btnAdd, "list-add", QStyle::SP_FileDialogNewFolder},
        {ui.btnClear, "edit-clear", QStyle::SP_DialogResetButton},
    });

    attachmentActions_ = {widgets::buttonAction(ui.btnAdd, QStringLiteral("&Attach a File...")),
                          widgets::buttonAction(ui.btnClear, QStringLiteral("Clear the Attach&ments"))};
    attachments_ = std::make_unique<Attachments>(*this, ui, ctx_);
    editor_ = std::make_unique<EditorControls>(*this, ui, ctx_, attachments_->dlgFile());
    admin_ = std::make_unique<AdminSave>(*this, ui, ctx_, smtp_, *attachments_);

    // Enter moves from field to field.
    const std::pair<QWidget*, QWidget*> chain[] = {
        {ui.txtFromName, ui.txtFromEmail}, {ui.txtFromEmail, ui.txtTo}, {ui.txtTo, ui.mReply},
        {ui.mReply, ui.txtSubject},        {ui.txtSubject, ui.txtCC},   {ui.txtCC, ui.textAttachments},
    };
    for (const auto& [from, to] : chain)
        widgets::enterMovesFocus(from, to);

    lookups_ = std::make_unique<widgets::LookupBoxes>(
        std::initializer_list<widgets::LookupBoxes::Box>{{ui.cmbTemplate, store::Lookup::Template}},
        [this](store::Lookup which) { Q_EMIT lookupWanted(which); });
    // Every key loads the template of the text typed so far (the key has not
    // reached the box yet); leaving the box loads the final name.
    widgets::onKeyPress(ui.cmbTemplate, [this](QKeyEvent*) {
        loadTemplateFields();
        return false;
    });
    widgets::onFocusOut(ui.cmbTemplate, [this] { loadTemplate(); });
    // A name typed in other letter case stays as typed, to be saved so (see cmbUser2).
    ui.cmbTemplate->completer()->setCaseSensitivity(Qt::CaseSensitive);
    // Picking a name from the list loads it at once.
    connect(ui.cmbTemplate, &QComboBox::textActivated, this, [this] { loadTemplate(); });
    connect(ui.htmlEditor, &QTextEdit::textChanged, this, &ComposePanel::bodyChanged);
}

// Defined here, where the types held by the unique_ptr members are complete.
ComposePanel::~ComposePanel() = default;

void ComposePanel::fillFontsAndSizes()
{
    editor_->fillFontsAndSizes();
}
void ComposePanel::prepareEditor()
{
    editor_->prepareEditor();
}
QList<QAction*> ComposePanel::editActions() const
{
    return editor_->actions();
}

QList<QAction*> ComposePanel::attachmentActions() const
{
    return attachmentActions_;
}

void ComposePanel::clearAttachments()
{
    attachments_->clear();
}
void ComposePanel::saveUserAndTemplate(const QString& user)
{
    admin_->saveUserAndTemplate(user);
}
void ComposePanel::addAttachment()
{
    attachments_->addFromDialog();
}
void ComposePanel::chooseColor()
{
    editor_->chooseColor();
}
FileDialogState& ComposePanel::dlgFile()
{
    return attachments_->dlgFile();
}

void ComposePanel::loadSenderProfile(const QString& user)
{
    // A failed lookup leaves the fields as empty as a missing profile does.
    const Result<store::SenderProfile> loaded = store::loadProfile(ctx_.db, user);
    const store::SenderProfile p = loaded.valueOr({});
    smtp_.showProfile(p);
    smtp_.showConnections(store::profileConnections(ctx_.db, user).valueOr(1));
    ui_->txtFromEmail->setText(p.fromEmail);
    admin_->profileShown(loaded ? std::optional<QString>(user) : std::nullopt);
}

void ComposePanel::trustCertificate(const QString& user, const QString& server, const QString& sha256)
{
    smtp_.setTrustedCertificate(server, sha256);
    if (Status stored = store::trustCertificate(ctx_.db, user, server, sha256); !stored)
        widgets::showErrorBox(ctx_.dialogs, this, stored.error());
}

store::MessageTemplate ComposePanel::showTemplateFields()
{
    const store::MessageTemplate t = store::loadTemplate(ctx_.db, ui_->cmbTemplate->currentText()).valueOr({});
    attachments_->loadFromTemplate(t.attachments);
    ui_->txtSubject->setText(t.subject);
    ui_->txtCC->setText(t.cc);
    ui_->mReply->setText(t.replyTo);
    return t;
}

void ComposePanel::loadTemplateFields()
{
    (void)showTemplateFields();
}

void ComposePanel::loadTemplate()
{
    const store::MessageTemplate t = showTemplateFields();
    loadTemplateBody(ui_->cmbTemplate->currentText(), t.html);
}

void ComposePanel::loadTemplateBody(const QString& name, const QString& html)
{
    widgets::HtmlEditor* editor = ui_->htmlEditor;
    // Only the while-typing loads and older templates leave the body alone.
    if (html.isEmpty() || editor->innerHtml() == html)
        return;
    if (!bodyEmpty() && editor->document()->isModified()) {
        if (bodyKept_ == name)
            return;
        const auto answer = ctx_.dialogs.message(
            window(),
            QStringLiteral("Replace the message in the editor with the one kept with the template \"%1\"?").arg(name),
            context::kProgramTitle, widgets::Dialogs::Icon::Question, widgets::Dialogs::Buttons::YesNo);
        if (answer != widgets::Dialogs::Answer::Yes) {
            bodyKept_ = name;
            return;
        }
    }
    bodyKept_.clear();
    editor->setInnerHtml(html);
    editor->document()->setModified(false);
}

QString ComposePanel::toAddress() const
{
    return ui_->txtTo->text();
}

void ComposePanel::setToAddress(const QString& address)
{
    ui_->txtTo->setText(address);
}

QString ComposePanel::fromName() const
{
    return ui_->txtFromName->text();
}

void ComposePanel::setFromName(const QString& name)
{
    ui_->txtFromName->setText(name);
}

QString ComposePanel::templateName() const
{
    return ui_->cmbTemplate->currentText();
}

void ComposePanel::chooseTemplate(const QString& name)
{
    const Result<QStringList> stored = store::storedTemplateNames(ctx_.db, name);
    if (name.isEmpty() || !stored || stored->isEmpty())
        return;
    ui_->cmbTemplate->setCurrentText(name);
    loadTemplate();
}

bool ComposePanel::hasUnsavedChanges() const
{
    const QString name = templateName();
    const store::MessageTemplate t =
        name.isEmpty() ? store::MessageTemplate{} : store::loadTemplate(ctx_.db, name).valueOr({});
    if (ui_->txtSubject->text() != t.subject)
        return true;
    // A body as the template loaded it is the template's; one typed or
    // changed since differs unless it came back to the same text.
    const widgets::HtmlEditor* editor = ui_->htmlEditor;
    if (!editor->document()->isModified())
        return false;
    return bodyEmpty() ? !t.html.isEmpty() : editor->innerHtml() != t.html;
}

bool ComposePanel::bodyEmpty() const
{
    return ui_->htmlEditor->document()->isEmpty();
}

BodyTexts ComposePanel::body() const
{
    widgets::HtmlEditor* editor = ui_->htmlEditor;
    // Comes before the pictures and texts are read, the same order messageFields() keeps.
    editor->keepVanishedPictures();
    QStringList pictures;
    for (const widgets::InlinePicture& picture : editor->pictures())
        pictures << picture.filePath;
    return {editor->innerHtml(), editor->innerText(), editor->document()->isEmpty(), pictures};
}

MessageFields ComposePanel::messageFields(Body body) const
{
    auto& ui = *ui_;
    MessageFields f;
    f.fromName = ui.txtFromName->text();
    f.fromEmail = ui.txtFromEmail->text();
    f.to = ui.txtTo->text();
    f.cc = ui.txtCC->text();
    f.replyTo = ui.mReply->text();
    f.subject = ui.txtSubject->text();
    // Without Body::Read the two body texts and the pictures keep their initial values, which
    // spares callers who need only the other fields from reading the editor.
    if (body == Body::Read) {
        ui.htmlEditor->keepVanishedPictures();
        // The mail gets innerHtmlForMail(), whereas body() and saved templates use innerHtml(), so
        // the two texts should not be assumed equal.
        f.htmlBody = ui.htmlEditor->innerHtmlForMail();
        f.plainText = ui.htmlEditor->innerText();
        f.pictures = ui.htmlEditor->pictures();
    }
    f.attachments = attachments_->list().paths();
    // Runs on the already filled value, so whatever the SMTP panel sets here takes precedence over
    // the form's fields.
    smtp_.readInto(f);
    return f;
}

void ComposePanel::showLookup(store::Lookup which, const QStringList& values)
{
    lookups_->show(which, values);
}

void ComposePanel::focusFirstField()
{
    ui_->txtFromName->setFocus(Qt::TabFocusReason);
}

} // namespace sollerin::compose
