#include "compose/EditorControls.h"

#include "compose/Attachments.h"
#include "context/AppContext.h"
#include "rules/MergeTemplate.h"
#include "store/ContactValues.h"
#include "ui_ComposePanel.h"
#include "widgets/IconTheme.h"
#include "widgets/WidgetHooks.h"

#include <QAction>
#include <QMenu>

namespace sollerin::compose {

QString foreColorValue(const QColor& color)
{
    // Pads to two digits, so 10 gives "0A" and not "A"; red 255, green 128, blue 0 comes out as
    // "#FF8000". Alpha is dropped.
    const auto hex = [](int part) { return QStringLiteral("%1").arg(part, 2, 16, QLatin1Char('0')).toUpper(); };
    return QLatin1Char('#') + hex(color.red()) + hex(color.green()) + hex(color.blue());
}

// Except for the prompt, each text is passed unchanged as the "fontname" value, so an entry must
// be the font's real name.
QStringList fontListEntries()
{
    return {QStringLiteral("Choose Font Style ..."),
            QStringLiteral("Arial"),
            QStringLiteral("Arial Baltic"),
            QStringLiteral("Arial Black"),
            QStringLiteral("Basemic Symbol"),
            QStringLiteral("Bookman Old Style"),
            QStringLiteral("Comic Sans MS"),
            QStringLiteral("Courier"),
            QStringLiteral("Courier New"),
            QStringLiteral("Microsoft Sans Serif"),
            QStringLiteral("MS Sans Serif"),
            QStringLiteral("Times New Roman"),
            QStringLiteral("Verdana")};
}

QStringList sizeListEntries()
{
    QStringList entries{QStringLiteral("Font Size ...")};
    // The sizes are the HTML font sizes 1 to 7, not points. With the prompt at 0, each entry's
    // position equals its size.
    for (int size = 1; size <= 7; ++size)
        entries << QString::number(size);
    return entries;
}

EditorControls::EditorControls(QWidget& panel, Ui::ComposePanel& ui, context::AppContext& ctx, FileDialogState& dlgFile)
    : panel_(panel), ui_(ui), ctx_(ctx), dlgFile_(dlgFile)
{
    ui.htmlEditor->setDialogs(&ctx_.dialogs);
    link_ = new QToolButton(ui.btnInsert->parentWidget());
    link_->setObjectName(QStringLiteral("cmdLink"));
    link_->setAccessibleName(QStringLiteral("Insert Link"));
    link_->setToolTip(QStringLiteral("Insert Link (Ctrl+K)"));
    link_->setAutoRaise(ui.btnInsert->autoRaise());
    link_->setIconSize(ui.btnInsert->iconSize());
    link_->setToolButtonStyle(ui.btnInsert->toolButtonStyle());
    widgets::setButtonIcons({{link_, "insert-link", QStyle::SP_DirLinkIcon}});
    ui.layoutFormat->insertWidget(ui.layoutFormat->indexOf(ui.btnInsert) + 1, link_);
    field_ = new QToolButton(ui.btnInsert->parentWidget());
    field_->setObjectName(QStringLiteral("cmdInsertField"));
    field_->setText(QStringLiteral("{{ }}"));
    field_->setAccessibleName(QStringLiteral("Insert Field"));
    field_->setToolTip(QStringLiteral("Insert a merge field: the recipient's own value in its place"));
    field_->setAutoRaise(ui.btnInsert->autoRaise());
    field_->setPopupMode(QToolButton::InstantPopup);
    auto* fields = new QMenu(field_);
    fields->setObjectName(QStringLiteral("menuInsertField"));
    field_->setMenu(fields);
    // Listed afresh each time: the custom fields are those the contacts have now.
    QObject::connect(fields, &QMenu::aboutToShow, &panel_, [this, fields] {
        fields->clear();
        for (const QString& field : insertableFields())
            fields->addAction(field, &panel_, [this, field] { insertField(field); });
    });
    ui.layoutFormat->insertWidget(ui.layoutFormat->indexOf(link_) + 1, field_);
    actions_ = {
        widgets::buttonAction(ui.btnB, QStringLiteral("&Bold"), QKeySequence::Bold),
        widgets::buttonAction(ui.btnI, QStringLiteral("&Italic"), QKeySequence::Italic),
        widgets::buttonAction(ui.btnU, QStringLiteral("&Underline"), QKeySequence::Underline),
        widgets::buttonAction(ui.btnC, QStringLiteral("Font &Colour...")),
        widgets::buttonAction(ui.btnInsert, QStringLiteral("Insert &Picture...")),
        widgets::buttonAction(link_, QStringLiteral("Insert &Link..."), widgets::HtmlEditor::linkKey()),
    };
    QObject::connect(link_, &QToolButton::clicked, &panel_, [this] { insertLink(); });
    QObject::connect(ui.btnB, &QToolButton::clicked, &panel_, [this] { command("Bold"); });
    QObject::connect(ui.btnI, &QToolButton::clicked, &panel_, [this] { command("Italic"); });
    QObject::connect(ui.btnU, &QToolButton::clicked, &panel_, [this] { command("underline"); });
    QObject::connect(ui.btnC, &QToolButton::clicked, &panel_, [this] { chooseColor(); });
    // The picture dialog leaves the focus where it was.
    QObject::connect(ui.btnInsert, &QToolButton::clicked, &panel_,
                     [this] { ui_.htmlEditor->execCommand(QStringLiteral("InsertImage"), true); });
    QObject::connect(ui.lstFonts, &QComboBox::activated, &panel_,
                     [this](int index) { listChosen(ui_.lstFonts, "fontname", index); });
    QObject::connect(ui.lstSize, &QComboBox::activated, &panel_,
                     [this](int index) { listChosen(ui_.lstSize, "fontsize", index); });
}

QStringList EditorControls::insertableFields() const
{
    QStringList fields = rules::contactFieldNames();
    const Result<QStringList> custom = store::customFieldNames(ctx_.db);
    for (const QString& name : custom.valueOr({}))
        fields << rules::customFieldName(name);
    return fields;
}

void EditorControls::insertField(const QString& field)
{
    ui_.htmlEditor->insertPlainText(QStringLiteral("{{") + field + QStringLiteral("}}"));
    ui_.htmlEditor->setFocus();
}

void EditorControls::fillFontsAndSizes()
{
    auto& ui = ui_;
    // Cleared first, so that a repeated call does not double the entries.
    ui.lstFonts->clear();
    ui.lstFonts->addItems(fontListEntries());
    ui.lstFonts->setCurrentIndex(0);
    ui.lstSize->clear();
    ui.lstSize->addItems(sizeListEntries());
    ui.lstSize->setCurrentIndex(0);
}

void EditorControls::prepareEditor()
{
    ui_.htmlEditor->newDocument();
}

void EditorControls::command(const char* name, const QString& value)
{
    widgets::HtmlEditor* editor = ui_.htmlEditor;
    editor->execCommand(QString::fromLatin1(name), false, value);
    editor->setFocus(Qt::OtherFocusReason);
}

void EditorControls::listChosen(QComboBox* list, const char* commandName, int index)
{
    // Position 0 is the prompt and -1 means no entry; neither is a value for the editor.
    if (index <= 0)
        return;
    const QString value = list->itemText(index);
    // Choosing "4" in the size list puts the prompt back, then runs "fontsize" with "4".
    list->setCurrentIndex(0);
    command(commandName, value);
}

void EditorControls::chooseColor()
{
    const std::optional<QColor> chosen = ctx_.dialogs.color(panel_.window(), dlgFile_.color);
    if (!chosen || !chosen->isValid())
        return;
    // Kept in the state shared with the panel, so the next colour dialog is given this colour. A
    // cancelled dialog returns earlier and leaves the old one.
    dlgFile_.color = *chosen;
    command("ForeColor", foreColorValue(*chosen));
}

void EditorControls::insertLink()
{
    widgets::HtmlEditor* editor = ui_.htmlEditor;
    const QString selected = editor->textCursor().selectedText().trimmed();
    const QString title = QStringLiteral("Insert Link");
    const std::optional<QString> url =
        ctx_.dialogs.input(panel_.window(), QStringLiteral("Address of the link (http://, https:// or mailto:):"),
                           title, widgets::HtmlEditor::isLinkAddress(selected) ? selected : QStringLiteral("https://"));
    if (!url)
        return;
    if (!editor->insertLink(*url)) {
        ctx_.dialogs.message(panel_.window(),
                             QStringLiteral("\"%1\" is no link address: a link starts with http://, https:// or "
                                            "mailto: and names a site or an address.")
                                 .arg(url->trimmed()),
                             title, widgets::Dialogs::Icon::Warning);
        return;
    }
    editor->setFocus(Qt::OtherFocusReason);
}

} // namespace sollerin::compose
