/*
 * Makes, reads and exports RSA and Ed25519 signing keys, words the DNS record that publishes them,
 * and signs messages through OpenSSL. Signing cuts the header into fields that point into the
 * message's own bytes, hashes the canonical body, collects the canonical header fields, and last
 * adds the new field itself with an empty b= tag. The signature over that data is then written
 * behind b=, so the other tags must be final before it is computed. The message follows the new
 * field byte for byte.
 */
#include "mail/DkimSigner.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QList>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace sollerin::mail {

namespace {

struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

constexpr int kRsaBits = 2048;
constexpr int kRsaMinimumBits = 1024;
constexpr qsizetype kFoldWidth = 72;

// Takes the oldest entry of the calling thread's OpenSSL error queue and drops the rest, so that a
// later failure does not report a stale cause. Call it straight after the failing call, on the
// same thread.
Error opensslError(const QString& what)
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return Error::program(what);
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    // The mask clears the top bit, so the unsigned code fits a non-negative int.
    return Error::program(what + QStringLiteral(" (") + QString::fromLatin1(buffer) + QLatin1Char(')'),
                          int(code & 0x7fffffff));
}

// The memory returned belongs to the BIO and goes with it, so the bytes are copied out here.
QByteArray bioBytes(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, size);
}

// A pass phrase is never given: a protected key fails to read.
int noPassphrase(char*, int, int, void*)
{
    // Without a callback, OpenSSL's default one would ask for the pass phrase on the terminal and
    // block the program.
    return -1;
}

bool isWsp(char c)
{
    return c == ' ' || c == '\t';
}

// One header field as written: its name and the whole field with its
// continuation lines and final CRLF.
struct Field {
    QByteArray name; // lower case
    // Points into the message passed to splitHeader: a Field is valid only while that byte array
    // lives unmodified.
    const char* begin = nullptr;
    qsizetype size = 0;
};

// The header fields up to the blank line, and where the body starts.
std::vector<Field> splitHeader(const QByteArray& message, qsizetype& bodyStart)
{
    std::vector<Field> fields;
    const char* data = message.constData();
    const qsizetype size = message.size();
    qsizetype pos = 0;
    // A message without a blank line is all header, and its body is empty.
    bodyStart = size;
    while (pos < size) {
        qsizetype end = message.indexOf("\r\n", pos);
        if (end < 0)
            end = size;
        if (end == pos) { // the blank line
            bodyStart = pos + 2;
            break;
        }
        const qsizetype lineEnd = std::min(end + 2, size);
        // A line that starts with a blank continues the field before it, whose size grows to this
        // line's end: "Subject: a\r\n" (12 bytes) followed by " b\r\n" (4) is one field of 16
        // bytes.
        if (isWsp(data[pos]) && !fields.empty()) {
            fields.back().size = lineEnd - (fields.back().begin - data);
        } else {
            // The search may run on into later lines, so a colon counts only before this line's
            // end. A line without one is kept as a field with an empty name, which no signed name
            // matches.
            const qsizetype colon = message.indexOf(':', pos);
            Field f;
            f.name = (colon > pos && colon < end ? message.mid(pos, colon - pos) : QByteArray()).trimmed().toLower();
            f.begin = data + pos;
            f.size = lineEnd - pos;
            fields.push_back(std::move(f));
        }
        pos = lineEnd;
    }
    return fields;
}

// Relaxed canonical form of one field (RFC 6376 3.4.2), with or without the final CRLF.
void appendRelaxedField(QByteArray& out, const char* begin, qsizetype size, bool withCrlf)
{
    const char* end = begin + size;
    const char* colon = std::find(begin, end, ':');
    // The name: lower case, without blanks before the colon.
    const char* nameEnd = colon;
    // Line breaks are skipped too, since the name may be folded before its colon.
    while (nameEnd > begin && (isWsp(nameEnd[-1]) || nameEnd[-1] == '\r' || nameEnd[-1] == '\n'))
        --nameEnd;
    for (const char* p = begin; p < nameEnd; ++p)
        out.append(char(*p >= 'A' && *p <= 'Z' ? *p + 32 : *p));
    out.append(':');
    // The value: unfolded, every run of blanks one space, none at either end.
    bool pendingSpace = false;
    // Stays false until the value's first character, which keeps leading blanks out. A later blank
    // is only noted and is written when another character follows, so trailing ones vanish:
    // "Subject:  a \r\n\t b \r\n" becomes "subject:a b".
    bool started = false;
    for (const char* p = colon < end ? colon + 1 : end; p < end; ++p) {
        const char c = *p;
        // The break itself leaves no space; the blank that starts the continuation line does.
        if (c == '\r' || c == '\n')
            continue;
        if (isWsp(c)) {
            pendingSpace = started;
            continue;
        }
        if (pendingSpace)
            out.append(' ');
        pendingSpace = false;
        started = true;
        out.append(c);
    }
    if (withCrlf)
        out.append("\r\n");
}

