#include "mail/ImapMailbox.h"

#include "mail/SmtpTransport.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <QDir>
#include <QFile>
#include <QList>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace sollerin::mail {
namespace {

void initCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t collect(char* data, size_t size, size_t count, void* user)
{
    static_cast<QByteArray*>(user)->append(data, qsizetype(size * count));
    return size * count;
}

CURLcode addAuthorities(CURL*, void* context, void* user)
{
    const auto& file = *static_cast<const QString*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
    if (X509_STORE_load_file(store, QFile::encodeName(file).constData()) != 1) {
        ERR_clear_error();
        return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
}

// A quoted IMAP string; folder names are plain ASCII here.
// UIDs searched by one command: its reply line stays a few kilobytes long.
constexpr quint32 kSearchRange = 1000;

QByteArray quoted(const QByteArray& text)
{
    QByteArray out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

QString describe(CURLcode code, const ImapAccount& account, const char* detail)
{
    const QString where = QStringLiteral("%1:%2").arg(account.host).arg(account.port);
    switch (code) {
    case CURLE_LOGIN_DENIED:
        // libcurl answers a refused SELECT with the same code.
        if (std::strstr(detail, "Select") || std::strstr(detail, "select"))
            return QStringLiteral("The folder %1 could not be opened at %2.").arg(account.folder, where);
        return QStringLiteral("The mailbox server %1 refused the login of %2.").arg(where, account.userName);
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("The mailbox server %1 could not be reached.").arg(where);
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("The certificate of the mailbox server %1 could not be verified: %2")
            .arg(where, QString::fromUtf8(detail));
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("The certificate authority file %1 could not be loaded.")
            .arg(QDir::toNativeSeparators(account.extraCaFile));
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral("The mailbox server %1 offers no encryption.").arg(where);
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("The mailbox server %1 did not answer in time.").arg(where);
    default:
        break;
    }
    return QStringLiteral("Reading the mailbox at %1 failed: %2")
        .arg(where, QString::fromUtf8(*detail ? detail : curl_easy_strerror(code)));
}

} // namespace

QByteArray uidSet(const std::vector<quint32>& uids)
{
    std::vector<quint32> sorted = uids;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QByteArray out;
    for (size_t i = 0; i < sorted.size();) {
        size_t j = i;
        while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1)
            ++j;
        if (!out.isEmpty())
            out += ',';
        out += QByteArray::number(sorted[i]);
        if (j > i)
            out += ':' + QByteArray::number(sorted[j]);
        i = j + 1;
    }
    return out;
}

ImapMailbox::ImapMailbox(ImapAccount account) : account_(std::move(account))
{
    initCurl();
    curl_ = curl_easy_init();
}

ImapMailbox::~ImapMailbox()
{
    if (curl_)
        curl_easy_cleanup(curl_);
}

Result<QByteArray> ImapMailbox::perform(const QByteArray& path, const QByteArray& customRequest)
{
    if (!curl_)
        return Error::transport(CURLE_FAILED_INIT, QStringLiteral("The mail library could not start."));
    if (!isServerName(account_.host.trimmed()))
        return Error::transport(CURLE_URL_MALFORMAT,
                                QStringLiteral("\"%1\" is not a server name or address").arg(account_.host));
    if (!account_.extraCaFile.isEmpty())
        if (Status usable = checkCaFile(account_.extraCaFile); !usable)
            return usable.error();
    QString host = account_.host.trimmed();
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    const bool imaps = account_.security == ImapSecurity::Imaps;
    const QByteArray url = QByteArray(imaps ? "imaps://" : "imap://") + host.toUtf8() + ':' +
                           QByteArray::number(account_.port) + '/' + path;
    const QByteArray user = account_.userName.toUtf8();
    const QByteArray password = account_.password.toUtf8();
    QByteArray body;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    CURL* easy = curl_;
    curl_easy_reset(easy); // options only; the open connection stays
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "imap,imaps");
    // Never a login in clear: STARTTLS is required, not tried.
    curl_easy_setopt(easy, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!account_.extraCaFile.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &addAuthorities);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &account_.extraCaFile);
    }
    curl_easy_setopt(easy, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, long(account_.timeoutSeconds));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(account_.timeoutSeconds));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    if (!customRequest.isEmpty())
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, customRequest.constData());
    const CURLcode code = curl_easy_perform(easy);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    if (code != CURLE_OK)
        return Error::transport(int(code), describe(code, account_, errorBuffer));
    return body;
}

