#pragma once
// The Admin's delivery settings: a DKIM signing key per sender domain (made
// here or read from a PEM file, kept in the database) with the DNS record to
// publish for it, the unsubscribe and list fields of bulk messages, and the
// name each profile gives the mail server in its greeting.

#include "context/AppContext.h"

#include <QDialog>

#include <memory>

namespace Ui {
class DeliverySettingsDialog;
}

namespace sollerin::compose {

class DeliverySettingsDialog : public QDialog {
    Q_OBJECT
public:
    DeliverySettingsDialog(context::AppContext& ctx, QWidget* parent = nullptr);
    ~DeliverySettingsDialog() override;

    // The TXT record shown for the selected key: NAME TXT "TEXT" (a long
    // text in strings of at most 255 characters).
    QString shownRecord() const;

private:
    void loadKeys(const QString& select = {});
    void showSelectedKey();
    void createKey();
    void importKey();
    void removeKey();
    void saveList();
    void showEhloName();
    void saveEhloName();
    // Keeps the key for the domain and selector typed; false when it was not.
    bool keepKey(const QByteArray& pem, const QString& algorithm);
    // The domain typed, as keys are stored (lower case, ASCII); empty after a box said why not.
    QString typedDomain();
    void error(const QString& text);

    context::AppContext& ctx_;
    std::unique_ptr<Ui::DeliverySettingsDialog> ui_;
};

} // namespace sollerin::compose