// Relaxed canonical form of the body (RFC 6376 3.4.4).
QByteArray relaxedBody(const char* data, qsizetype size)
{
    // "a  b \r\n\r\n\r\n" gives "a b\r\n", and an empty body gives no bytes at all. A last line
    // without CRLF gains one, hence the two extra bytes reserved.
    QByteArray out;
    out.reserve(size + 2);
    qsizetype emptyLines = 0; // empty lines held back: dropped when nothing follows
    qsizetype pos = 0;
    while (pos < size) {
        const char* line = data + pos;
        // Lines end at CRLF; a bare CR or LF is part of the line.
        qsizetype lineSize = size - pos;
        qsizetype next = size;
        // Steps from one LF to the next until one has a CR before it. The test lf > line keeps the
        // look back inside the current line. When none is found, the line runs to the end of the
        // body.
        for (const char* lf = line; (lf = static_cast<const char*>(memchr(lf, '\n', size_t(data + size - lf)))); ++lf) {
            if (lf > line && lf[-1] == '\r') {
                lineSize = lf - 1 - line;
                next = lf + 1 - data;
                break;
            }
        }
        // Trailing blanks go; runs of blanks inside become one space.
        qsizetype used = lineSize;
        while (used > 0 && isWsp(line[used - 1]))
            --used;
        if (used == 0) {
            ++emptyLines;
        } else {
            // Something follows after all, so the empty lines held back are written now.
            for (; emptyLines > 0; --emptyLines)
                out.append("\r\n");
            // Runs of other bytes are copied whole: encoded bodies are mostly such runs.
            const char* p = line;
            const char* const end = line + used;
            for (;;) {
                const char* blank = std::find_if(p, end, isWsp);
                out.append(p, blank - p);
                if (blank == end)
                    break;
                p = std::find_if_not(blank, end, isWsp);
                out.append(' '); // never the line's last: trailing blanks are gone
            }
            out.append("\r\n");
        }
        pos = next;
    }
    return out;
}

QByteArray sha256(const QByteArray& data)
{
    // The digest is returned as 32 raw bytes, not as hex: base64 for bh= and the Ed25519 signature
    // both work on the raw form.
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    EVP_Digest(data.constData(), size_t(data.size()), digest.data(), &length, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char*>(digest.data()), int(length));
}

// The headers signed, in the order of the h= tag; From comes twice.
const char* const kSignedFields[] = {
    "from",   "from",       "to",           "cc",           "reply-to",         "subject",
    "date",   "message-id", "mime-version", "content-type", "list-unsubscribe", "list-unsubscribe-post",
    "list-id"};

// Appends `text` to the field, folding before it when the line would grow too long.
void appendFolded(QByteArray& field, qsizetype& lineStart, const QByteArray& text)
{
    // lineStart is the offset of the current line's first byte, the tab after a fold, so the tab
    // counts toward the width. With 60 bytes on the line, a text of 13 makes 73 and moves to a new
    // line. A text is never split, so one longer than the width stands whole on its own line.
    if (field.size() - lineStart + text.size() > kFoldWidth) {
        field.append("\r\n\t");
        lineStart = field.size() - 1;
    }
    field.append(text);
}

// True means the text is refused. Dots at either end or side by side would make empty labels. Only
// ASCII passes, so an international domain has to come in its A-label form.
bool labelsFault(const QString& text, qsizetype maxSize)
{
    if (text.isEmpty() || text.size() > maxSize || text.startsWith(QLatin1Char('.')) ||
        text.endsWith(QLatin1Char('.')) || text.contains(QStringLiteral("..")))
        return true;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-' ||
              u == u'_' || u == u'.'))
            return true;
    }
    return false;
}

} // namespace

QString dkimAlgorithmName(DkimAlgorithm algorithm)
{
    return algorithm == DkimAlgorithm::Ed25519 ? QStringLiteral("ed25519") : QStringLiteral("rsa");
}

