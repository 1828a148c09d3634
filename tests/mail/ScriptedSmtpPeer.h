#pragma once
// An SMTP server inside the test program, on 127.0.0.1, that plays a script:
// its greeting, the extensions it offers in its EHLO reply and a reply of its
// own to chosen command lines, the usual reply to the rest. It writes down
// every line the client sends, in order, and which of them came in one read
// (a pipelined group), so a test can check the dialogue itself and not only
// what arrived. It keeps a transaction's state as a server does (no RCPT
// before MAIL, no DATA or BDAT without a recipient), takes BDAT chunks, and
// may hang up at a chosen line. It runs on a thread of its own with blocking
// sockets and takes one connection after the other until it goes.
#include <QByteArray>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QStringList>
#include <QTcpServer>

#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace sollerin::testing {

struct SmtpPeerScript {
    QByteArray greeting = "220 peer.test ESMTP";
    // Offered after the server's name in the EHLO reply ("AUTH PLAIN LOGIN", "STARTTLS").
    QList<QByteArray> extensions;
    // Replies to whole command lines ("RCPT TO:<bad@example.test>"), in place
    // of the usual one; "<message>" for the reply to a message's end. After a
    // reply of 421 the server hangs up.
    std::map<QByteArray, QByteArray> replies;
    // Lines ("DATA", or "<message>" for a message's end) at which the server
    // hangs up without a reply, each as many times as given.
    std::map<QByteArray, int> hangUps;
    // A line (or "<message>") after which the server says nothing more and
    // only reads, until the client hangs up.
    QByteArray silentAfter;
    // For STARTTLS: the server's certificate and key (PEM files).
    QString certificate;
    QString key;
};

class ScriptedSmtpPeer {
public:
    // What the client sent: command lines as sent, but EHLO and HELO without
    // the client's name and BDAT without its size ("BDAT LAST"), each
    // message's text as "<message>" and each answer to an AUTH challenge as
    // sent; "<tls>" where the TLS handshake succeeded and "<closed>" where
    // the connection ended.
    static constexpr const char* kMessage = "<message>";

    explicit ScriptedSmtpPeer(SmtpPeerScript script) : script_(std::move(script))
    {
        std::promise<quint16> listening;
        std::future<quint16> port = listening.get_future();
        thread_ = std::thread([this, &listening] { serve(listening); });
        port_ = port.get();
    }
    ~ScriptedSmtpPeer()
    {
        stop_ = true;
        thread_.join();
    }
    ScriptedSmtpPeer(const ScriptedSmtpPeer&) = delete;
    ScriptedSmtpPeer& operator=(const ScriptedSmtpPeer&) = delete;

