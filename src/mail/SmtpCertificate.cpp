/*
 * Finds the certificate for a mail address in a folder of certificate files, and signs or encrypts
 * message bytes with OpenSSL's CMS functions. findBySubject reads the store's files one by one,
 * ranks the certificates that name the address and keeps the best in data_, from which the
 * accessors answer. smimeSign and smimeEncrypt take their certificates and keys from such objects
 * and return DER bytes, or an error text when OpenSSL refuses. Certificates and keys are reference
 * counted, so an object that goes to a second owner needs a reference of its own first.
 */
#include "mail/SmtpCertificate.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace sollerin::mail {

namespace {
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};
struct CmsFree {
    void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); }
};
// Frees the stack together with the certificates in it, so whatever is pushed must bring a
// reference that the stack may give up.
struct StackFree {
    void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, CmsFree>;
using X509Stack = std::unique_ptr<STACK_OF(X509), StackFree>;

// Reports the oldest queued OpenSSL error, usually the closest to the cause, and empties the queue
// so that a later failure does not pick up leftovers of this one.
QString opensslError(const QString& what)
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return what;
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return what + QStringLiteral(" (") + QString::fromLatin1(buffer) + QLatin1Char(')');
}

// The BIO reads straight from the array without copying it, so bytes must outlive the BIO.
BioPtr memoryBio(const QByteArray& bytes)
{
    return BioPtr(BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size())));
}

QByteArray bioBytes(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, size);
}

// One file's certificates, with the private key when the file holds one.
struct FileContents {
    std::vector<X509Ptr> certificates;
    PkeyPtr key;
    std::vector<X509Ptr> extra; // chain certificates of a PKCS#12 file
};

// Picks the format by suffix for PKCS#12 and by content for the rest: a "-----BEGIN" marker means
// PEM, anything else is tried as one DER certificate. A file that cannot be opened or parsed gives
// empty contents instead of an error, so one stray file does not stop a search of the store.
FileContents readCertificateFile(const QString& path)
{
    FileContents contents;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return contents;
    const QByteArray bytes = file.readAll();
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("p12") || suffix == QLatin1String("pfx")) {
        BioPtr bio = memoryBio(bytes);
        std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(d2i_PKCS12_bio(bio.get(), nullptr), &PKCS12_free);
        EVP_PKEY* key = nullptr;
        X509* cert = nullptr;
        STACK_OF(X509)* chain = nullptr;
        // Only files with an empty or absent password open here; the two are different cases in
        // PKCS#12.
        if (p12 && (PKCS12_parse(p12.get(), "", &key, &cert, &chain) == 1 ||
                    PKCS12_parse(p12.get(), nullptr, &key, &cert, &chain) == 1)) {
            contents.key.reset(key);
            if (cert)
                contents.certificates.emplace_back(cert);
            // Shifting moves each certificate out of the stack with its reference, in file order;
            // owned then frees just the emptied stack.
            X509Stack owned(chain);
            while (owned && sk_X509_num(owned.get()) > 0)
                contents.extra.emplace_back(sk_X509_shift(owned.get()));
        }
        ERR_clear_error();
        return contents;
    }
    if (bytes.contains("-----BEGIN")) {
        BioPtr bio = memoryBio(bytes);
        while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
            contents.certificates.emplace_back(cert);
        // The certificate loop has read the first BIO to its end, so the key search starts over on
        // a new one and finds a key placed before or after the certificates. The empty passphrase
        // keeps OpenSSL from prompting on the terminal for an encrypted key.
        bio = memoryBio(bytes);
        contents.key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>("")));
    } else {
        BioPtr bio = memoryBio(bytes);
        if (X509* cert = d2i_X509_bio(bio.get(), nullptr))
            contents.certificates.emplace_back(cert);
    }
    ERR_clear_error();
    return contents;
}