Result<DkimKey> DkimKey::generate(DkimAlgorithm algorithm)
{
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_id(algorithm == DkimAlgorithm::Ed25519 ? EVP_PKEY_ED25519 : EVP_PKEY_RSA, nullptr));
    EVP_PKEY* made = nullptr;
    // The key size can be set only between keygen_init and keygen; Ed25519 has a fixed size and
    // skips that step.
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
        (algorithm == DkimAlgorithm::Rsa && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kRsaBits) <= 0) ||
        EVP_PKEY_keygen(ctx.get(), &made) <= 0)
        return opensslError(QStringLiteral("The signing key could not be made"));
    DkimKey key;
    // The shared pointer takes ownership, and the last copy of the DkimKey frees the key.
    key.key_.reset(made, EVP_PKEY_free);
    key.algorithm_ = algorithm;
    return key;
}

Result<DkimKey> DkimKey::fromPem(const QByteArray& pem)
{
    // The BIO reads from pem's own memory without copying it, so pem must outlive it.
    BioPtr bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    EVP_PKEY* read = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr) : nullptr;
    if (!read)
        return opensslError(QStringLiteral("The file holds no private key in PEM form without a pass phrase"));
    DkimKey key;
    // Owned before the checks below, so that a refused key is freed on the early returns.
    key.key_.reset(read, EVP_PKEY_free);
    switch (EVP_PKEY_base_id(read)) {
    case EVP_PKEY_RSA:
        if (EVP_PKEY_bits(read) < kRsaMinimumBits)
            return Error::program(QStringLiteral("The RSA key has %1 bits; DKIM needs at least %2.")
                                      .arg(EVP_PKEY_bits(read))
                                      .arg(kRsaMinimumBits));
        key.algorithm_ = DkimAlgorithm::Rsa;
        return key;
    case EVP_PKEY_ED25519:
        key.algorithm_ = DkimAlgorithm::Ed25519;
        return key;
    // Other key types, such as elliptic curve keys, parse well and are refused only here.
    default:
        return Error::program(QStringLiteral("The key is neither RSA nor Ed25519."));
    }
}

QByteArray DkimKey::privatePem() const
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    // The null cipher writes the key unencrypted, the form that fromPem reads back. A null key or
    // a failed write gives an empty array, which callers have to check for.
    if (!key_ || !bio || !PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr))
        return {};
    return bioBytes(bio.get());
}

QByteArray DkimKey::publicKeyBase64() const
{
    if (!key_)
        return {};
    if (algorithm_ == DkimAlgorithm::Ed25519) {
        std::array<unsigned char, 32> raw{};
        // Goes in as the buffer's capacity and comes back as the number of bytes written.
        size_t size = raw.size();
        if (EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &size) <= 0)
            return {};
        return QByteArray(reinterpret_cast<const char*>(raw.data()), qsizetype(size)).toBase64();
    }
    unsigned char* der = nullptr;
    // Given a null pointer, OpenSSL allocates the buffer itself; it must be released with
    // OPENSSL_free once the base64 copy is made.
    const int size = i2d_PUBKEY(key_.get(), &der);
    if (size <= 0)
        return {};
    QByteArray out = QByteArray(reinterpret_cast<const char*>(der), size).toBase64();
    OPENSSL_free(der);
    return out;
}

QString dkimRecordName(const QString& selector, const QString& domain)
{
    return selector + QStringLiteral("._domainkey.") + domain;
}

QString dkimRecordText(const DkimKey& key)
{
    // A null key gives an empty p=, which DKIM verifiers read as a revoked key. The text for a
    // 2048-bit RSA key is longer than the 255 bytes one TXT string can hold, so it has to be
    // published in several strings.
    return QStringLiteral("v=DKIM1; k=%1; p=%2")
        .arg(dkimAlgorithmName(key.algorithm()), QString::fromLatin1(key.publicKeyBase64()));
}

QString dkimSelectorFault(const QString& selector)
{
    // The limit of 63 covers the whole selector, dots included.
    if (labelsFault(selector, 63))
        return QStringLiteral("The selector \"%1\" may hold only letters, digits, '-' and '_', in labels separated "
                              "by dots.")
            .arg(selector);
    return {};
}

QString dkimDomainFault(const QString& domain)
{
    // A single label such as "localhost" has valid characters but is refused for want of a dot.
    if (labelsFault(domain, 253) || !domain.contains(QLatin1Char('.')))
        return QStringLiteral("\"%1\" is not a domain name such as example.com.").arg(domain);
    return {};
}

