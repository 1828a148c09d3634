/*
 * Gives the SMTP tests their surroundings: certificates made by a shell script, a Python server
 * process on a loopback port, a Python checker that turns message files into JSON, and one
 * blocking call that submits a request and records the signals it raised. A test usually starts a
 * TestServer, builds a request for its port() with prepare(), passes it to submitAndWait() and
 * then asks the server object what arrived. Test and server process share the output folder and
 * the port number printed at start, so events and envelopes are read from disk afresh at each
 * call. The SOLLERIN_ macros must be string literals set by the build, because they are pasted
 * into literals here.
 */
#pragma once
// Helpers for the SMTP component tests: a loopback test server process,
// test certificates, and the Python message checker.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "mail/SmtpClient.h"

// googletest finds PrintTo through the namespace of its argument, so the overload has to sit where
// QString is declared, which may be a namespace of its own when Qt is configured that way.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace sollerin::testing {

inline QString testFile(const char* name)
{
    return QStringLiteral(SOLLERIN_TEST_DIR "/mail/") + QLatin1String(name);
}

// Blocks for up to 30 seconds. A failing script marks the test as failed but does not end it, so
// the caller still gets whatever reached standard output and has to cope with an empty array.
inline QByteArray runPython(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(SOLLERIN_SYSTEM_PYTHON), arguments);
    process.waitForFinished(30000);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// Certificates made once per test program.
struct TestCertificates {
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    QString dataFolder() const { return dir.filePath(QStringLiteral("data")); }

    static const TestCertificates& get()
    {
        // The lambda runs at the first call and the object is not deleted, so the reference and
        // the paths under it hold until the program ends.
        static const auto* certificates = [] {
            auto* made = new TestCertificates;
            QProcess process;
            process.start(QStringLiteral("/bin/sh"), {testFile("make_certs.sh"), made->dir.path()});
            process.waitForFinished(60000);
            // ADD_FAILURE and not FAIL, because FAIL returns without a value and this lambda has
            // to return the pointer.
            if (process.exitCode() != 0)
                ADD_FAILURE() << process.readAllStandardError().toStdString();
            return made;
        }();
        return *certificates;
    }
};