    int port() const { return port_; }
    QStringList commands() const
    {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    // The same, the lines that came in one read joined by "|"
    // ("MAIL FROM:<a@b>|RCPT TO:<c@d>|DATA").
    QStringList groups() const
    {
        std::lock_guard lock(mutex_);
        return groups_;
    }
    // The texts of the messages taken, as the client meant them (dots unstuffed).
    QList<QByteArray> messages() const
    {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    static constexpr int kStepMs = 100;

    // `arrival`: the read the line came in; -1 for what the server notes itself.
    void record(const QString& line, int arrival = -1)
    {
        std::lock_guard lock(mutex_);
        commands_ << line;
        if (arrival >= 0 && arrival == lastArrival_ && !groups_.isEmpty())
            groups_.last() += QLatin1Char('|') + line;
        else
            groups_ << line;
        lastArrival_ = arrival;
    }

    // Hands each connection to a socket that can turn to TLS.
    class Listener : public QTcpServer {
    public:
        std::vector<qintptr> accepted;

    protected:
        void incomingConnection(qintptr descriptor) override { accepted.push_back(descriptor); }
    };

    void serve(std::promise<quint16>& listening)
    {
        Listener server;
        server.listen(QHostAddress::LocalHost, 0);
        listening.set_value(server.serverPort());
        while (!stop_) {
            if (server.accepted.empty() && !server.waitForNewConnection(kStepMs))
                continue;
            if (server.accepted.empty())
                continue;
            QSslSocket socket;
            socket.setSocketDescriptor(server.accepted.front());
            server.accepted.erase(server.accepted.begin());
            converse(socket);
        }
    }

    // What came from the client, cut into lines, each with the number of the
    // read it came in (a line split over two reads counts with the second).
    struct Piece {
        QByteArray bytes; // with its line end
        int arrival = 0;
    };
    std::deque<Piece> pieces_;
    QByteArray partial_; // a line not ended yet
    int arrival_ = 0;

    // Waits a little for bytes from the client; false once it hung up or the peer goes.
    bool pull(QSslSocket& socket)
    {
        if (stop_ || (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0))
            return false;
        if (socket.bytesAvailable() == 0)
            socket.waitForReadyRead(kStepMs);
        const QByteArray got = socket.readAll();
        if (got.isEmpty())
            return true;
        ++arrival_;
        partial_ += got;
        for (qsizetype end = partial_.indexOf('\n'); end >= 0; end = partial_.indexOf('\n')) {
            pieces_.push_back({partial_.left(end + 1), arrival_});
            partial_.remove(0, end + 1);
        }
        return true;
    }

    // The next line from the client without its CRLF; false once it hung up or the peer goes.
    bool readLine(QSslSocket& socket, QByteArray& line, int* arrival = nullptr)
    {
        while (pieces_.empty()) {
            if (!pull(socket))
                return false;
        }
        line = pieces_.front().bytes;
        if (arrival)
            *arrival = pieces_.front().arrival;
        pieces_.pop_front();
        line.chop(line.endsWith("\r\n") ? 2 : 1);
        return true;
    }

    // The next `size` bytes from the client, whatever they hold.
    bool readBytes(QSslSocket& socket, qsizetype size, QByteArray& bytes, int& arrival)
    {
        bytes.clear();
        while (bytes.size() < size) {
            if (pieces_.empty() && partial_.isEmpty()) {
                if (!pull(socket))
                    return false;
                continue;
            }
            const qsizetype need = size - bytes.size();
            if (pieces_.empty()) {
                bytes += partial_.left(need);
                partial_.remove(0, std::min(need, partial_.size()));
                arrival = arrival_;
                continue;
            }
            Piece& piece = pieces_.front();
            arrival = piece.arrival;
            bytes += piece.bytes.left(need);
            if (piece.bytes.size() <= need)
                pieces_.pop_front();
            else
                piece.bytes.remove(0, need);
        }
        return true;
    }

    // Reads and says nothing until the client hangs up; then the connection ends.
    void silence(QSslSocket& socket)
    {
        while (pull(socket)) { }
        pieces_.clear();
        partial_.clear();
    }

    // Whether the script has the server hang up at this line now.
    bool hangsUp(const QByteArray& line)
    {
        const auto found = script_.hangUps.find(line);
        if (found == script_.hangUps.end() || found->second <= 0)
            return false;
        --found->second;
        return true;
    }

    static void reply(QSslSocket& socket, const QByteArray& text)
    {
        socket.write(text + "\r\n");
        socket.waitForBytesWritten(5000);
    }

    // STARTTLS is offered only before TLS.
    QByteArray ehloReply(bool encrypted) const
    {
        QList<QByteArray> lines{"peer.test"};
        for (const QByteArray& extension : script_.extensions)
            if (!(encrypted && extension == "STARTTLS"))
                lines << extension;
        QByteArray text;
        for (qsizetype i = 0; i < lines.size(); ++i)
            text +=
                "250" + QByteArray(i + 1 < lines.size() ? "-" : " ") + lines[i] + (i + 1 < lines.size() ? "\r\n" : "");
        return text;
    }

    void converse(QSslSocket& socket)
    {
        pieces_.clear();
        partial_.clear();
        reply(socket, script_.greeting);
        QByteArray line;
        int arrival = 0;
        bool sender = false; // MAIL was taken
        int recipients = 0; // RCPT taken since
        QByteArray chunks; // BDAT chunks of the message so far
        const auto takes = [](const QByteArray& answer) { return answer.startsWith('2'); };
        // The reply to a message's end, after which a new transaction may start.
        const auto ended = [&](const QByteArray& text) {
            const auto scripted = script_.replies.find(kMessage);
            const QByteArray answer = recipients == 0 ? QByteArray("554 5.5.1 Error: no valid recipients")
                                      : scripted != script_.replies.end() ? scripted->second
                                                                          : QByteArray("250 2.0.0 Ok: queued");
            if (takes(answer)) {
                std::lock_guard lock(mutex_);
                messages_ << text;
            }
            sender = false;
            recipients = 0;
            return answer;
        };
        // A message's end has come: false when the script hangs up or falls silent there.
        const auto messageEndHeard = [&](int at) {
            record(QLatin1String(kMessage), at);
            if (hangsUp(kMessage))
                return false;
            if (script_.silentAfter == kMessage) {
                silence(socket);
                return false;
            }
            return true;
        };
        bool open = true;
        while (open && readLine(socket, line, &arrival)) {
            const QByteArray verb = line.left(line.indexOf(' ') < 0 ? line.size() : line.indexOf(' ')).toUpper();
            const bool greeting = verb == "EHLO" || verb == "HELO";
            const QList<QByteArray> words = line.split(' ');
            const bool last = verb == "BDAT" && words.value(2).toUpper() == "LAST";
            record(QString::fromLatin1(greeting         ? verb
                                       : verb == "BDAT" ? (last ? "BDAT LAST" : "BDAT")
                                                        : line),
                   arrival);
            if (hangsUp(line))
                break;
            if (line == script_.silentAfter) {
                silence(socket);
                break;
            }
            QByteArray answer;
            if (const auto scripted = script_.replies.find(line); scripted != script_.replies.end()) {
                answer = scripted->second;
                if (verb == "MAIL" && takes(answer))
                    sender = true;
                if (verb == "RCPT" && takes(answer))
                    ++recipients;
            } else if (verb == "EHLO") {
                answer = ehloReply(socket.isEncrypted());
            } else if (verb == "HELO") {
                answer = "250 peer.test";
            } else if (verb == "AUTH") {
                authenticate(socket, line);
                continue;
            } else if (verb == "MAIL") {
                answer = sender ? "503 5.5.1 Error: nested MAIL command" : "250 2.1.0 Ok";
                sender = true;
            } else if (verb == "RCPT") {
                answer = sender ? "250 2.1.5 Ok" : "503 5.5.1 Error: need MAIL command";
                recipients += sender ? 1 : 0;
            } else if (verb == "DATA") {
                if (!sender || recipients == 0) {
                    answer = "554 5.5.1 Error: no valid recipients";
                } else {
                    reply(socket, "354 End data with <CR><LF>.<CR><LF>");
                    QByteArray text;
                    while (readLine(socket, line, &arrival) && line != ".")
                        text += (line.startsWith('.') ? line.mid(1) : line) + "\r\n";
                    if (!messageEndHeard(arrival))
                        break;
                    answer = ended(text);
                }
            } else if (verb == "BDAT") {
                QByteArray bytes;
                if (!readBytes(socket, words.value(1).toLongLong(), bytes, arrival))
                    break;
                chunks += bytes;
                if (last) {
                    if (!messageEndHeard(arrival))
                        break;
                    answer = ended(chunks);
                    chunks.clear();
                } else {
                    answer = "250 2.0.0 Ok: chunk";
                }
            } else if (verb == "STARTTLS") {
                reply(socket, "220 2.0.0 Ready to start TLS");
                socket.setLocalCertificate(script_.certificate);
                socket.setPrivateKey(script_.key);
                socket.startServerEncryption();
                if (!socket.waitForEncrypted(10000))
                    break;
                record(QStringLiteral("<tls>"));
                continue;
            } else if (verb == "QUIT") {
                answer = "221 2.0.0 Bye";
                open = false;
            } else if (verb == "RSET") {
                sender = false;
                recipients = 0;
                answer = "250 2.0.0 Ok";
            } else if (verb == "NOOP") {
                answer = "250 2.0.0 Ok";
            } else {
                answer = "502 5.5.2 Command not recognized";
            }
            if (!answer.isEmpty())
                reply(socket, answer);
            if (answer.startsWith("421"))
                break;
        }
        socket.disconnectFromHost();
        if (socket.state() != QAbstractSocket::UnconnectedState)
            socket.waitForDisconnected(1000);
        record(QStringLiteral("<closed>"));
    }

    // PLAIN and LOGIN, with or without an initial response; any answer is taken.
    void authenticate(QSslSocket& socket, const QByteArray& line)
    {
        const QList<QByteArray> words = line.split(' ');
        const QByteArray mechanism = words.value(1).toUpper();
        int answers = mechanism == "LOGIN" ? 2 : 1;
        if (words.size() > 2)
            --answers; // the first answer came with the command
        const QList<QByteArray> challenges = mechanism == "LOGIN"
                                                 ? QList<QByteArray>{"334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6"}
                                                 : QList<QByteArray>{"334 "};
        QByteArray answer;
        for (int i = 0; i < answers; ++i) {
            reply(socket, challenges.value(challenges.size() - answers + i));
            if (!readLine(socket, answer))
                return;
            record(QString::fromLatin1(answer));
        }
        reply(socket, "235 2.7.0 Authentication successful");
    }

    SmtpPeerScript script_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    int port_ = 0;
    mutable std::mutex mutex_;
    QStringList commands_;
    QStringList groups_;
    QList<QByteArray> messages_;
    int lastArrival_ = -1;
};

} // namespace sollerin::testing
