#pragma once
// An SMTP server inside the test program, on 127.0.0.1, that plays a script:
// its greeting, the extensions it offers in its EHLO reply and a reply of its
// own to chosen command lines, the usual reply to the rest. It writes down
// every line the client sends, in order, so a test can check the dialogue
// itself and not only what arrived. It runs on a thread of its own with
// blocking sockets, as the client does, and takes one connection after the
// other until it goes.
#include <QByteArray>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QStringList>
#include <QTcpServer>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace sollerin::testing {

struct SmtpPeerScript {
    QByteArray greeting = "220 peer.test ESMTP";
    // Offered after the server's name in the EHLO reply ("AUTH PLAIN LOGIN", "STARTTLS").
    QList<QByteArray> extensions;
    // Replies to whole command lines ("RCPT TO:<bad@example.test>"), in place of the usual one.
    std::map<QByteArray, QByteArray> replies;
    // For STARTTLS: the server's certificate and key (PEM files).
    QString certificate;
    QString key;
};

class ScriptedSmtpPeer {
public:
    // What the client sent: command lines as sent, but EHLO and HELO without
    // the client's name, each message as "<message>" and each answer to an
    // AUTH challenge as sent; "<tls>" where the TLS handshake succeeded and
    // "<closed>" where the client hung up.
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

private:
    static constexpr int kStepMs = 100;

    void record(const QString& line)
    {
        std::lock_guard lock(mutex_);
        commands_ << line;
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

    // The next line from the client without its CRLF; empty once it hung up or the peer goes.
    bool readLine(QSslSocket& socket, QByteArray& line)
    {
        while (!socket.canReadLine()) {
            if (stop_ || socket.state() != QAbstractSocket::ConnectedState)
                return false;
            socket.waitForReadyRead(kStepMs);
        }
        line = socket.readLine();
        line.chop(line.endsWith("\r\n") ? 2 : 1);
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
        reply(socket, script_.greeting);
        QByteArray line;
        while (readLine(socket, line)) {
            const QByteArray verb = line.left(line.indexOf(' ') < 0 ? line.size() : line.indexOf(' ')).toUpper();
            const bool greeting = verb == "EHLO" || verb == "HELO";
            record(QString::fromLatin1(greeting ? verb : line));
            if (const auto scripted = script_.replies.find(line); scripted != script_.replies.end()) {
                reply(socket, scripted->second);
            } else if (verb == "EHLO") {
                reply(socket, ehloReply(socket.isEncrypted()));
            } else if (verb == "HELO") {
                reply(socket, "250 peer.test");
            } else if (verb == "AUTH") {
                authenticate(socket, line);
            } else if (verb == "DATA") {
                reply(socket, "354 End data with <CR><LF>.<CR><LF>");
                while (readLine(socket, line) && line != ".") { }
                record(QLatin1String(kMessage));
                reply(socket, "250 2.0.0 Ok: queued");
            } else if (verb == "STARTTLS") {
                reply(socket, "220 2.0.0 Ready to start TLS");
                socket.setLocalCertificate(script_.certificate);
                socket.setPrivateKey(script_.key);
                socket.startServerEncryption();
                if (!socket.waitForEncrypted(10000))
                    break;
                record(QStringLiteral("<tls>"));
            } else if (verb == "QUIT") {
                reply(socket, "221 2.0.0 Bye");
                break;
            } else if (verb == "MAIL" || verb == "RCPT" || verb == "RSET" || verb == "NOOP") {
                reply(socket, "250 2.1.0 Ok");
            } else {
                reply(socket, "502 5.5.2 Command not recognized");
            }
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
};

} // namespace sollerin::testing
