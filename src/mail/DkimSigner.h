#pragma once
// DKIM signatures (RFC 6376) over finished messages: rsa-sha256 or
// ed25519-sha256 (RFC 8463), relaxed/relaxed canonicalisation. Signing is a
// pure function of the message's bytes, the key, the selector and the domain:
// the result is the same message with a DKIM-Signature field in front.

#include "core/Result.h"

#include <QByteArray>
#include <QString>

#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

namespace sollerin::mail {

enum class DkimAlgorithm {
    Rsa,
    Ed25519
};

// "rsa" or "ed25519", as the k= tag of the DNS record and the database name it.
QString dkimAlgorithmName(DkimAlgorithm algorithm);

// A private signing key. Copies share one key, which is never changed after
// it is made, so they may sign on several threads at once.
class DkimKey {
public:
    DkimKey() = default;
    // A fresh key: RSA of 2048 bits, or Ed25519.
    static Result<DkimKey> generate(DkimAlgorithm algorithm);
    // A private key in PEM (PKCS#8 or the traditional RSA form), not
    // protected by a pass phrase; RSA keys shorter than 1024 bits are refused.
    static Result<DkimKey> fromPem(const QByteArray& pem);

    bool isNull() const { return !key_; }
    DkimAlgorithm algorithm() const { return algorithm_; }
    // PKCS#8 PEM of the private key, to keep it.
    QByteArray privatePem() const;
    // The p= value of the DNS record: the public key in base64 (RSA as
    // SubjectPublicKeyInfo, Ed25519 as its 32 raw bytes).
    QByteArray publicKeyBase64() const;
    EVP_PKEY* get() const { return key_.get(); }

private:
    std::shared_ptr<EVP_PKEY> key_;
    DkimAlgorithm algorithm_ = DkimAlgorithm::Rsa;
};

// The name and text of the TXT record that publishes the key.
QString dkimRecordName(const QString& selector, const QString& domain);
QString dkimRecordText(const DkimKey& key);

// Why the text cannot be a selector or a signing domain (letters, digits,
// '-' and '_' labels separated by dots); empty when it can.
QString dkimSelectorFault(const QString& selector);
QString dkimDomainFault(const QString& domain);

// What a message is signed with.
struct DkimSigning {
    DkimKey key;
    QByteArray selector;
    QByteArray domain; // ASCII (A-labels), lower case
};

// The message with a DKIM-Signature field in front. It signs From twice (so
// no From can be added), and To, Cc, Reply-To, Subject, Date, Message-Id,
// MIME-Version, Content-Type and the List-* fields present, over the whole
// body as it stands. `time` is the t= tag (seconds since 1970).
[[nodiscard]] Result<QByteArray> dkimSign(const QByteArray& message, const DkimSigning& signing, qint64 time);

} // namespace sollerin::mail
