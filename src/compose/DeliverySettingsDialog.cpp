#include "compose/DeliverySettingsDialog.h"

#include "mail/DkimSigner.h"
#include "mail/ListHeaders.h"
#include "mail/SmtpTransport.h"
#include "store/DeliverySettings.h"
#include "store/Lookups.h"
#include "ui_DeliverySettingsDialog.h"

#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>

namespace sollerin::compose {

namespace {

const QString kTitle = QStringLiteral("Delivery Settings");
// A PEM key is a few kilobytes; a bigger file is something else.
constexpr qint64 kMaxPemBytes = 64 * 1024;
constexpr qsizetype kTxtStringSize = 255;

} // namespace

DeliverySettingsDialog::DeliverySettingsDialog(context::AppContext& ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx), ui_(std::make_unique<Ui::DeliverySettingsDialog>())
{
    ui_->setupUi(this);
    connect(ui_->lstKeys, &QListWidget::currentRowChanged, this, [this] { showSelectedKey(); });
    connect(ui_->cmdCreateKey, &QPushButton::clicked, this, [this] { createKey(); });
    connect(ui_->cmdImportKey, &QPushButton::clicked, this, [this] { importKey(); });
    connect(ui_->cmdRemoveKey, &QPushButton::clicked, this, [this] { removeKey(); });
    connect(ui_->cmdSaveList, &QPushButton::clicked, this, [this] { saveList(); });
    connect(ui_->buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    loadKeys();
    const std::pair<const char*, QLineEdit*> settings[] = {
        {store::DeliverySetting::UnsubscribeAddress, ui_->txtUnsubscribeAddress},
        {store::DeliverySetting::UnsubscribeUrl, ui_->txtUnsubscribeUrl},
        {store::DeliverySetting::ListId, ui_->txtListId},
    };
    for (const auto& [name, box] : settings)
        box->setText(store::deliverySetting(ctx_.db, name).valueOr({}));
    ui_->cmbEhloUser->addItems(store::loadLookup(ctx_.db, store::Lookup::User).valueOr({}));
    const QString full = mail::fullHostName();
    ui_->txtEhloName->setPlaceholderText(
        full.isEmpty() ? QStringLiteral("empty: this machine's address toward the server, as [192.0.2.1]")
                       : QStringLiteral("empty: %1").arg(full));
    connect(ui_->cmbEhloUser, &QComboBox::currentIndexChanged, this, [this] { showEhloName(); });
    connect(ui_->cmdSaveEhlo, &QPushButton::clicked, this, [this] { saveEhloName(); });
    showEhloName();
}

void DeliverySettingsDialog::showEhloName()
{
    ui_->txtEhloName->setText(store::profileEhloName(ctx_.db, ui_->cmbEhloUser->currentText()).valueOr({}));
}

void DeliverySettingsDialog::saveEhloName()
{
    const QString name = ui_->txtEhloName->text().trimmed();
    // A domain name or an address literal: one word of printable ASCII.
    static const QRegularExpression word(QStringLiteral("^[!-~]*$"));
    if (!word.match(name).hasMatch() || name.contains(QLatin1Char('<')) || name.contains(QLatin1Char('>'))) {
        error(QStringLiteral("The EHLO name \"%1\" is no domain name nor address literal.").arg(name));
        ui_->txtEhloName->setFocus();
        return;
    }
    if (const Status saved = store::setProfileEhloName(ctx_.db, ui_->cmbEhloUser->currentText(), name); !saved)
        return error(saved.error().message);
    ctx_.dialogs.message(this, QStringLiteral("The EHLO name was saved."), kTitle, widgets::Dialogs::Icon::Information);
}

DeliverySettingsDialog::~DeliverySettingsDialog() = default;

void DeliverySettingsDialog::error(const QString& text)
{
    ctx_.dialogs.message(this, text, QStringLiteral("Error"), widgets::Dialogs::Icon::Critical);
}

void DeliverySettingsDialog::loadKeys(const QString& select)
{
    ui_->lstKeys->clear();
    const Result<std::vector<store::DkimKeyRow>> keys = store::dkimKeys(ctx_.db);
    if (!keys) {
        error(keys.error().message);
        return;
    }
    for (const store::DkimKeyRow& key : *keys) {
        auto* item = new QListWidgetItem(
            QStringLiteral("%1 — selector %2 (%3)").arg(key.domain, key.selector, key.algorithm), ui_->lstKeys);
        item->setData(Qt::UserRole, key.domain);
        if (key.domain == select)
            ui_->lstKeys->setCurrentItem(item);
    }
    if (!ui_->lstKeys->currentItem() && ui_->lstKeys->count() > 0)
        ui_->lstKeys->setCurrentRow(0);
    showSelectedKey();
}

void DeliverySettingsDialog::showSelectedKey()
{
    ui_->txtDnsRecord->clear();
    QListWidgetItem* item = ui_->lstKeys->currentItem();
    ui_->cmdRemoveKey->setEnabled(item != nullptr);
    if (!item)
        return;
    const Result<std::optional<store::DkimKeyRow>> row = store::dkimKeyOf(ctx_.db, item->data(Qt::UserRole).toString());
    if (!row || !*row)
        return;
    const Result<mail::DkimKey> key = mail::DkimKey::fromPem((*row)->privatePem);
    if (!key) {
        ui_->txtDnsRecord->setPlainText(QStringLiteral("The stored key cannot be used: ") + key.error().message);
        return;
    }
    ui_->txtKeyDomain->setText((*row)->domain);
    ui_->txtKeySelector->setText((*row)->selector);
    ui_->cboKeyAlgorithm->setCurrentIndex(key->algorithm() == mail::DkimAlgorithm::Ed25519 ? 1 : 0);
    // A TXT string holds at most 255 characters: a longer record (an RSA key's)
    // is published as several strings, which the resolver joins.
    const QString text = mail::dkimRecordText(*key);
    QStringList strings;
    for (qsizetype pos = 0; pos < text.size(); pos += kTxtStringSize)
        strings << QLatin1Char('"') + text.mid(pos, kTxtStringSize) + QLatin1Char('"');
    ui_->txtDnsRecord->setPlainText(
        QStringLiteral("%1 TXT %2").arg(mail::dkimRecordName((*row)->selector, (*row)->domain), strings.join(u' ')));
}

QString DeliverySettingsDialog::shownRecord() const
{
    return ui_->txtDnsRecord->toPlainText();
}

QString DeliverySettingsDialog::typedDomain()
{
    const QString typed = ui_->txtKeyDomain->text().trimmed();
    // Converts an international name to its ASCII form, so "Bücher.example" becomes
    // "xn--bcher-kva.example". The conversion gives an empty text for a name it cannot handle; the
    // check below then gets the typed text, so its message concerns what the operator entered.
    const QString domain = QString::fromLatin1(QUrl::toAce(typed)).toLower();
    if (const QString fault = mail::dkimDomainFault(domain.isEmpty() ? typed : domain); !fault.isEmpty()) {
        error(fault);
        ui_->txtKeyDomain->setFocus();
        return {};
    }
    return domain;
}

// Checks domain and selector, asks before replacing, then saves. Each refusal returns before the
// save, so the stored key stays as it was.
bool DeliverySettingsDialog::keepKey(const QByteArray& pem, const QString& algorithm)
{
    const QString domain = typedDomain();
    if (domain.isEmpty())
        return false;
    const QString selector = ui_->txtKeySelector->text().trimmed();
    if (const QString fault = mail::dkimSelectorFault(selector); !fault.isEmpty()) {
        error(fault);
        ui_->txtKeySelector->setFocus();
        return false;
    }
    const Result<std::optional<store::DkimKeyRow>> existing = store::dkimKeyOf(ctx_.db, domain);
    // The lookup goes by domain alone, so a new selector for a domain that already has a key asks
    // too. An answer other than Yes keeps the old key.
    if (existing && *existing &&
        ctx_.dialogs.message(this,
                             QStringLiteral("%1 has a signing key already. Replace it? Mail signed with the new key "
                                            "verifies only once its DNS record is published.")
                                 .arg(domain),
                             kTitle, widgets::Dialogs::Icon::Question,
                             widgets::Dialogs::Buttons::YesNo) != widgets::Dialogs::Answer::Yes)
        return false;
    if (const Status saved = store::saveDkimKey(ctx_.db, {domain, selector, algorithm, pem}); !saved) {
        error(saved.error().message);
        return false;
    }
    // Selecting the domain just saved brings up the DNS record that now has to be published.
    loadKeys(domain);
    return true;
}

void DeliverySettingsDialog::createKey()
{
    // Checked before the key is generated, so a bad domain costs no key generation. keepKey reads
    // the domain again and is also where the selector is first checked.
    if (typedDomain().isEmpty())
        return;
    const mail::DkimAlgorithm algorithm =
        ui_->cboKeyAlgorithm->currentIndex() == 1 ? mail::DkimAlgorithm::Ed25519 : mail::DkimAlgorithm::Rsa;
    const Result<mail::DkimKey> key = mail::DkimKey::generate(algorithm);
    if (!key)
        return error(key.error().message);
    (void)keepKey(key->privatePem(), mail::dkimAlgorithmName(algorithm));
}

void DeliverySettingsDialog::importKey()
{
    // A bad domain is reported before the operator is sent through the file dialog.
    if (typedDomain().isEmpty())
        return;
    const QString path = ctx_.dialogs.openFile(this, QStringLiteral("Import DKIM Private Key"),
                                               QStringLiteral("PEM keys (*.pem *.key);;All files (*)"));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return error(QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()));
    // The size is tested before readAll, so a huge file is not loaded into memory. A file of
    // exactly 65536 bytes still passes.
    if (file.size() > kMaxPemBytes)
        return error(QStringLiteral("%1 is too big to be a PEM key.").arg(path));
    // The algorithm is taken from the key itself; the algorithm box has no say and is set to match
    // once keepKey has reloaded the list.
    const Result<mail::DkimKey> key = mail::DkimKey::fromPem(file.readAll());
    if (!key)
        return error(key.error().message);
    // Kept in the one form every key is kept in.
    (void)keepKey(key->privatePem(), mail::dkimAlgorithmName(key->algorithm()));
}

void DeliverySettingsDialog::removeKey()
{
    QListWidgetItem* item = ui_->lstKeys->currentItem();
    if (!item)
        return;
    const QString domain = item->data(Qt::UserRole).toString();
    if (ctx_.dialogs.message(
            this, QStringLiteral("Remove the signing key of %1? Its mail leaves unsigned from now on.").arg(domain),
            kTitle, widgets::Dialogs::Icon::Question,
            widgets::Dialogs::Buttons::YesNo) != widgets::Dialogs::Answer::Yes)
        return;
    if (const Status removed = store::removeDkimKey(ctx_.db, domain); !removed)
        return error(removed.error().message);
    loadKeys();
}

void DeliverySettingsDialog::saveList()
{
    const QString address = ui_->txtUnsubscribeAddress->text().trimmed();
    const QString url = ui_->txtUnsubscribeUrl->text().trimmed();
    const QString listId = ui_->txtListId->text().trimmed();
    // All three checks run before the loop, but only the first fault in this order is reported,
    // and the focus goes to its box. Nothing has been written at that point.
    const std::pair<QString, QLineEdit*> faults[] = {
        {mail::unsubscribeAddressFault(address), ui_->txtUnsubscribeAddress},
        {mail::unsubscribeUrlFault(url), ui_->txtUnsubscribeUrl},
        {mail::listIdFault(listId), ui_->txtListId},
    };
    for (const auto& [fault, box] : faults) {
        if (!fault.isEmpty()) {
            error(fault);
            box->setFocus();
            return;
        }
    }
    // The status is handed from step to step: the first failure skips every later write and the
    // commit, and its message is the one shown.
    store::Transaction tx(ctx_.db);
    Status saved = tx.started();
    if (saved)
        saved = store::setDeliverySetting(ctx_.db, store::DeliverySetting::UnsubscribeAddress, address);
    if (saved)
        saved = store::setDeliverySetting(ctx_.db, store::DeliverySetting::UnsubscribeUrl, url);
    if (saved)
        saved = store::setDeliverySetting(ctx_.db, store::DeliverySetting::ListId, listId);
    // Asked for ahead of the commit, so that without a secret the new URL is not committed either.
    // An empty URL needs no secret and skips this step.
    if (saved && !url.isEmpty()) {
        // The URL's tokens need the installation's secret: made now, once.
        if (const Result<QByteArray> secret = store::installationSecret(ctx_.db); !secret)
            saved = secret.error();
    }
    if (saved)
        saved = tx.commit();
    if (!saved)
        return error(saved.error().message);
    ctx_.dialogs.message(this, QStringLiteral("The unsubscribe fields were saved."), kTitle,
                         widgets::Dialogs::Icon::Information);
}

} // namespace sollerin::compose
