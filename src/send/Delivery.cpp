#include "send/Delivery.h"

#include "store/DeliverySettings.h"

#include <QUrl>

namespace sollerin::send {

Result<std::shared_ptr<const mail::DkimSigning>> signingFor(store::Db& db, const QString& fromAddress)
{
    const qsizetype at = fromAddress.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return std::shared_ptr<const mail::DkimSigning>();
    const QString domain = QString::fromLatin1(QUrl::toAce(fromAddress.mid(at + 1).trimmed())).toLower();
    Result<std::optional<store::DkimKeyRow>> row = store::dkimKeyOf(db, domain);
    if (!row)
        return row.error();
    if (!*row)
        return std::shared_ptr<const mail::DkimSigning>();
    Result<mail::DkimKey> key = mail::DkimKey::fromPem((*row)->privatePem);
    if (!key)
        return Error::program(QStringLiteral("The DKIM key of %1 cannot be used: %2").arg(domain, key.error().message),
                              key.error().code);
    auto signing = std::make_shared<mail::DkimSigning>();
    signing->key = std::move(*key);
    signing->selector = (*row)->selector.toLatin1();
    signing->domain = domain.toLatin1();
    return std::shared_ptr<const mail::DkimSigning>(std::move(signing));
}

Result<ListFields> loadListFields(store::Db& db)
{
    ListFields fields;
    const std::pair<const char*, QString*> settings[] = {
        {store::DeliverySetting::UnsubscribeAddress, &fields.settings.unsubscribeAddress},
        {store::DeliverySetting::UnsubscribeUrl, &fields.settings.unsubscribeUrl},
        {store::DeliverySetting::ListId, &fields.settings.listId},
    };
    for (const auto& [name, value] : settings) {
        Result<QString> read = store::deliverySetting(db, name);
        if (!read)
            return read.error();
        *value = read->trimmed();
    }
    if (!fields.settings.unsubscribeUrl.isEmpty() || !fields.settings.unsubscribeAddress.isEmpty()) {
        Result<QByteArray> secret = store::installationSecret(db);
        if (!secret)
            return secret.error();
        fields.secret = std::move(*secret);
    }
    return fields;
}

} // namespace sollerin::send
