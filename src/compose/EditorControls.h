#pragma once
// The formatting controls around the body editor: Bold, Italic, Underline,
// the font colour, Insert Picture, and the font and size lists.

#include <QColor>
#include <QString>
#include <QStringList>

class QComboBox;
class QWidget;

namespace Ui {
class ComposePanel;
}
namespace sollerin::app {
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
    EditorControls(QWidget& panel, Ui::ComposePanel& ui, app::AppContext& ctx, FileDialogState& dlgFile);

    void fillFontsAndSizes();
    // An empty, editable body.
    void prepareEditor();
    // `btnC`: asks for a colour; a cancelled dialog changes nothing.
    void chooseColor();

private:
    // Runs a command on the editor's selection and gives the focus back to it.
    void command(const char* name, const QString& value = {});
    void listChosen(QComboBox* list, const char* commandName, int index);

    QWidget& panel_;
    Ui::ComposePanel& ui_;
    app::AppContext& ctx_;
    FileDialogState& dlgFile_;
};

} // namespace sollerin::compose
