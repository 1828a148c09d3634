#pragma once
// The certificate a mail server showed, as the operator inspects it before
// trusting it for that server.
#include <QByteArray>
#include <QString>

namespace sollerin::mail {

struct CertificateSummary {
    bool valid = false; // the bytes held a certificate
    QString subject;
    QString issuer;
    QString notBefore; // "yyyy-MM-dd HH:mm:ss UTC"
    QString notAfter;
    QByteArray sha256; // of the DER form, 32 bytes
};

CertificateSummary summarizeCertificate(const QByteArray& der);

// The SHA-256 fingerprint of a DER certificate, 32 bytes; empty when der is.
QByteArray certificateSha256(const QByteArray& der);

// "AB:CD:..." as certificate viewers show fingerprints.
QString fingerprintText(const QByteArray& sha256);

} // namespace sollerin::mail
