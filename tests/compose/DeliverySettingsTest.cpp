// The Admin's delivery settings dialog: signing keys made and imported into
// the encrypted database, the DNS record it shows, and the unsubscribe
// fields checked before they are kept.

#include "app/MainWindow.h"
#include "compose/DeliverySettingsDialog.h"
#include "mail/DkimSigner.h"
#include "store/DeliverySettings.h"
#include "support/Controls.h"
#include "support/TestEnv.h"

#include <QComboBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

namespace sollerin::test {
namespace {

class DeliverySettings : public ::testing::Test {
protected:
    TestContext t;

    std::optional<store::DkimKeyRow> keyOf(const QString& domain)
    {
        return store::dkimKeyOf(t.database.db(), domain).valueOr(std::nullopt);
    }
};

TEST_F(DeliverySettings, OnlyTheAdminHasTheButton)
{
    t.database.addUser(QStringLiteral("ravi"), QStringLiteral("pw"));
    EXPECT_FALSE(test::child<QPushButton>(*openMainWindow(t, QStringLiteral("Admin")), "cmdDelivery")->isHidden());
    EXPECT_TRUE(test::child<QPushButton>(*openMainWindow(t, QStringLiteral("ravi")), "cmdDelivery")->isHidden());
}

// A key made here is kept in the database for the domain typed, shown as the
// record to publish, and nowhere on disk in the clear.
TEST_F(DeliverySettings, CreatedKeyIsKeptEncryptedAndItsRecordShown)
{
    compose::DeliverySettingsDialog dialog(*t.ctx);
    test::child<QLineEdit>(dialog, "txtKeyDomain")->setText(QStringLiteral(" Example.ORG "));
    test::child<QLineEdit>(dialog, "txtKeySelector")->setText(QStringLiteral("s2026"));
    test::child<QComboBox>(dialog, "cboKeyAlgorithm")->setCurrentIndex(1);
    test::child<QPushButton>(dialog, "cmdCreateKey")->click();
    EXPECT_TRUE(t.dialogs.shown.empty()) << t.dialogs.lastText().toStdString();

    const std::optional<store::DkimKeyRow> row = keyOf(QStringLiteral("example.org"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->domain, QStringLiteral("example.org"));
    EXPECT_EQ(row->selector, QStringLiteral("s2026"));
    EXPECT_EQ(row->algorithm, QStringLiteral("ed25519"));
    const Result<mail::DkimKey> key = mail::DkimKey::fromPem(row->privatePem);
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(dialog.shownRecord(), QStringLiteral("s2026._domainkey.example.org TXT \"v=DKIM1; k=ed25519; p=%1\"")
                                        .arg(QString::fromLatin1(key->publicKeyBase64())));
    EXPECT_EQ(test::child<QListWidget>(dialog, "lstKeys")->count(), 1);

    // The database file and its log hold the key only encrypted.
    must(t.database.db().exec(QStringLiteral("PRAGMA wal_checkpoint(FULL)")));
    const QByteArray pemBody = row->privatePem.split('\n').value(1);
    ASSERT_GT(pemBody.size(), 20);
    QDirIterator files(t.database.folder(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_FALSE(bytes.contains("PRIVATE KEY")) << file.fileName().toStdString();
        EXPECT_FALSE(bytes.contains(pemBody)) << file.fileName().toStdString();
    }
}

TEST_F(DeliverySettings, ImportedKeyReplacesTheDomainsKeyOnlyWhenTheAdminSaysSo)
{
    QTemporaryDir dir;
    const QString pem = dir.filePath(QStringLiteral("dkim.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("genrsa"), QStringLiteral("-traditional"),
                                              QStringLiteral("-out"), pem, QStringLiteral("2048")});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0);

    compose::DeliverySettingsDialog dialog(*t.ctx);
    test::child<QLineEdit>(dialog, "txtKeyDomain")->setText(QStringLiteral("example.com"));
    test::child<QPushButton>(dialog, "cmdCreateKey")->click();
    const std::optional<store::DkimKeyRow> made = keyOf(QStringLiteral("example.com"));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->algorithm, QStringLiteral("rsa"));

    t.dialogs.files = {pem};
    t.dialogs.answers = {widgets::Dialogs::Answer::No};
    test::child<QPushButton>(dialog, "cmdImportKey")->click();
    EXPECT_TRUE(t.dialogs.lastText().contains(QStringLiteral("Replace it?")));
    EXPECT_EQ(keyOf(QStringLiteral("example.com"))->privatePem, made->privatePem);

    t.dialogs.files = {pem};
    test::child<QPushButton>(dialog, "cmdImportKey")->click();
    const std::optional<store::DkimKeyRow> imported = keyOf(QStringLiteral("example.com"));
    ASSERT_TRUE(imported);
    EXPECT_NE(imported->privatePem, made->privatePem);
    EXPECT_TRUE(imported->privatePem.startsWith("-----BEGIN PRIVATE KEY-----"));
    // An RSA record is longer than one TXT string may be: shown as strings
    // that join to the record.
    const QString shown = dialog.shownRecord();
    const QString prefix = QStringLiteral("sollerin._domainkey.example.com TXT \"");
    ASSERT_TRUE(shown.startsWith(prefix)) << shown.toStdString();
    ASSERT_TRUE(shown.endsWith(QLatin1Char('"')));
    const QStringList strings =
        shown.mid(prefix.size(), shown.size() - prefix.size() - 1).split(QStringLiteral("\" \""));
    QString joined;
    for (const QString& s : strings) {
        EXPECT_LE(s.size(), 255);
        joined += s;
    }
    EXPECT_GT(strings.size(), 1);
    // The public half of the file's key, as openssl gives it.
    QProcess publicHalf;
    publicHalf.start(QStringLiteral("openssl"),
                     {QStringLiteral("pkey"), QStringLiteral("-in"), pem, QStringLiteral("-pubout"),
                      QStringLiteral("-outform"), QStringLiteral("DER")});
    ASSERT_TRUE(publicHalf.waitForFinished(60000));
    ASSERT_EQ(publicHalf.exitCode(), 0);
    EXPECT_EQ(joined, QStringLiteral("v=DKIM1; k=rsa; p=") +
                          QString::fromLatin1(publicHalf.readAllStandardOutput().toBase64()));

    // What is not a key, or a domain that is none, keeps nothing.
    const QString junk = dir.filePath(QStringLiteral("junk.pem"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    file.close();
    test::child<QLineEdit>(dialog, "txtKeyDomain")->setText(QStringLiteral("other.example"));
    t.dialogs.files = {junk};
    test::child<QPushButton>(dialog, "cmdImportKey")->click();
    EXPECT_EQ(t.dialogs.shown.back().icon, widgets::Dialogs::Icon::Critical);
    test::child<QLineEdit>(dialog, "txtKeyDomain")->setText(QStringLiteral("bad domain\r\nX: y"));
    test::child<QPushButton>(dialog, "cmdCreateKey")->click();
    EXPECT_TRUE(t.dialogs.lastText().contains(QStringLiteral("is not a domain name")));
    EXPECT_EQ(store::dkimKeys(t.database.db()).valueOr({}).size(), 1u);

    t.dialogs.answers = {widgets::Dialogs::Answer::Yes};
    test::child<QListWidget>(dialog, "lstKeys")->setCurrentRow(0);
    test::child<QPushButton>(dialog, "cmdRemoveKey")->click();
    EXPECT_FALSE(keyOf(QStringLiteral("example.com")));
    EXPECT_TRUE(dialog.shownRecord().isEmpty());
}

TEST_F(DeliverySettings, UnsubscribeFieldsAreCheckedBeforeTheyAreKept)
{
    compose::DeliverySettingsDialog dialog(*t.ctx);
    auto* address = test::child<QLineEdit>(dialog, "txtUnsubscribeAddress");
    auto* url = test::child<QLineEdit>(dialog, "txtUnsubscribeUrl");
    auto* listId = test::child<QLineEdit>(dialog, "txtListId");
    address->setText(QStringLiteral("leave@example.com"));
    url->setText(QStringLiteral("http://example.com/u?t={token}"));
    listId->setText(QStringLiteral("news.example.com"));
    test::child<QPushButton>(dialog, "cmdSaveList")->click();
    EXPECT_TRUE(t.dialogs.lastText().contains(QStringLiteral("https://"))) << t.dialogs.lastText().toStdString();
    EXPECT_TRUE(store::deliverySetting(t.database.db(), store::DeliverySetting::UnsubscribeAddress)->isEmpty());

    url->setText(QStringLiteral("https://example.com/u?t={token}"));
    test::child<QPushButton>(dialog, "cmdSaveList")->click();
    EXPECT_EQ(t.dialogs.shown.back().icon, widgets::Dialogs::Icon::Information);
    EXPECT_EQ(*store::deliverySetting(t.database.db(), store::DeliverySetting::UnsubscribeUrl),
              QStringLiteral("https://example.com/u?t={token}"));
    const Result<QByteArray> secret = store::installationSecret(t.database.db());
    ASSERT_TRUE(secret.ok());
    EXPECT_EQ(secret->size(), 32);
    EXPECT_EQ(*store::installationSecret(t.database.db()), *secret); // made once

    // Shown again as kept; emptied, each is off.
    compose::DeliverySettingsDialog again(*t.ctx);
    EXPECT_EQ(test::child<QLineEdit>(again, "txtListId")->text(), QStringLiteral("news.example.com"));
    test::child<QLineEdit>(again, "txtListId")->clear();
    test::child<QPushButton>(again, "cmdSaveList")->click();
    EXPECT_TRUE(store::deliverySetting(t.database.db(), store::DeliverySetting::ListId)->isEmpty());
}

// Each profile keeps a greeting name of its own; one that is no single word
// of printable characters is refused and nothing is kept.
TEST_F(DeliverySettings, EachProfileKeepsItsOwnEhloName)
{
    t.database.addUser(QStringLiteral("ravi"), QStringLiteral("pw"));
    compose::DeliverySettingsDialog dialog(*t.ctx);
    auto* profile = test::child<QComboBox>(dialog, "cmbEhloUser");
    auto* name = test::child<QLineEdit>(dialog, "txtEhloName");
    profile->setCurrentIndex(profile->findText(QStringLiteral("ravi")));
    name->setText(QStringLiteral(" mail.example.org "));
    test::child<QPushButton>(dialog, "cmdSaveEhlo")->click();
    EXPECT_EQ(store::profileEhloName(t.database.db(), QStringLiteral("ravi")).valueOr({}),
              QStringLiteral("mail.example.org"));
    EXPECT_TRUE(
        store::profileEhloName(t.database.db(), QStringLiteral("Admin")).valueOr({QStringLiteral("?")}).isEmpty());

    profile->setCurrentIndex(profile->findText(QStringLiteral("Admin")));
    EXPECT_TRUE(name->text().isEmpty());
    name->setText(QStringLiteral("two words"));
    test::child<QPushButton>(dialog, "cmdSaveEhlo")->click();
    EXPECT_TRUE(t.dialogs.lastText().contains(QStringLiteral("is no domain name nor address literal")));
    EXPECT_TRUE(
        store::profileEhloName(t.database.db(), QStringLiteral("Admin")).valueOr({QStringLiteral("?")}).isEmpty());
    profile->setCurrentIndex(profile->findText(QStringLiteral("ravi")));
    EXPECT_EQ(name->text(), QStringLiteral("mail.example.org"));
}

} // namespace
} // namespace sollerin::test