// Collects addresses from both places a certificate may carry them: the e-mail entries of the
// subject alternative name, then the emailAddress attributes of the subject. An address present in
// both is listed twice, which does no harm to a contains() test.
QStringList certificateAddresses(X509* cert)
{
    QStringList addresses;
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        if (name->type != GEN_EMAIL)
            continue;
        const ASN1_IA5STRING* email = name->d.rfc822Name;
        addresses.append(QString::fromLatin1(reinterpret_cast<const char*>(ASN1_STRING_get0_data(email)),
                                             ASN1_STRING_length(email)));
    }
    GENERAL_NAMES_free(names);
    const X509_NAME* subject = X509_get_subject_name(cert);
    // Each search resumes after the index found last; -1 starts at the first entry, and a negative
    // result ends the loop.
    for (int index = -1; (index = X509_NAME_get_index_by_NID(subject, NID_pkcs9_emailAddress, index)) >= 0;) {
        const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
        unsigned char* utf8 = nullptr;
        const int length = ASN1_STRING_to_UTF8(&utf8, value);
        if (length >= 0)
            addresses.append(QString::fromUtf8(reinterpret_cast<const char*>(utf8), length));
        OPENSSL_free(utf8);
    }
    return addresses;
}

bool validNow(X509* cert)
{
    // X509_cmp_current_time is negative for a past time, positive for a future one and 0 on error,
    // so an unreadable date counts as not valid.
    return X509_cmp_current_time(X509_get0_notBefore(cert)) < 0 && X509_cmp_current_time(X509_get0_notAfter(cert)) > 0;
}

// The address inside angle brackets when there are any, else the whole text.
QString addressOf(const QString& subject)
{
    const qsizetype open = subject.lastIndexOf(QLatin1Char('<'));
    QString address = subject;
    if (open >= 0) {
        const qsizetype close = subject.indexOf(QLatin1Char('>'), open);
        address = subject.mid(open + 1, close < 0 ? -1 : close - open - 1);
    }
    return address.trimmed();
}

} // namespace

struct CertificateData {
    X509Ptr certificate;
    PkeyPtr key;
    std::vector<X509Ptr> chain;
    QString address;
};

SmtpCertificate::SmtpCertificate(QString dataFolder) : dataFolder_(std::move(dataFolder))
{ }

// The store is the folder storeName under dataFolder_; storeLocation has no effect. The previous
// result is dropped first, so after a failed search the object holds no certificate and lastError_
// says why.
bool SmtpCertificate::findBySubject(const QString& subject, qint32 storeLocation, const QString& storeName)
{
    Q_UNUSED(storeLocation);
    data_.reset();
    lastError_.clear();
    const QString wanted = addressOf(subject);
    if (wanted.isEmpty()) {
        lastError_ = QStringLiteral("No address to look for a certificate");
        return false;
    }
    const QDir store(QDir(dataFolder_).filePath(storeName));
    if (dataFolder_.isEmpty() || !store.exists()) {
        lastError_ = QStringLiteral("The certificate store \"%1\" does not exist").arg(storeName);
        return false;
    }
    // Rank: valid now (2) + has private key (1); the best certificate wins.
    std::shared_ptr<CertificateData> best;
    int bestRank = -1;
    const QStringList files = store.entryList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& name : files) {
        FileContents contents = readCertificateFile(store.filePath(name));
        for (X509Ptr& cert : contents.certificates) {
            if (!certificateAddresses(cert.get()).contains(wanted, Qt::CaseInsensitive))
                continue;
            const bool keyMatches = contents.key && X509_check_private_key(cert.get(), contents.key.get()) == 1;
            ERR_clear_error();
            const int rank = (validNow(cert.get()) ? 2 : 0) + (keyMatches ? 1 : 0);
            // On equal rank the earlier certificate stays, and files come in name order, so the
            // choice is repeatable. A valid certificate without a key (2) beats an expired one
            // with a key (1).
            if (rank <= bestRank)
                continue;
            auto found = std::make_shared<CertificateData>();
            found->certificate = std::move(cert);
            if (keyMatches) {
                // One key may match several certificates of the file, so contents keeps its
                // reference and the candidate gets another.
                EVP_PKEY_up_ref(contents.key.get());
                found->key.reset(contents.key.get());
            }
            for (const X509Ptr& extra : contents.extra) {
                X509_up_ref(extra.get());
                found->chain.emplace_back(extra.get());
            }
            found->address = wanted;
            best = std::move(found);
            bestRank = rank;
        }
    }
    if (!best) {
        lastError_ = QStringLiteral("No certificate for this address in the store \"%1\"").arg(storeName);
        return false;
    }
    // Ranks 0 and 1 mean that no match is valid today; a private key does not make up for that.
    if (bestRank < 2) {
        lastError_ = QStringLiteral("The certificate for this address is expired or not yet valid");
        return false;
    }
    data_ = std::move(best);
    return true;
}

