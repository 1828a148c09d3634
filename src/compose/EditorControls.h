#pragma once
// The formatting controls around the body editor: Bold, Italic, Underline,
// the font colour, Insert Picture, and the font and size lists.

#include <QColor>
#include <QString>
#include <QStringList>

class QComboBox;

namespace sollerin::app {
class MainWindow;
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
    EditorControls(app::MainWindow& window, FileDialogState& dlgFile);

    void fillFontsAndSizes();
    // An empty, editable body.
    void prepareEditor();
    // `btnC`: asks for a colour; a cancelled dialog changes nothing.
    void chooseColor();

private:
    // Runs a command on the editor's selection and gives the focus back to it.
    void command(const char* name, const QString& value = {});
    void listChosen(QComboBox* list, const char* commandName, int index);

    app::MainWindow& w_;
    FileDialogState& dlgFile_;
};

} // namespace sollerin::compose
