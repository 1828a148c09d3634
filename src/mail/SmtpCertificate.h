#pragma once
// Certificates for signing and encrypting mail. Two stores are folders under
// the data folder given by the owner: "my" holds the operator's own
// certificates with their private keys (PEM files holding certificate and
// key, or PKCS#12 files without password), "AddressBook" the recipients'
// certificates (PEM or DER). A certificate is found by the e-mail address it
// was issued to: a subjectAltName rfc822Name or the emailAddress of its subject.
#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace sollerin::mail {

struct CertificateData; // the X.509 certificate and, when known, its private key

class SmtpCertificate {
public:
    // The store location flag callers pass; only the current user's stores exist here.
    static constexpr qint32 CurrentUserStore = 0x10000;

    explicit SmtpCertificate(QString dataFolder = {});

    void setDataFolder(const QString& dataFolder) { dataFolder_ = dataFolder; }
    QString dataFolder() const { return dataFolder_; }

    // Looks for the certificate of the address in subject (a bare address, or
    // one in angle brackets after a display name) in the store folder storeName.
    // Certificates valid now win over expired ones, and in "my" certificates
    // with a private key over those without. Returns true when one was found.
    bool findBySubject(const QString& subject, qint32 storeLocation, const QString& storeName);
    void clear();
    bool hasPrivateKey() const;
    bool isNull() const { return data_ == nullptr; }
    QString lastErrorText() const { return lastError_; }

    // The address the certificate was found for, and its subject line.
    QString emailAddress() const;
    QString subjectName() const;

    // The certificate and key shared by every copy of this object.
    std::shared_ptr<const CertificateData> data() const { return data_; }

private:
    QString dataFolder_;
    std::shared_ptr<const CertificateData> data_;
    QString lastError_;
};

// Holds copies of the certificates added, so that a certificate object found
// again for the next recipient does not change those already added.
class SmtpCertificateList {
public:
    void clear() { items_.clear(); }
    void add(const SmtpCertificate& certificate)
    {
        if (!certificate.isNull())
            items_.push_back(certificate);
    }
    int count() const { return static_cast<int>(items_.size()); }
    const std::vector<SmtpCertificate>& items() const { return items_; }

private:
    std::vector<SmtpCertificate> items_;
};

struct SmimeResult {
    QByteArray der; // the CMS structure, DER encoded; empty on failure
    QString error;
};

// Detached signature over content (already in canonical CRLF form).
SmimeResult smimeSign(const SmtpCertificate& signer, const QByteArray& content);
// Enveloped data of content for every certificate of recipients.
SmimeResult smimeEncrypt(const SmtpCertificateList& recipients, const QByteArray& content);

} // namespace sollerin::mail