void SmtpCertificate::clear()
{
    data_.reset();
    lastError_.clear();
}

bool SmtpCertificate::hasPrivateKey() const
{
    return data_ && data_->key;
}

QString SmtpCertificate::emailAddress() const
{
    return data_ ? data_->address : QString();
}

QString SmtpCertificate::subjectName() const
{
    if (!data_)
        return {};
    BioPtr bio(BIO_new(BIO_s_mem()));
    X509_NAME_print_ex(bio.get(), X509_get_subject_name(data_->certificate.get()), 0, XN_FLAG_ONELINE);
    return QString::fromUtf8(bioBytes(bio.get()));
}

// The signature is detached: the result does not contain the content, which has to travel beside
// it byte for byte as passed in here. CMS_BINARY turns off line-end conversion, so the content
// must already have its final line ends.
SmimeResult smimeSign(const SmtpCertificate& signer, const QByteArray& content)
{
    const auto data = signer.data();
    if (!data || !data->key)
        return {{}, QStringLiteral("No signer certificate with a private key")};
    X509Stack chain(sk_X509_new_null());
    for (const X509Ptr& extra : data->chain) {
        // The stack releases its certificates when it goes, while data->chain still owns them,
        // hence the extra reference.
        X509_up_ref(extra.get());
        sk_X509_push(chain.get(), extra.get());
    }
    BioPtr in = memoryBio(content);
    CmsPtr cms(CMS_sign(data->certificate.get(), data->key.get(), chain.get(), in.get(), CMS_DETACHED | CMS_BINARY));
    if (!cms)
        return {{}, opensslError(QStringLiteral("Signing failed"))};
    BioPtr out(BIO_new(BIO_s_mem()));
    if (i2d_CMS_bio(out.get(), cms.get()) != 1)
        return {{}, opensslError(QStringLiteral("Signing failed"))};
    return {bioBytes(out.get()), {}};
}

// Encrypts the content once with AES-256 in CBC mode for all recipients together; any one of them
// can open the result with the private key to their own certificate. An empty list is an error, so
// content is not passed on unencrypted.
SmimeResult smimeEncrypt(const SmtpCertificateList& recipients, const QByteArray& content)
{
    if (recipients.count() == 0)
        return {{}, QStringLiteral("No recipient certificate to encrypt for")};
    X509Stack certs(sk_X509_new_null());
    for (const SmtpCertificate& recipient : recipients.items()) {
        X509* cert = recipient.data()->certificate.get();
        X509_up_ref(cert);
        sk_X509_push(certs.get(), cert);
    }
    BioPtr in = memoryBio(content);
    CmsPtr cms(CMS_encrypt(certs.get(), in.get(), EVP_aes_256_cbc(), CMS_BINARY));
    if (!cms)
        return {{}, opensslError(QStringLiteral("Encryption failed"))};
    BioPtr out(BIO_new(BIO_s_mem()));
    if (i2d_CMS_bio(out.get(), cms.get()) != 1)
        return {{}, opensslError(QStringLiteral("Encryption failed"))};
    return {bioBytes(out.get()), {}};
}

} // namespace sollerin::mail
