#include "send/PreviewDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace sollerin::send {

namespace {

QLabel* valueLabel(const char* name)
{
    auto* label = new QLabel;
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

} // namespace

PreviewDialog::PreviewDialog(MessageInput message, QStringList addresses, ContactReader reader,
                             const QString& testAddress, QWidget* parent)
    : QDialog(parent), message_(std::move(message)), addresses_(std::move(addresses)), reader_(std::move(reader))
{
    setObjectName(QStringLiteral("dlgPreview"));
    setWindowTitle(QStringLiteral("Preview"));
    setAttribute(Qt::WA_DeleteOnClose);

    previous_ = new QPushButton(QStringLiteral("< &Previous"));
    previous_->setObjectName(QStringLiteral("cmdPreviewPrevious"));
    next_ = new QPushButton(QStringLiteral("&Next >"));
    next_->setObjectName(QStringLiteral("cmdPreviewNext"));
    position_ = valueLabel("lblPreviewPosition");
    auto* steps = new QHBoxLayout;
    steps->addWidget(previous_);
    steps->addWidget(position_, 1);
    steps->addWidget(next_);

    to_ = valueLabel("lblPreviewTo");
    subject_ = valueLabel("lblPreviewSubject");
    attachments_ = valueLabel("lblPreviewAttachments");
    empty_ = valueLabel("lblPreviewEmpty");
    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("To:"), to_);
    fields->addRow(QStringLiteral("Subject:"), subject_);
    fields->addRow(QStringLiteral("Attachments:"), attachments_);
    fields->addRow(empty_);

    html_ = new QTextBrowser;
    html_->setObjectName(QStringLiteral("txtPreviewHtml"));
    html_->setOpenLinks(false);
    text_ = new QPlainTextEdit;
    text_->setObjectName(QStringLiteral("txtPreviewText"));
    text_->setReadOnly(true);
    auto* parts = new QTabWidget;
    parts->setObjectName(QStringLiteral("tabPreviewParts"));
    parts->addTab(html_, QStringLiteral("HTML"));
    parts->addTab(text_, QStringLiteral("Plain text"));

    testTo_ = new QLineEdit(testAddress);
    testTo_->setObjectName(QStringLiteral("txtTestAddress"));
    sendTest_ = new QPushButton(QStringLiteral("Send a test"));
    sendTest_->setObjectName(QStringLiteral("cmdSendTest"));
    auto* test = new QHBoxLayout;
    test->addWidget(new QLabel(QStringLiteral("Test to:")));
    test->addWidget(testTo_, 1);
    test->addWidget(sendTest_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(steps);
    layout->addLayout(fields);
    layout->addWidget(parts, 1);
    layout->addLayout(test);
    layout->addWidget(buttons);
    resize(720, 560);

    connect(previous_, &QPushButton::clicked, this, [this] { showContact(current_ - 1); });
    connect(next_, &QPushButton::clicked, this, [this] { showContact(current_ + 1); });
    connect(sendTest_, &QPushButton::clicked, this, [this] {
        const QString to = testTo_->text().trimmed();
        if (to.isEmpty() || !contact_)
            return;
        sendTest_->setEnabled(false);
        Q_EMIT testRequested(to, *contact_);
    });
    showContact(0);
}

void PreviewDialog::showContact(int index)
{
    if (addresses_.isEmpty()) {
        position_->setText(QStringLiteral("The inbox is empty."));
        previous_->setEnabled(false);
        next_->setEnabled(false);
        sendTest_->setEnabled(false);
        return;
    }
    current_ = std::clamp(index, 0, int(addresses_.size()) - 1);
    previous_->setEnabled(current_ > 0);
    next_->setEnabled(current_ + 1 < addresses_.size());
    const QString& address = addresses_.at(current_);
    position_->setText(QStringLiteral("Contact %1 of %2: %3").arg(current_ + 1).arg(addresses_.size()).arg(address));
    Result<store::ContactValues> contact = reader_(address);
    if (!contact) {
        contact_.reset();
        empty_->setText(contact.error().message);
        sendTest_->setEnabled(false);
        return;
    }
    contact_ = std::move(*contact);
    const MessagePreview p = previewFor(message_, *contact_, texts_);
    to_->setText(p.to);
    subject_->setText(p.subject);
    attachments_->setText(p.attachments.isEmpty() ? QStringLiteral("(none)")
                                                  : p.attachments.join(QStringLiteral(", ")));
    empty_->setText(leftEmptyText(p.leftEmpty));
    empty_->setVisible(!p.leftEmpty.isEmpty());
    html_->setHtml(p.html);
    text_->setPlainText(p.text);
}

void PreviewDialog::testEnded()
{
    sendTest_->setEnabled(contact_.has_value());
}

} // namespace sollerin::send
