// Renders the main window with some sample rows to a PNG, to look at the layout:
//   sollerin_snapshot out.png [width height]   or   sollerin_snapshot out.png login|delivery
// With --dark anywhere among the arguments it shows a dark palette, as a desktop's dark scheme sets;
// with --smtp it shows the SMTP settings page; with --history it opens a row that has a send history.
#include "app/LoginWindow.h"
#include "app/MainWindow.h"
#include "compose/DeliverySettingsDialog.h"
#include "mail/DkimSigner.h"
#include "store/DeliverySettings.h"
#include "store/SendLog.h"
#include "views/MailboxPanel.h"
#include "widgets/GridView.h"
#include "widgets/IconTheme.h"
#include "support/Controls.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTest>

#include <vector>

// The arguments pick one of three screens over a fresh sample database: the login window, the
// delivery settings or the main window. The chosen one is shown, given time to paint, grabbed and
// saved, and the program ends without ever entering app.exec().
int main(int argc, char** argv)
{
    // Made before the loop below reads the arguments: QApplication takes Qt's own options, such as
    // -platform, out of argc and argv.
    QApplication app(argc, argv);
    std::vector<char*> rest;
    bool smtpPage = false;
    bool history = false;
    // The options may stand anywhere; the other arguments are gathered in rest so that the checks
    // below can go by position. With out.png --dark 800 600, argc ends as 4 and argv[2] is 800.
    for (int i = 0; i < argc; ++i)
        if (QByteArray(argv[i]) == "--dark")
            QApplication::setPalette(sollerin::test::darkPalette());
        else if (QByteArray(argv[i]) == "--smtp")
            smtpPage = true;
        else if (QByteArray(argv[i]) == "--history")
            history = true;
        else
            rest.push_back(argv[i]);
    argc = int(rest.size());
    argv = rest.data();
    sollerin::widgets::applyLook();
    using namespace sollerin;
    test::TestContext t;
    const char* users[] = {"Admin", "ravi", "meera"};
    // Row 5, for example, belongs to meera (5 % 3 = 2), is Retail, carries SEND and is not set
    // aside. Of the 60 rows 12 carry SEND and 9 a Y.
    for (int i = 0; i < 60; ++i)
        t.database.addContact(QStringLiteral("customer%1@example.com").arg(i), QString::fromLatin1(users[i % 3]),
                              i % 2 ? QStringLiteral("Retail") : QStringLiteral("Wholesale"),
                              i % 5 == 0 ? QStringLiteral("SEND") : QString(),
                              i % 7 == 0 ? QStringLiteral("Y") : QStringLiteral("N"));
    if (argc > 2 && QByteArray(argv[2]) == "login") {
        app::LoginWindow login(*t.ctx);
        login.show();
        // Runs the event loop so that the window is laid out and painted before it is grabbed.
        QTest::qWait(200);
        login.grab().save(QString::fromLocal8Bit(argv[1]));
        return 0;
    }
    if (argc > 2 && QByteArray(argv[2]) == "delivery") {
        // The key and the address are stored before the dialog is built over the same database.
        const auto key = mail::DkimKey::generate(mail::DkimAlgorithm::Rsa);
        (void)store::saveDkimKey(t.database.db(), {QStringLiteral("example.com"), QStringLiteral("sollerin"),
                                                   QStringLiteral("rsa"), key->privatePem()});
        (void)store::setDeliverySetting(t.database.db(), store::DeliverySetting::UnsubscribeAddress,
                                        QStringLiteral("unsubscribe@example.com"));
        compose::DeliverySettingsDialog dialog(*t.ctx);
        dialog.show();
        QTest::qWait(200);
        dialog.grab().save(QString::fromLocal8Bit(argv[1]));
        return 0;
    }
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    // A size counts only as a pair: with out.png 800 alone argc is 3 and the picture stays 1366 x
    // 740.
    const int width = argc > 3 ? atoi(argv[2]) : 1366;
    const int height = argc > 3 ? atoi(argv[3]) : 740;
    w->resize(width, height);
    if (smtpPage)
        test::child<QTabWidget>(*w, "tabSide")->setCurrentIndex(1);
    if (history) {
        store::SendLogEntry e;
        e.at = QDateTime::currentDateTimeUtc();
        e.user = QStringLiteral("Admin");
        e.address = QStringLiteral("customer5@example.com");
        e.outcome = QLatin1String(store::SendLogOutcome::Refused);
        e.code = 550;
        e.reply = QStringLiteral("5.1.1 No such user");
        e.runId = QStringLiteral("r");
        (void)store::appendSendLog(t.database.db(), e);
        // The grids are read again and the row is made current before the signal is sent by hand,
        // since rowDoubleClicked carries no row of its own.
        w->mailbox().reloadGrids();
        auto* grid = test::child<widgets::GridView>(*w, "vfg");
        grid->setRow(grid->findRow(QStringLiteral("customer5@example.com"), 1));
        Q_EMIT grid->rowDoubleClicked();
    }
    QTest::qWait(200);
    w->grab().save(QString::fromLocal8Bit(argc > 1 ? argv[1] : "snapshot.png"));
    return 0;
}
