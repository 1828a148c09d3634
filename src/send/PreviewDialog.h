#pragma once
// "dlgPreview": the message as one contact of the inbox receives it (To,
// subject, attachments, the HTML and the plain part), stepping through the
// inbox, and "Send a test" of it to an address the operator types.

#include "send/MergeFields.h"
#include "send/MessageInput.h"
#include "store/ContactValues.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTextBrowser;

namespace sollerin::send {

class PreviewDialog : public QDialog {
    Q_OBJECT
public:
    // The contact of an address (read when it is shown), or why it cannot be read.
    using ContactReader = std::function<Result<store::ContactValues>(const QString& address)>;

    // addresses: the inbox, in its order; testAddress: the address a test goes to unless another is typed.
    PreviewDialog(MessageInput message, QStringList addresses, ContactReader reader, const QString& testAddress,
                  QWidget* parent = nullptr);

    int current() const { return current_; }
    void showContact(int index);
    // The test send has ended: the button takes clicks again.
    void testEnded();

Q_SIGNALS:
    // "Send a test": the message for this contact, to that address.
    void testRequested(const QString& to, const sollerin::store::ContactValues& contact);

private:
    MessageInput message_;
    QStringList addresses_;
    ContactReader reader_;
    MergeTexts texts_;
    int current_ = -1;
    std::optional<store::ContactValues> contact_;
    QLabel* position_ = nullptr;
    QLabel* to_ = nullptr;
    QLabel* subject_ = nullptr;
    QLabel* attachments_ = nullptr;
    QLabel* empty_ = nullptr;
    QTextBrowser* html_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* next_ = nullptr;
    QLineEdit* testTo_ = nullptr;
    QPushButton* sendTest_ = nullptr;
};

} // namespace sollerin::send
