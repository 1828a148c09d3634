#pragma once
// A private instance of the Postfix mail server on 127.0.0.1 as a test's
// peer (tests/mail/postfix_peer.py): its own configuration, queue and data
// folders in a temporary folder, an smtpd on a free port that offers
// PIPELINING, CHUNKING, 8BITMIME and SMTPUTF8, and every message delivered
// through a pipe to a file per recipient. It runs as long as this object;
// the helper stops it when its standard input closes, so also when the test
// program dies. Without root or without Postfix it does not start and says
// why (skipReason()).
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace sollerin::testing {

struct PostfixOptions {
    QStringList refused; // recipients refused at RCPT (554 5.7.1 ... Access denied)
    qint64 sizeLimit = 0; // message_size_limit; 0: the server's default
};

// One message as delivered to one recipient: the server's Received header
// first, then the message as it came, lines ending in LF.
struct PostfixDelivery {
    QString recipient;
    QByteArray text;
};

class PostfixPeer {
public:
    explicit PostfixPeer(const PostfixOptions& options = {})
    {
        QStringList arguments{QStringLiteral(SOLLERIN_TEST_DIR "/mail/postfix_peer.py"), QStringLiteral("--dir"),
                              dir_.path()};
        for (const QString& address : options.refused)
            arguments << QStringLiteral("--refuse") << address;
        if (options.sizeLimit > 0)
            arguments << QStringLiteral("--size-limit") << QString::number(options.sizeLimit);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(SOLLERIN_SYSTEM_PYTHON), arguments);
        const QDeadlineTimer deadline(60000);
        while (process_.state() != QProcess::NotRunning && !process_.canReadLine() && !deadline.hasExpired())
            process_.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        const QString said = QString::fromUtf8(process_.readLine().trimmed());
        if (said.startsWith(QLatin1String("port ")))
            port_ = said.mid(5).toInt();
        else if (said.startsWith(QLatin1String("skip ")))
            skipReason_ = QStringLiteral("no Postfix instance: ") + said.mid(5);
        else
            error_ = said.isEmpty() ? QStringLiteral("postfix_peer.py said nothing") : said;
    }
    ~PostfixPeer()
    {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(15000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    PostfixPeer(const PostfixPeer&) = delete;
    PostfixPeer& operator=(const PostfixPeer&) = delete;

    int port() const { return port_; }
    // Why the instance cannot run on this machine; empty when it can.
    const QString& skipReason() const { return skipReason_; }
    // What went wrong when it should have started and did not.
    const QString& error() const { return error_; }

    // The deliveries so far, in the order they were made.
    std::vector<PostfixDelivery> deliveries() const
    {
        std::vector<PostfixDelivery> all;
        const QDir mail(dir_.filePath(QStringLiteral("mail")));
        for (const QString& name : mail.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
            QFile text(mail.filePath(name));
            QFile rcpt(mail.filePath(name.chopped(4) + QStringLiteral(".rcpt")));
            if (!text.open(QIODevice::ReadOnly) || !rcpt.open(QIODevice::ReadOnly))
                continue;
            all.push_back({QString::fromUtf8(rcpt.readAll().trimmed()), text.readAll()});
        }
        return all;
    }
    // Waits until the queue is empty, every message taken delivered (or
    // given up on): the deliveries then.
    std::vector<PostfixDelivery> delivered() const
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return queueEmpty(); }, 30000)) << "messages are still queued";
        return deliveries();
    }
    // Forgets the deliveries and the log so far.
    void clear()
    {
        QDir mail(dir_.filePath(QStringLiteral("mail")));
        for (const QString& name : mail.entryList(QDir::Files))
            mail.remove(name);
        logFrom_ = QFileInfo(logPath()).size();
    }

    // The server's log since the last clear().
    QString log() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly) || !file.seek(logFrom_))
            return {};
        return QString::fromUtf8(file.readAll());
    }
    // Each ended connection's commands as smtpd counts them at its end
    // ("disconnect from ... ehlo=1 mail=2 rcpt=2/3 bdat=2 quit=1"): command
    // to "accepted" or "accepted/sent". Waits until `count` connections ended.
    std::vector<QMap<QString, QString>> sessions(std::size_t count) const
    {
        std::vector<QMap<QString, QString>> found;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                found = endedSessions();
                return found.size() >= count;
            },
            30000))
            << "connections ended: " << found.size();
        return found;
    }

private:
    bool queueEmpty() const
    {
        for (const char* queue : {"maildrop", "incoming", "active", "deferred", "hold"}) {
            QDirIterator files(dir_.filePath(QStringLiteral("queue/") + QLatin1String(queue)), QDir::Files,
                               QDirIterator::Subdirectories);
            if (files.hasNext())
                return false;
        }
        return true;
    }
    QString logPath() const { return dir_.filePath(QStringLiteral("maillog")); }
    std::vector<QMap<QString, QString>> endedSessions() const
    {
        static const QRegularExpression line(QStringLiteral("postfix/smtpd\\[\\d+\\]: disconnect from \\S+ (.*)$"),
                                             QRegularExpression::MultilineOption);
        std::vector<QMap<QString, QString>> found;
        for (auto match = line.globalMatch(log()); match.hasNext();) {
            QMap<QString, QString> counts;
            for (const QString& item : match.next().captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                counts.insert(item.section(QLatin1Char('='), 0, 0), item.section(QLatin1Char('='), 1));
            found.push_back(counts);
        }
        return found;
    }

    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
    QString skipReason_;
    QString error_;
    qint64 logFrom_ = 0;
};

// The message as Postfix stores and delivers it: lines ending in LF, and a
// CRLF added at the end when the message has none.
inline QByteArray asDelivered(QByteArray message)
{
    if (!message.endsWith("\r\n"))
        message += "\r\n";
    return message.replace("\r\n", "\n");
}

// The delivered text without the Received header the server put first.
inline QByteArray withoutReceived(const QByteArray& text)
{
    if (!text.startsWith("Received: "))
        return text;
    qsizetype end = text.indexOf('\n');
    while (end >= 0 && end + 1 < text.size() && (text[end + 1] == ' ' || text[end + 1] == '\t'))
        end = text.indexOf('\n', end + 1);
    return end < 0 ? QByteArray() : text.mid(end + 1);
}

} // namespace sollerin::testing
