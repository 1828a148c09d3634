#pragma once
// One mailbox folder on an IMAP server: the messages not yet handled, their
// texts fetched many at a time, and putting handled messages away (moved to
// a folder of their own, or flagged when the server cannot move them).
// libcurl makes the connection (TLS, STARTTLS, certificate, login); the
// commands after it are written and read here, so that one command fetches
// a batch of messages and every wait is bounded: a message larger than the
// cap is never kept, a server sending too slowly or past the reading's
// deadline ends the reading, and so does the owner's stop flag.
#include "core/Result.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <atomic>
#include <vector>

typedef void CURL;

namespace sollerin::mail {

enum class ImapSecurity {
    Imaps, // TLS from the first byte (port 993)
    StartTls, // clear start, TLS required before the login (port 143)
};

// The largest message read (RFC822.SIZE and what the server sends).
inline constexpr qint64 kMaxMessageBytes = 25 * 1000 * 1000;

struct ImapAccount {
    QString host;
    int port = 993;
    ImapSecurity security = ImapSecurity::Imaps;
    QString userName;
    QString password;
    QString folder = QStringLiteral("INBOX"); // the folder read
    QString extraCaFile; // trusted in addition to the system's authorities
    // The connection's set-up, and the longest stretch in which fewer than
    // `lowSpeedBytes` a second arrive while an answer is awaited.
    int timeoutSeconds = 60;
    int lowSpeedBytes = 1024;
    qint64 maxMessageBytes = kMaxMessageBytes;
    QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever); // for the whole reading
    const std::atomic<bool>* stop = nullptr; // set by another thread: the reading ends at once
};

// The keyword a handled message carries when it could not be moved.
inline constexpr const char* kDoneKeyword = "$SollerinDone";

enum class PutAway {
    Moved, // into the folder of handled messages
    Flagged, // left in place, \Seen and $SollerinDone
};

struct FetchedMessage {
    quint32 uid = 0;
    qint64 size = 0; // as the server gave it
    bool tooLarge = false; // over the cap: `text` is empty, the message was not kept
    QByteArray text;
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
    // The messages, in one exchange for their sizes and one for the texts of
    // those within the cap; a message the server no longer has is left out.
    [[nodiscard]] Result<std::vector<FetchedMessage>> fetch(const std::vector<quint32>& uids);
    // Puts the messages away: moved into `doneFolder` ("/" separates levels,
    // created when missing), or flagged when the server cannot move them.
    [[nodiscard]] Result<PutAway> putAway(const std::vector<quint32>& uids, const QString& doneFolder);

    // Bytes received over the connection so far.
    qint64 received() const { return received_; }

private:
    struct Untagged {
        QByteArray text; // the line, each literal left out after its "{n}"
        std::vector<QByteArray> literals; // in order; a dropped one is empty
        std::vector<bool> dropped; // the literal was over the cap and not kept
        std::vector<qint64> sizes; // of each literal, as the server sent it
    };
    [[nodiscard]] Status connect();
    [[nodiscard]] Status select();
    // Sends one command and reads its answer; the untagged lines. Literals
    // over `literalCap`, or past `keepCap` bytes kept, are read and dropped.
    [[nodiscard]] Result<std::vector<Untagged>> run(const QByteArray& command, qint64 literalCap = 0,
                                                    qint64 keepCap = 0);
    [[nodiscard]] Status send(const QByteArray& bytes);
    [[nodiscard]] Result<qsizetype> receive(char* buffer, qsizetype size);
    [[nodiscard]] Status receiveMore();
    [[nodiscard]] Result<QByteArray> readLine();
    [[nodiscard]] Status readLiteral(qint64 size, QByteArray* into);
    [[nodiscard]] Status wait(bool forWriting);
    [[nodiscard]] Result<QByteArray> serverFolderName(const QString& path);
    Error failure(int code, const QString& what) const;
    QString where() const;

    ImapAccount account_;
    CURL* curl_ = nullptr;
    bool connected_ = false;
    bool selected_ = false;
    qint64 exists_ = -1; // messages in the folder, as SELECT said; -1 when it did not
    quint64 tag_ = 0;
    QByteArray in_; // received, not yet read
    qint64 received_ = 0;
    // The low-speed window: bytes received since `windowStart_`.
    qint64 windowStart_ = 0;
    qint64 windowBytes_ = 0;
    QByteArray delimiter_; // the server's hierarchy delimiter, once asked
    bool doneFolderExists_ = false;
};

// IMAP set syntax for UIDs: "3:5,9".
QByteArray uidSet(const std::vector<quint32>& uids);

} // namespace sollerin::mail