Result<QByteArray> dkimSign(const QByteArray& message, const DkimSigning& signing, qint64 time)
{
    if (signing.key.isNull())
        return Error::program(QStringLiteral("No signing key"));
    qsizetype bodyStart = 0;
    const std::vector<Field> fields = splitHeader(message, bodyStart);
    const QByteArray bodyHash =
        sha256(relaxedBody(message.constData() + bodyStart, message.size() - bodyStart)).toBase64();

    // The fields signed: for a name listed again, the next instance up from the bottom.
    QByteArray signedHeaders;
    QByteArray names;
    // Marks the fields already taken, so a name listed twice gets two different instances.
    std::vector<bool> used(fields.size(), false);
    for (size_t n = 0; n < std::size(kSignedFields); ++n) {
        const char* name = kSignedFields[n];
        // Looks only at the entry just before, so a repeated name must stand next to its twin in
        // kSignedFields.
        const bool oversigned = n > 0 && std::strcmp(kSignedFields[n - 1], name) == 0;
        qsizetype found = -1;
        for (qsizetype i = qsizetype(fields.size()) - 1; i >= 0; --i) {
            if (!used[size_t(i)] && fields[size_t(i)].name == name) {
                found = i;
                break;
            }
        }
        // With one From in the message, the first entry takes it and the second finds none but is
        // still named, giving "from:from:...". The absent one adds nothing to the signed data, yet
        // a From added later would take its place and break the signature.
        if (found < 0 && !oversigned)
            continue; // a field that is not there is not named, except From a second time
        if (!names.isEmpty())
            names.append(':');
        names.append(name);
        if (found >= 0) {
            used[size_t(found)] = true;
            // The data must follow the order of the names in h=, because a verifier rebuilds it
            // from that list.
            appendRelaxedField(signedHeaders, fields[size_t(found)].begin, fields[size_t(found)].size, true);
        }
    }

    const char* algorithm = signing.key.algorithm() == DkimAlgorithm::Ed25519 ? "ed25519-sha256" : "rsa-sha256";
    QByteArray field = "DKIM-Signature: v=1; a=" + QByteArray(algorithm) + "; c=relaxed/relaxed;";
    qsizetype lineStart = 0;
    appendFolded(field, lineStart, " d=" + signing.domain + ';');
    appendFolded(field, lineStart, " s=" + signing.selector + ';');
    appendFolded(field, lineStart, " t=" + QByteArray::number(time) + ';');
    appendFolded(field, lineStart, QByteArray(" h="));
    const QList<QByteArray> parts = names.split(':');
    // Each colon stays with the name before it, so a fold falls between names and never inside
    // one.
    for (qsizetype i = 0; i < parts.size(); ++i)
        appendFolded(field, lineStart, parts[i] + (i + 1 < parts.size() ? ":" : ";"));
    appendFolded(field, lineStart, " bh=" + bodyHash + ';');
    appendFolded(field, lineStart, QByteArray(" b="));
    // The field signs itself: it comes last, with b= still empty and without its final CRLF. A
    // change to any tag after this point would make the signature fail.
    appendRelaxedField(signedHeaders, field.constData(), field.size(), false);

    // rsa-sha256 signs the header data with SHA-256; ed25519-sha256 signs its SHA-256 digest.
    MdCtxPtr ctx(EVP_MD_CTX_new());
    const bool ed = signing.key.algorithm() == DkimAlgorithm::Ed25519;
    const QByteArray input = ed ? sha256(signedHeaders) : signedHeaders;
    size_t size = 0;
    // OpenSSL's Ed25519 accepts no separate digest and signs only in one call, hence the null
    // digest and the one-shot EVP_DigestSign. This first call, without a buffer, only asks for the
    // signature's size: 256 bytes for a 2048-bit RSA key, 64 for Ed25519.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, ed ? nullptr : EVP_sha256(), nullptr, signing.key.get()) <= 0 ||
        EVP_DigestSign(ctx.get(), nullptr, &size, reinterpret_cast<const unsigned char*>(input.constData()),
                       size_t(input.size())) <= 0)
        return opensslError(QStringLiteral("The message could not be signed"));
    QByteArray signature(qsizetype(size), Qt::Uninitialized);
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(input.constData()), size_t(input.size())) <= 0)
        return opensslError(QStringLiteral("The message could not be signed"));
    // The first call gives an upper bound; the second sets the size really used.
    signature.truncate(qsizetype(size));

    const QByteArray b = signature.toBase64();
    // Verifiers remove the b= value with its white space before checking, so folding it after
    // signing does no harm. Lines take 64 characters: the 344 of a 2048-bit RSA signature fill
    // five and leave 24 for a sixth.
    for (qsizetype pos = 0; pos < b.size(); pos += kFoldWidth - 8)
        field.append("\r\n\t ").append(b.mid(pos, kFoldWidth - 8));
    field.append("\r\n");
    QByteArray out;
    out.reserve(field.size() + message.size());
    out.append(field).append(message);
    return out;
}

} // namespace sollerin::mail
