#include "mail/ServerCertificate.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace sollerin::mail {

namespace {

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};

QString nameText(const X509_NAME* name)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    // Without the ESC_MSB flag a name's non-ASCII letters stay UTF-8, so "ü" is not printed as
    // "\C3\BC".
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0)
        return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QString::fromUtf8(data, size);
}

QString timeText(const ASN1_TIME* time)
{
    struct tm parts = {};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return {};
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d UTC", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                             parts.tm_hour, parts.tm_min, parts.tm_sec);
}

} // namespace

QByteArray certificateSha256(const QByteArray& der)
{
    if (der.isEmpty())
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(der.constData(), std::size_t(der.size()), digest, &size, EVP_sha256(), nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(digest), int(size));
}

QString fingerprintText(const QByteArray& sha256)
{
    return QString::fromLatin1(sha256.toHex(':').toUpper());
}

CertificateSummary summarizeCertificate(const QByteArray& der)
{
    CertificateSummary out;
    // d2i_X509 advances the pointer it is given, hence a separate variable.
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    std::unique_ptr<X509, X509Free> cert(d2i_X509(nullptr, &bytes, long(der.size())));
    if (!cert)
        return out;
    out.valid = true;
    out.subject = nameText(X509_get_subject_name(cert.get()));
    out.issuer = nameText(X509_get_issuer_name(cert.get()));
    out.notBefore = timeText(X509_get0_notBefore(cert.get()));
    out.notAfter = timeText(X509_get0_notAfter(cert.get()));
    out.sha256 = certificateSha256(der);
    return out;
}

} // namespace sollerin::mail
