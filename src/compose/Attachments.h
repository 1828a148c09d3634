#pragma once
// The attachment list with its display box `textAttachments`, the buttons
// `btnAdd` and `btnClear`, and the remembered state of the file dialog `dlgFile`.

#include "compose/AttachmentList.h"

#include <QColor>
#include <QString>

class QWidget;

namespace Ui {
class ComposePanel;
}
namespace sollerin::context {
struct AppContext;
}

namespace sollerin::compose {

// What the file dialog remembers between uses: the last file name (chosen, or
// set from a loaded template; a saved template stores it) and the last colour.
struct FileDialogState {
    QString fileName;
    QColor color = Qt::black;
};

class Attachments {
public:
    Attachments(QWidget& panel, Ui::ComposePanel& ui, context::AppContext& ctx);

    // Empties the list (one empty slot) and the display box.
    void clear();
    // Adds a path to the list and its file name with "; " to the box.
    void add(const QString& path);
    // `btnAdd`: asks for a file; a cancelled dialog adds the file chosen before, if any.
    void addFromDialog();
    // A template's attachments replace the list; the last one also becomes the dialog's file name.
    void loadFromTemplate(const QStringList& paths);

    const AttachmentList& list() const { return list_; }
    FileDialogState& dlgFile() { return dlgFile_; }

private:
    QWidget& panel_;
    Ui::ComposePanel& ui_;
    context::AppContext& ctx_;
    AttachmentList list_;
    FileDialogState dlgFile_;
};

} // namespace sollerin::compose
