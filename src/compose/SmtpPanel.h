#pragma once
// The SMTP settings panel: server, port, credentials, the daily limit, the
// character set, the security switches and the start and end times of a send.

#include "compose/MessageFields.h"
#include "store/Profiles.h"

#include <QGroupBox>

#include <memory>

class QAction;

namespace Ui {
class SmtpPanel;
}

namespace sollerin::compose {

class SmtpPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit SmtpPanel(QWidget* parent = nullptr);
    ~SmtpPanel() override;

    // The server fields of a sender profile (the from address belongs to the compose panel).
    void showProfile(const store::SenderProfile& profile);
    store::SenderProfile profile() const;
    // How many connections a bulk run of the profile opens at once (stored beside the profile).
    void showConnections(int connections);
    int connections() const;
    // The "Encoding" list with the default charset selected.
    void fillCharsets();
    // Charset, server, credentials and switches of a message.
    void readInto(MessageFields& fields) const;

    QString server() const;
    QString sendLimitText() const;
    QString startTime() const;
    void setStartTime(const QString& text);
    void setEndTime(const QString& text);

    // Trusts a server's certificate from now on (kept with the profile shown).
    void setTrustedCertificate(const QString& server, const QString& sha256);

    // A user other than "Admin" sends with the settings stored for them, and
    // does not see the delivery settings.
    void lockSettings();
    bool settingsLocked() const { return settingsLocked_; }
    // "Delivery Settings", for the window's menus.
    QAction* deliveryAction() const { return deliveryAction_; }

Q_SIGNALS:
    // Enter in the last field: the focus moves on to the compose panel.
    void leftByEnter();
    // The Admin asks for the delivery settings (signing keys, unsubscribe fields).
    void deliverySettingsRequested();

private:
    // chkAuth clicked: the credential fields follow the box.
    void authClicked();

    std::unique_ptr<Ui::SmtpPanel> ui_;
    bool settingsLocked_ = false;
    QAction* deliveryAction_ = nullptr;
    QString certServer_; // of the profile shown
    QString certSha256_;
};

} // namespace sollerin::compose
