#include "compose/SmtpPanel.h"

#include "compose/CharsetTable.h"
#include "ui_SmtpPanel.h"
#include "widgets/Accessibility.h"
#include "widgets/WidgetHooks.h"

#include <QKeyEvent>

namespace sollerin::compose {

namespace {

// Stored codes of the cmbSecurity entries, in their order.
const QStringList kSecurityCodes = {QStringLiteral("none"), QStringLiteral("starttls"), QStringLiteral("ssl")};

} // namespace

SmtpPanel::SmtpPanel(QWidget* parent) : QGroupBox(parent), ui_(std::make_unique<Ui::SmtpPanel>())
{
    ui_->setupUi(this);
    // Enter moves from field to field, and from the last one to the compose panel.
    const std::pair<QWidget*, QWidget*> chain[] = {
        {ui_->txtServer, ui_->txtUsername},
        {ui_->txtUsername, ui_->txtPassword},
        {ui_->txtPassword, ui_->txtPort},
        {ui_->txtPort, ui_->txtSendLimit},
    };
    for (const auto& [from, to] : chain)
        widgets::enterMovesFocus(from, to);
    widgets::onKeyPress(ui_->txtSendLimit, [this](QKeyEvent* e) {
        if (widgets::keyCode(e) != widgets::kEnterKey)
            return false;
        Q_EMIT leftByEnter();
        return true;
    });
    connect(ui_->chkAuth, &QCheckBox::clicked, this, [this] { authClicked(); });
    connect(ui_->cmdDelivery, &QPushButton::clicked, this, &SmtpPanel::deliverySettingsRequested);
    deliveryAction_ = widgets::buttonAction(ui_->cmdDelivery, QStringLiteral("&Delivery Settings..."));
}

SmtpPanel::~SmtpPanel() = default;

void SmtpPanel::showProfile(const store::SenderProfile& p)
{
    ui_->txtSendLimit->setText(p.sendLimit);
    ui_->txtServer->setText(p.server);
    ui_->txtUsername->setText(p.username);
    ui_->txtPassword->setText(p.password);
    ui_->txtPort->setText(p.port);
    ui_->txtPerMinute->setText(p.perMinute);
    ui_->txtPerHour->setText(p.perHour);
    const qsizetype security = kSecurityCodes.indexOf(p.security);
    ui_->cmbSecurity->setCurrentIndex(security >= 0 ? static_cast<int>(security) : 1);
    certServer_ = p.certServer;
    certSha256_ = p.certSha256;
}

store::SenderProfile SmtpPanel::profile() const
{
    return {ui_->txtSendLimit->text(),
            ui_->txtServer->text(),
            ui_->txtUsername->text(),
            ui_->txtPassword->text(),
            ui_->txtPort->text(),
            QString(),
            ui_->txtPerMinute->text(),
            ui_->txtPerHour->text(),
            kSecurityCodes.value(ui_->cmbSecurity->currentIndex()),
            certServer_,
            certSha256_};
}

void SmtpPanel::showConnections(int connections)
{
    ui_->spinConnections->setValue(connections);
}

int SmtpPanel::connections() const
{
    return ui_->spinConnections->value();
}

// Changes only the copy held here. profile and readInto hand it out from now on, until the next
// showProfile replaces it.
void SmtpPanel::setTrustedCertificate(const QString& server, const QString& sha256)
{
    certServer_ = server;
    certSha256_ = sha256;
}

void SmtpPanel::fillCharsets()
{
    QComboBox* list = ui_->lstCharset;
    // Emptied first so that a second call does not list each charset twice. Entries keep the order
    // of the table, since readInto uses the list index as a table row.
    list->clear();
    for (const Charset& c : CharsetTable::rows())
        list->addItem(QString::fromLatin1(c.displayName), QString::fromLatin1(c.code));
    list->setCurrentIndex(CharsetTable::defaultRow());
}

void SmtpPanel::readInto(MessageFields& f) const
{
    f.charsetRow = ui_->lstCharset->currentIndex();
    f.charset = CharsetTable::code(f.charsetRow);
    // Without a code the row is set to -1 too, so the two charset fields never disagree.
    if (f.charset.isEmpty())
        f.charsetRow = -1;
    f.server = ui_->txtServer->text();
    f.port = ui_->txtPort->text();
    f.username = ui_->txtUsername->text();
    f.password = ui_->txtPassword->text();
    f.auth = ui_->chkAuth->isChecked();
    f.ssl = ui_->chkSSL->isChecked();
    f.security = kSecurityCodes.value(ui_->cmbSecurity->currentIndex());
    f.certServer = certServer_;
    f.certSha256 = certSha256_;
    f.sign = ui_->chkSign->isChecked();
    f.encrypt = ui_->chkEncrypt->isChecked();
}

QString SmtpPanel::server() const
{
    return ui_->txtServer->text();
}

QString SmtpPanel::sendLimitText() const
{
    return ui_->txtSendLimit->text();
}

// The label is the only place the start time is kept, so this returns what is on display.
QString SmtpPanel::startTime() const
{
    return ui_->lblTs->text();
}

void SmtpPanel::setStartTime(const QString& text)
{
    widgets::showValue(ui_->lblTs, text);
}

void SmtpPanel::setEndTime(const QString& text)
{
    widgets::showValue(ui_->lblTe, text);
}

void SmtpPanel::lockSettings()
{
    settingsLocked_ = true;
    for (QWidget* w : std::initializer_list<QWidget*>{ui_->txtServer, ui_->txtUsername, ui_->txtPassword, ui_->txtPort,
                                                      ui_->txtSendLimit, ui_->chkSSL, ui_->txtPerMinute,
                                                      ui_->txtPerHour, ui_->cmbSecurity, ui_->spinConnections})
        w->setEnabled(false);
    ui_->cmdDelivery->setVisible(false);
}

void SmtpPanel::authClicked()
{
    const bool on = ui_->chkAuth->isChecked();
    for (QLineEdit* box : {ui_->txtUsername, ui_->txtPassword}) {
        box->setEnabled(on);
        // Works on a copy of the field's palette, so that only the background changes: the
        // application's normal field colour when on, its inactive window colour when off. The text
        // in the fields is kept either way.
        QPalette look = box->palette();
        look.setColor(QPalette::Base, on ? QApplication::palette().color(QPalette::Base)
                                         : QApplication::palette().color(QPalette::Inactive, QPalette::Window));
        box->setPalette(look);
    }
}

} // namespace sollerin::compose
