#include <gtest/gtest.h>

#include "ComposeFixture.h"

#include "widgets/PermissionDialog.h"
#include "store/PasswordHash.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace sollerin::test {

void addProfile(TestDb& db, const ProfileRow& p, const QString& loginPassword)
{
    EXPECT_TRUE(db.db().exec(
        QStringLiteral("INSERT INTO user (username, pw, mailserver, useremail, password, port, fromemail, "
                       "mtxtsendlimit) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        {p.name, store::hashPassword(loginPassword), p.server, p.username, p.password, p.port, p.fromEmail, p.limit}));
}

void addTemplate(TestDb& db, const QString& name, const QString& attachment, const QString& subject, const QString& cc,
                 const QString& reply)
{
    EXPECT_TRUE(db.db().exec(QStringLiteral("INSERT INTO template (mtemplate, attachment, fMySubject, fmCC, fmReply) "
                                            "VALUES (?, ?, ?, ?, ?)"),
                             {name, attachment, subject, cc, reply}));
}

PermissionOutcome answerPermission(const QString& adminPassword, const std::function<void()>& open)
{
    PermissionOutcome outcome;
    // The press returns at once; the save runs from the event loop and its
    // dialog is answered as soon as it is up.
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<widgets::PermissionDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll.stop();
        outcome.shown = dialog->objectName() == QLatin1String("frmPermission");
        auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("txtPpw"));
        box->setText(adminPassword);
        dialog->findChild<QPushButton*>(QStringLiteral("cmdpOk"))->click();
        outcome.stayedOpen = dialog->isVisible();
        if (outcome.stayedOpen) {
            outcome.passwordBox = box->text();
            outcome.passwordBoxFocused = dialog->focusWidget() == box;
            dialog->reject();
        }
    });
    poll.start();
    open();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    poll.stop();
    return outcome;
}

} // namespace sollerin::test