Result<QByteArray> ImapMailbox::command(const QByteArray& request)
{
    return perform(QUrl::toPercentEncoding(account_.folder), request);
}

Status ImapMailbox::readOnly(bool on)
{
    if (readOnly_ == on)
        return {};
    // Read-only, fetching a message changes nothing on the server (no \Seen
    // to write for each one); moving and flagging need the folder writable.
    auto reply = command((on ? "EXAMINE " : "SELECT ") + quoted(account_.folder.toUtf8()));
    if (!reply)
        return reply.error();
    readOnly_ = on;
    return {};
}

Result<std::vector<quint32>> ImapMailbox::unhandled()
{
    if (Status s = readOnly(true); !s)
        return s.error();
    // The folder is searched a range of UIDs at a time: the mail library
    // keeps only part of one long reply line, and a folder of thousands of
    // messages would be read as a few of them.
    quint32 next = 0; // the UID the next message will get: the end of the ranges
    if (auto status = command("STATUS " + quoted(account_.folder.toUtf8()) + " (UIDNEXT)")) {
        const qsizetype at = status->indexOf("UIDNEXT ");
        if (at >= 0)
            next = status->mid(at + 8, 12).split(')').first().trimmed().toUInt();
    }
    std::vector<quint32> uids;
    const auto search = [this, &uids](const QByteArray& range) -> Status {
        auto reply = command("UID SEARCH " + range + "UNKEYWORD " + kDoneKeyword);
        if (!reply)
            return reply.error();
        for (const QByteArray& line : reply->split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (!trimmed.startsWith("* SEARCH"))
                continue;
            for (const QByteArray& word : trimmed.mid(8).simplified().split(' ')) {
                bool ok = false;
                const quint32 uid = word.toUInt(&ok);
                if (ok)
                    uids.push_back(uid);
            }
        }
        return {};
    };
    if (next == 0) {
        // No UIDNEXT in the reply: the whole folder at once.
        if (Status s = search({}); !s)
            return s.error();
    }
    for (quint32 first = 1; first < next; first += kSearchRange) {
        const quint32 last = std::min(next - 1, first + kSearchRange - 1);
        if (Status s = search("UID " + QByteArray::number(first) + ':' + QByteArray::number(last) + ' '); !s)
            return s.error();
    }
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    return uids;
}

Result<QByteArray> ImapMailbox::fetch(quint32 uid)
{
    return perform(QUrl::toPercentEncoding(account_.folder) + "/;UID=" + QByteArray::number(uid), {});
}

Result<QByteArray> ImapMailbox::serverFolderName(const QString& path)
{
    if (delimiter_.isEmpty()) {
        auto reply = perform({}, "LIST \"\" \"\"");
        if (!reply)
            return reply.error();
        // * LIST (\Noselect) "." ""
        delimiter_ = "/";
        const qsizetype at = reply->indexOf("* LIST ");
        if (at >= 0) {
            const qsizetype open = reply->indexOf('"', reply->indexOf(')', at));
            if (open > 0 && open + 2 < reply->size() && reply->at(open + 2) == '"')
                delimiter_ = QByteArray(1, reply->at(open + 1));
        }
    }
    QByteArray name = path.toUtf8();
    name.replace('/', delimiter_);
    return quoted(name);
}

Result<PutAway> ImapMailbox::putAway(const std::vector<quint32>& uids, const QString& doneFolder)
{
    if (uids.empty())
        return PutAway::Moved;
    const QByteArray set = uidSet(uids);
    if (Status s = readOnly(false); !s)
        return s.error();
    if (!doneFolder.isEmpty()) {
        auto folder = serverFolderName(doneFolder);
        if (!folder)
            return folder.error();
        if (!doneFolderExists_) {
            auto listed = perform({}, "LIST \"\" " + *folder);
            if (!listed)
                return listed.error();
            doneFolderExists_ = listed->contains("* LIST ");
        }
        if (!doneFolderExists_ && perform({}, "CREATE " + *folder))
            doneFolderExists_ = true;
        if (doneFolderExists_ && command("UID MOVE " + set + ' ' + *folder))
            return PutAway::Moved;
    }
    auto flagged = command("UID STORE " + set + " +FLAGS.SILENT (\\Seen " + kDoneKeyword + ')');
    if (!flagged)
        return flagged.error();
    return PutAway::Flagged;
}

} // namespace sollerin::mail
