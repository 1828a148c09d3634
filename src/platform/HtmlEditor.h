#pragma once
// The message body editor: rich text edited in place, read back as HTML.

#include <QTextEdit>

namespace sollerin::platform {

class HtmlEditor : public QTextEdit {
    Q_OBJECT
public:
    explicit HtmlEditor(QWidget* parent = nullptr) : QTextEdit(parent) { setAcceptRichText(true); }
};

} // namespace sollerin::platform
