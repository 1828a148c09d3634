#pragma once
// The formatting controls around the body editor: Bold, Italic, Underline,
// the font colour, Insert Picture, Insert Link, Insert Field, and the font and
// size lists.

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

class QAction;
class QComboBox;
class QToolButton;
class QWidget;

namespace Ui {
class ComposePanel;
}
namespace sollerin::context {
struct AppContext;
}

namespace sollerin::compose {

struct FileDialogState;

// The "ForeColor" value of a colour: "#" and red, green, blue as two
// upper-case hexadecimal digits each.
QString foreColorValue(const QColor& color);

// Entry 0 is the prompt, then the choices.
QStringList fontListEntries();
QStringList sizeListEntries();

class EditorControls {
public:
    EditorControls(QWidget& panel, Ui::ComposePanel& ui, context::AppContext& ctx, FileDialogState& dlgFile);

    void fillFontsAndSizes();
    // An empty, editable body.
    void prepareEditor();
    // `btnC`: asks for a colour; a cancelled dialog changes nothing.
    void chooseColor();
    // `cmdLink`: asks for the link's address and makes the selection a link to it.
    void insertLink();
    // `cmdInsertField`: the merge fields a message may name, the contacts'
    // custom fields among them; a field chosen goes into the body at the cursor.
    QStringList insertableFields() const;
    void insertField(const QString& field);

    // The actions of the formatting buttons, with their keys (Ctrl+B, Ctrl+I,
    // Ctrl+U, Ctrl+K), for the window's menus.
    QList<QAction*> actions() const { return actions_; }

private:
    // Runs a command on the editor's selection and gives the focus back to it.
    void command(const char* name, const QString& value = {});
    void listChosen(QComboBox* list, const char* commandName, int index);

    QWidget& panel_;
    Ui::ComposePanel& ui_;
    context::AppContext& ctx_;
    FileDialogState& dlgFile_;
    QToolButton* link_ = nullptr;
    QToolButton* field_ = nullptr;
    QList<QAction*> actions_;
};

} // namespace sollerin::compose
