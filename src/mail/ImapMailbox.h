#pragma once
// One mailbox folder on an IMAP server, read over libcurl: the messages not
// yet handled, each message's text, and putting handled messages away (moved
// to a folder of their own, or flagged when the server cannot move them).
#include "core/Result.h"

#include <QByteArray>
#include <QString>

#include <vector>

typedef void CURL;

namespace sollerin::mail {

enum class ImapSecurity {
    Imaps, // TLS from the first byte (port 993)
    StartTls, // clear start, TLS required before the login (port 143)
};

struct ImapAccount {
    QString host;
    int port = 993;
    ImapSecurity security = ImapSecurity::Imaps;
    QString userName;
    QString password;
    QString folder = QStringLiteral("INBOX"); // the folder read
    QString extraCaFile; // trusted in addition to the system's authorities
    int timeoutSeconds = 60;
};

// The keyword a handled message carries when it could not be moved.
inline constexpr const char* kDoneKeyword = "$SollerinDone";

enum class PutAway {
    Moved, // into the folder of handled messages
    Flagged, // left in place, \Seen and $SollerinDone
};

// Owns one libcurl handle and its connection for the object's life.
class ImapMailbox {
public:
    explicit ImapMailbox(ImapAccount account);
    ~ImapMailbox();
    ImapMailbox(const ImapMailbox&) = delete;
    ImapMailbox& operator=(const ImapMailbox&) = delete;

    // The UIDs of the messages in the folder not flagged as handled, ascending.
    [[nodiscard]] Result<std::vector<quint32>> unhandled();
    // The whole text of one message.
    [[nodiscard]] Result<QByteArray> fetch(quint32 uid);
    // Puts the messages away: moved into `doneFolder` ("/" separates levels,
    // created when missing), or flagged when the server cannot move them.
    [[nodiscard]] Result<PutAway> putAway(const std::vector<quint32>& uids, const QString& doneFolder);

private:
    // Runs `command` in the selected folder; the untagged reply lines.
    [[nodiscard]] Result<QByteArray> command(const QByteArray& command);
    [[nodiscard]] Result<QByteArray> perform(const QByteArray& url, const QByteArray& customRequest);
    [[nodiscard]] Result<QByteArray> serverFolderName(const QString& path);
    [[nodiscard]] Status readOnly(bool on);

    ImapAccount account_;
    CURL* curl_ = nullptr;
    QByteArray delimiter_; // the server's hierarchy delimiter, once asked
    bool readOnly_ = false; // the folder is open for reading only (EXAMINE)
    bool doneFolderExists_ = false;
};

// IMAP set syntax for UIDs: "3:5,9".
QByteArray uidSet(const std::vector<quint32>& uids);

} // namespace sollerin::mail