// One run of smtp_server.py on 127.0.0.1 with a free port.
class TestServer {
public:
    explicit TestServer(QStringList arguments = {})
    {
        // Each prepend goes in front of the last, so the command line reads script, --out, folder,
        // and then the options of the test.
        const QString out = dir_.path();
        arguments.prepend(out);
        arguments.prepend(QStringLiteral("--out"));
        arguments.prepend(testFile("smtp_server.py"));
        process_.start(QStringLiteral(SOLLERIN_SYSTEM_PYTHON), arguments);
        // The server prints its port as its first line once it is up. The loop ends with a whole
        // line or with the process; if that died without printing, the empty line converts to 0
        // and the check below fails with its error output.
        while (process_.state() != QProcess::NotRunning && !process_.canReadLine())
            process_.waitForReadyRead(10000);
        port_ = process_.readLine().trimmed().toInt();
        EXPECT_GT(port_, 0) << process_.readAllStandardError().toStdString();
    }
    ~TestServer()
    {
        // Waits for the end after the kill, so the process is gone before its output folder is
        // removed.
        process_.kill();
        process_.waitForFinished(5000);
    }
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int port() const { return port_; }
    // A log that is not there reads as no events, so count() then gives 0.
    QStringList events() const
    {
        QFile file(dir_.filePath(QStringLiteral("events.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    int count(const QString& kind) const
    {
        // The space added to the kind makes it match a whole first word: "mail" counts "mail ..."
        // but not a longer word that starts the same way.
        int n = 0;
        for (const QString& line : events())
            if (line.startsWith(kind + QLatin1Char(' ')))
                ++n;
        return n;
    }
    // The n-th message received (from 1).
    QString message(int n) const { return dir_.filePath(QStringLiteral("%1.eml").arg(n, 3, 10, QLatin1Char('0'))); }
    QJsonObject envelope(int n) const
    {
        // Numbers are padded to three digits, so envelope(1) reads 001.json, next to 001.eml of
        // message(1). Without the file the result is an empty object, whose flags read as false
        // and whose lists have size 0.
        QFile file(dir_.filePath(QStringLiteral("%1.json").arg(n, 3, 10, QLatin1Char('0'))));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

private:
    // Declared before process_ and so destroyed after it, as members go in reverse order.
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};

// Self-signed server certificates, each with a key of its own, all for the
// same name, and the DER form of each.
struct SelfSigned {
    QTemporaryDir dir;
    QString pem(int n) const { return dir.filePath(QStringLiteral("self%1.pem").arg(n)); }
    QString key(int n) const { return dir.filePath(QStringLiteral("self%1.key").arg(n)); }
    QByteArray der(int n) const
    {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), {QStringLiteral("x509"), QStringLiteral("-in"), pem(n),
                                                  QStringLiteral("-outform"), QStringLiteral("DER")});
        openssl.waitForFinished(30000);
        return openssl.readAllStandardOutput();
    }

    SelfSigned()
    {
        for (int n = 1; n <= 2; ++n) {
            QProcess openssl;
            openssl.start(QStringLiteral("openssl"),
                          {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                           QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key(n),
                           QStringLiteral("-out"), pem(n), QStringLiteral("-days"), QStringLiteral("2"),
                           QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1/O=Internal Mail"),
                           QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
            openssl.waitForFinished(60000);
            EXPECT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
        }
    }
};

inline QStringList tlsServer(const char* mode, const QString& cert, const QString& key)
{
    return {QStringLiteral("--mode"), QString::fromLatin1(mode),
            QStringLiteral("--cert"), cert,
            QStringLiteral("--key"),  key};
}

// Descriptions of message files by check_mail.py, one per file.
inline QJsonArray describeMessages(const QStringList& files)
{
    return QJsonDocument::fromJson(runPython(QStringList{testFile("check_mail.py")} + files)).array();
}
// When the checker gave no array, at(0) is an undefined value and the result an empty object.
inline QJsonObject describeMessage(const QString& file)
{
    return describeMessages({file}).at(0).toObject();
}
inline QJsonObject describeBytes(const QByteArray& bytes)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("m.eml")));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    // Closed before the checker starts, since that is another process and would not see bytes
    // still in the buffer.
    file.close();
    return describeMessage(file.fileName());
}

// The first leaf part of the given type, or an empty object.
inline QJsonObject partOfType(const QJsonObject& description, const QString& type)
{
    for (const QJsonValue& part : description.value(QStringLiteral("parts")).toArray())
        if (part.toObject().value(QStringLiteral("type")).toString() == type)
            return part.toObject();
    return {};
}

// The parts that hold content (no multipart containers), in order.
inline std::vector<QJsonObject> leafParts(const QJsonObject& description)
{
    std::vector<QJsonObject> leaves;
    // A part without a "multipart" entry counts as a leaf, because toBool() gives false for an
    // absent value.
    for (const QJsonValue& part : description.value(QStringLiteral("parts")).toArray()) {
        if (!part.toObject().value(QStringLiteral("multipart")).toBool())
            leaves.push_back(part.toObject());
    }
    return leaves;
}

// A plain message from sender@example.test to `to` over 127.0.0.1:port.
inline mail::MailRequest prepare(int port, const QString& to = QStringLiteral("alice@example.test"))
{
    mail::MailRequest request;
    request.server.host = QStringLiteral("127.0.0.1");
    request.server.port = port;
    request.server.timeoutSeconds = 10;
    request.content.fromName = QStringLiteral("Sender");
    request.content.fromAddress = QStringLiteral("sender@example.test");
    request.content.to = mail::recipientList(to);
    request.content.subject = QStringLiteral("Test");
    request.content.textBody = QStringLiteral("Body");
    return request;
}

// Logs in as "name:password".
inline void login(mail::MailRequest& request, const QString& user)
{
    // Splits at the first colon, so the password may hold colons itself: "a:b:c" gives the name
    // "a" and the password "b:c".
    request.server.userName = user.section(QLatin1Char(':'), 0, 0);
    request.server.password = user.section(QLatin1Char(':'), 1);
}

// What one submission raised, in order.
struct SendEvents {
    QStringList names; // "connected", "sending", "finished"
    mail::SmtpResult result; // what the first finished() carried
    // Stays at -1 when no sending() came, which tells that apart from a first step of 0 bytes.
    qint64 lastSent = -1;
    qint64 lastTotal = -1;
    int finishedCount() const { return static_cast<int>(names.count(QStringLiteral("finished"))); }
    bool delivered() const { return finishedCount() == 1 && result.delivered(); }
};

// Submits the request and yields to the event loop until finished() arrives.
inline SendEvents submitAndWait(mail::SmtpClient& client, mail::MailRequest request, int timeoutMs = 20000)
{
    SendEvents events;
    // Set up before submit(), so a finished() raised during that call is recorded too. The wait
    // below is skipped in that case, as it would look for a further signal and run to its timeout.
    QSignalSpy finished(&client, &mail::SmtpClient::finished);
    QList<QMetaObject::Connection> links;
    links << QObject::connect(&client, &mail::SmtpClient::connected,
                              [&] { events.names << QStringLiteral("connected"); });
    links << QObject::connect(&client, &mail::SmtpClient::sending, [&](qint64 sent, qint64 total) {
        events.names << QStringLiteral("sending");
        events.lastSent = sent;
        events.lastTotal = total;
    });
    links << QObject::connect(&client, &mail::SmtpClient::finished,
                              [&](const mail::SmtpResult&) { events.names << QStringLiteral("finished"); });
    client.submit(std::move(request));
    if (finished.isEmpty())
        finished.wait(timeoutMs);
    // Whatever the worker posted after the first finished() arrives too: one per submission.
    QCoreApplication::processEvents();
    // The lambdas hold references to the local events, while the client lives on in the test: a
    // signal after the return would write into an object that is gone.
    for (const auto& link : links)
        QObject::disconnect(link);
    // After a timeout the spy is empty: the test is marked as failed and the result keeps its
    // default values.
    EXPECT_EQ(finished.size(), 1) << "finished() signals of one submission";
    if (!finished.isEmpty())
        events.result = finished.first().at(0).value<mail::SmtpResult>();
    return events;
}

} // namespace sollerin::testing
