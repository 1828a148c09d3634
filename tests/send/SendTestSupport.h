#pragma once
// A main window logged in as "Admin" with a sender profile pointing at a
// loopback test server, and readers of what the database holds per address.

#include "app/MainWindow.h"
#include "mail/SmtpClient.h"
#include "mail/SmtpTestSupport.h"
#include "send/BulkRun.h"
#include "send/SendController.h"
#include "support/Controls.h"
#include "support/TestEnv.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

#include <QTcpServer>

namespace sollerin::test {

struct RowState {
    QString status, removeItem, client, sdate;
};

class SendFixture : public ::testing::Test {
protected:
    TestContext t;
    std::unique_ptr<app::MainWindow> w;

    send::SendController& sender() { return w->sender(); }

    // Stores the profile of the user ("Admin" unless named; another user
    // must exist) and opens the window logged in as that user.
    void open(int port, const QString& limit = {}, const QString& server = QStringLiteral("127.0.0.1"),
              const QString& user = QStringLiteral("Admin"))
    {
        // The clock of these tests stands still, so a pause after "slow down"
        // would never end: the run stops at once, as it did before pauses
        // (PacingTest moves its clock through the pauses).
        t.settings.slowDownRetries = 0;
        test::must(t.database.db().exec(
            QStringLiteral("UPDATE user SET mailserver = ?, port = ?, fromemail = ?, mtxtsendlimit = ? "
                           "WHERE username = ? COLLATE BINARY"),
            {server, QString::number(port), QStringLiteral("Sender <sender@example.org>"), limit, user}));
        w = openMainWindow(t, user);
        // The port box takes four digits; the test servers listen on higher ports.
        test::child<QLineEdit>(*w, "txtPort")->setMaxLength(5);
        // The profile and the inbox as the window shows them after its load.
        test::child<QLineEdit>(*w, "txtServer")->setText(server);
        test::child<QLineEdit>(*w, "txtPort")->setText(QString::number(port));
        test::child<QLineEdit>(*w, "txtFromEmail")->setText(QStringLiteral("Sender <sender@example.org>"));
        test::child<QLineEdit>(*w, "txtSendLimit")->setText(limit);
        test::child<QLineEdit>(*w, "txtFromName")->setText(QStringLiteral("Sender"));
        test::child<QLineEdit>(*w, "txtSubject")->setText(QStringLiteral("News"));
        test::child<widgets::HtmlEditor>(*w, "htmlEditor")->setHtml(QStringLiteral("<p>Hello <b>friend</b></p>"));
        test::child<QComboBox>(*w, "cmbUser2")->setCurrentText(user);
        reloadInbox();
    }

    void reloadInbox() { w->reloadGrids(); }

    // A bulk run first asks whom it is about to mail; the fixture's dialogs
    // answer Yes, and the question is taken off the boxes shown (runQuestions
    // keeps it), so that each test sees the boxes of the run itself.
    void click(QAbstractButton* button)
    {
        const std::size_t before = t.dialogs.shown.size();
        button->click();
        if (t.dialogs.shown.size() > before && t.dialogs.shown[before].icon == widgets::Dialogs::Icon::Question &&
            t.dialogs.shown[before].text.startsWith(QStringLiteral("Send to "))) {
            // The question, and after it the message as its first recipient receives it.
            const QString& asked = t.dialogs.shown[before].text;
            runQuestions.push_back(asked.section(QStringLiteral("\n\n"), 0, 0));
            runPreviews.push_back(asked.section(QStringLiteral("\n\n"), 1));
            t.dialogs.shown.erase(t.dialogs.shown.begin() + std::ptrdiff_t(before));
        }
    }
    // Clicks and lets the window's events run until the send or the run it started has ended.
    void press(QAbstractButton* button)
    {
        click(button);
        QDeadlineTimer deadline(kSendTimeoutMs);
        while (w && sender().running() && !deadline.hasExpired())
            QTest::qWait(1);
        if (w) {
            ASSERT_FALSE(sender().running()) << "the send did not end in time";
        }
    }
    static constexpr int kSendTimeoutMs = 60000;
    QStringList runQuestions; // the questions of the runs pressed, in order
    QStringList runPreviews; // beside each question: the message as its first recipient receives it

    void addPending(const QStringList& addresses, const QString& user = QStringLiteral("Admin"))
    {
        for (const QString& a : addresses)
            t.database.addContact(a, user);
    }

    std::vector<RowState> rows(const QString& address)
    {
        std::vector<RowState> out;
        test::must(t.database.db().forEach(
            QStringLiteral(
                "SELECT status, RemoveItem, client, sdate FROM EntryMaster WHERE EmailID = ? ORDER BY rowid"),
            {address}, [&](const store::RowView& r) {
                out.push_back({r.text(0), r.text(1), r.text(2), r.text(3)});
                return true;
            }));
        return out;
    }
    bool pending(const QString& address)
    {
        for (const RowState& r : rows(address))
            if (!r.status.isEmpty() || r.removeItem == QStringLiteral("F"))
                return false;
        return true;
    }
    QString today() const { return store::dateToDb(t.clock.today()); }
};

// A run of a short message from sender@example.org, sent by "Admin" through
// the loopback server at `port`.
inline send::BulkRunPlan loopbackPlan(int port, const QStringList& addresses)
{
    send::BulkRunPlan plan;
    plan.message.server = QStringLiteral("127.0.0.1");
    plan.message.port = QString::number(port);
    plan.message.fromName = QStringLiteral("Sender");
    plan.message.fromEmail = QStringLiteral("sender@example.org");
    plan.message.subject = QStringLiteral("News");
    plan.message.bodyHtml = QStringLiteral("<p>Hello</p>");
    plan.message.bodyText = QStringLiteral("Hello");
    plan.message.bodyEmpty = false;
    plan.message.charset = QStringLiteral("utf-8");
    plan.addresses = addresses;
    plan.user = QStringLiteral("Admin");
    return plan;
}

// Starts the plan and waits for its end: how it ended (a failure when it does not end in time).
inline send::BulkRunEnd runToEnd(send::BulkRun& bulk, send::BulkRunPlan plan)
{
    QSignalSpy ended(&bulk, &send::BulkRun::ended);
    bulk.start(std::move(plan));
    if (ended.isEmpty() && !ended.wait(60000))
        ADD_FAILURE() << "the run did not end";
    return ended.isEmpty() ? send::BulkRunEnd{} : ended.first().at(0).value<send::BulkRunEnd>();
}

// A loopback port nobody listens on.
inline int closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace sollerin::test
