// Times the main window over a 1,000,000-row encrypted database against the
// sqlcipher shell running the same statements on the same file.
//   views_bench [database file]   (default bench/out/views_1m.db, made when missing)

#include "BenchData.h"
#include "app/MainWindow.h"
#include "db/SqlCipherDb.h"
#include "store/MailboxQueries.h"
#include "store/PasswordHash.h"
#include "store/Schema.h"
#include "support/Controls.h"
#include "views/MailboxPanel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <sys/resource.h>

#include <cstdio>

using namespace sollerin;

namespace {

// The same key must serve build(), the connection in main() and the shell script. The script puts
// it between single quotes as it stands, so it must not contain one.
const QString kKey = QStringLiteral("bench-key");
// A fixed day, shared by the rows, the clock and the counter statements, so a file kept from an
// earlier day still gives the same results.
const QDate kToday(2026, 12, 16);
// main() looks up contact 999983 by number, so that row exists only while this stays above it.
constexpr int kRows = 1000000;

// Returns at once from every box, so that no timed action waits for a person. Questions for a
// text, a file or a colour come back empty.
class SilentDialogs final : public widgets::Dialogs {
public:
    Answer message(QWidget*, const QString&, const QString&, Icon, Buttons) override { return Answer::Ok; }
    std::optional<QString> input(QWidget*, const QString&, const QString&, const QString&, Echo) override { return {}; }
    QString openFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString saveFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    std::optional<QColor> color(QWidget*, const QColor&) override { return {}; }
    void beep() override { }
    void openWithDesktop(QWidget*, const QString&, std::function<void(const QString&)>) override { }
};

// Stands still at ten in the morning of kToday, so the window counts its days from the same date
// as the rows and the shell's statements.
class BenchClock final : public core::Clock {
public:
    QDateTime now() const override { return QDateTime(kToday, QTime(10, 0)); }
};

// Fills a new database with kRows contacts whose values all follow from the row number, so every
// build gives the same rows. The inserts and the totals share one transaction, which saves a
// commit per row.
void build(const QString& path)
{
    auto db = db::SqlCipherDb::open(path, kKey, db::SqlCipherDb::OpenMode::CreateIfMissing);
    if (!db || !store::initialiseNewDatabase(**db, store::hashPassword(QStringLiteral("bench"))))
        qFatal("cannot create %s", qPrintable(path));
    store::Transaction tx(**db);
    const QString insert = QStringLiteral("INSERT INTO EntryMaster (EmailID, Category, User, mdate, country, city,"
                                          " status, sdate, RemoveItem) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < kRows; ++i) {
        // Rows set aside or failed also carry the status SEND, since sent covers 12 to 19: row 38
        // has state 18, so it is SEND with RemoveItem Y. The user comes from the same i % 20, so
        // each user's 50,000 rows share one state; those of user3 are all pending.
        const int state = i % 20; // 12 pending, 5 sent, 2 set aside, 1 failed
        const bool sent = state >= 12;
        const QString removed = state >= 19   ? QStringLiteral("F")
                                : state >= 17 ? QStringLiteral("Y")
                                              : QStringLiteral("N");
        // Dates reach back 399 days. A sent row is at least 12 days old, because 400 is a multiple
        // of 20, so its send date one day later never passes kToday.
        const QDate mdate = kToday.addDays(-(i % 400));
        bench::must((*db)->exec(
            insert, {QStringLiteral("c%1@d%2.example.com").arg(i).arg(i % 97), QStringLiteral("Cat%1").arg(i % 10),
                     QStringLiteral("user%1").arg(i % 20), mdate, QStringLiteral("Country%1").arg(i % 5),
                     QStringLiteral("City%1").arg(i % 20), sent ? QStringLiteral("SEND") : QString(),
                     sent ? store::SqlValue(mdate.addDays(1)) : store::SqlValue(std::monostate{}), removed}));
    }
    bench::must(store::recountTotals(**db));
    if (!tx.commit())
        qFatal("cannot commit");
    // Gathers the statistics SQLite's planner uses to choose indexes, once the rows are in place.
    // They are stored in the file, so the window and the shell both plan with them.
    bench::must((*db)->exec(QStringLiteral("ANALYZE")));
}

// The statement with its values written in, for the shell.
QString literal(const store::Statement& st)
{
    QString out;
    std::size_t p = 0;
    for (QChar ch : st.sql) {
        // Each question mark takes the next value in order, and once the values run out the rest
        // are copied unchanged. The scan does not know SQL quoting, so a question mark inside a
        // quoted text would use up a value too.
        if (ch != QLatin1Char('?') || p >= st.params.size()) {
            out += ch;
            continue;
        }
        const store::SqlValue& v = st.params[p++];
        QString text;
        if (const auto* s = std::get_if<QString>(&v))
            text = *s;
        else if (const auto* d = std::get_if<QDate>(&v))
            text = store::dateToDb(*d);
        // Quotes inside a value are doubled, as SQL requires: O'Brien becomes 'O''Brien'.
        out += QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
    }
    return out;
}

// The shell's counterpart of a window refresh: the counters, three mailboxes and two summaries. It
// has to follow what refreshLists() runs, or the ratios main() prints compare different work. For
// Admin the lists are unfiltered and the user given plays no part.
std::vector<store::Statement> refreshStatements(bool admin, const QString& user)
{
    std::vector<store::Statement> all = store::counterStatements(admin ? QStringLiteral("Admin") : user, {}, kToday);
    store::GridFilter f;
    f.user = user;
    if (admin) {
        for (auto box : {store::Mailbox::Inbox, store::Mailbox::Sent, store::Mailbox::Removed})
            all.push_back(store::mailboxAll(box));
        all.push_back(store::countrySummaryAll());
        all.push_back(store::userSummaryAll());
    } else {
        for (auto box : {store::Mailbox::Inbox, store::Mailbox::Sent, store::Mailbox::Removed})
            all.push_back(store::mailboxFiltered(box, f));
        all.push_back(store::countrySummaryFiltered(f));
        all.push_back(store::userSummaryFiltered(f));
    }
    return all;
}

double shellMs(const QString& path, const std::vector<store::Statement>& statements)
{
    // The key has to come before anything reads the file, and the page size must be the one it was
    // made with. A negative cache size counts KiB, so this is 64 MiB. Rows go to /dev/null, so
    // printing to a terminal is not timed.
    QString script = QStringLiteral("PRAGMA key='%1';\nPRAGMA cipher_page_size=%2;\nPRAGMA cache_size=-65536;\n"
                                    ".output /dev/null\n")
                         .arg(kKey)
                         .arg(db::SqlCipherDb::kNewPageSize);
    for (const auto& st : statements)
        if (!st.sql.isEmpty())
            script += literal(st) + QStringLiteral(";\n");
    double best = 1e18;
    for (int run = 0; run < 3; ++run) {
        QProcess shell;
        QElapsedTimer timer;
        // Started before the process, so the time includes launching the shell and opening the
        // encrypted file as well as the statements.
        timer.start();
        shell.start(QStringLiteral("sqlcipher"), {path});
        shell.waitForStarted();
        shell.write(script.toUtf8());
        // The end of its input is what makes the shell exit; without it the wait below, which has
        // no time limit, would not return.
        shell.closeWriteChannel();
        shell.waitForFinished(-1);
        best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (!shell.readAllStandardError().isEmpty())
            std::fprintf(stderr, "shell reported an error\n");
    }
    return best;
}

// Takes the fastest run, the one least disturbed by other work on the machine. The action is run
// several times, so it must bear repeating.
template <typename F> double bestMs(F&& f, int runs = 3)
{
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before QApplication is constructed, which is when Qt picks its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(SOLLERIN_BENCH_OUT "/views_1m.db");
    QDir().mkpath(QFileInfo(path).path());
    if (!bench::keepIfCurrent(path)) {
        QElapsedTimer t;
        t.start();
        build(path);
        std::fprintf(stderr, "built %s in %.1f s\n", qPrintable(path), static_cast<double>(t.elapsed()) / 1000.0);
    }

    auto db = db::SqlCipherDb::open(path, kKey);
    if (!db)
        qFatal("cannot open %s", qPrintable(path));
    (void)store::ensureSchema(**db);
    SilentDialogs dialogs;
    BenchClock clock;
    context::Settings settings;
    context::AppContext ctx{**db, dialogs, clock, settings};
    const QString user = QStringLiteral("user3");

    QElapsedTimer timer;
    timer.start();
    app::MainWindow window(ctx);
    window.load(user);
    window.show();
    // Handles the events already queued by show(), so that they count towards the load time.
    QApplication::processEvents();
    const double loadMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    // Chosen outside the timed part, so the work set off directly by the change of user is not
    // counted in the refresh.
    test::child<QComboBox>(window, "cmbUser2")->setCurrentText(QStringLiteral("Admin"));
    const double adminMs = bestMs([&] {
        window.refreshLists();
        QApplication::processEvents();
    });
    const int adminInbox = test::child<widgets::GridView>(window, "fg")->rows() - 1;
    test::child<QComboBox>(window, "cmbUser2")->setCurrentText(user);
    const double userMs = bestMs([&] {
        window.refreshLists();
        QApplication::processEvents();
    });

    const double userLogsMs = bestMs([&] { window.showCounters(); });
    const double findMs = bestMs([&] {
        test::child<QLineEdit>(window, "txtEmail")->setText(QStringLiteral("c999983@d%1.example.com").arg(999983 % 97));
        window.findExisting();
    });
    int n = 0;
    const double saveMs = bestMs([&] {
        test::child<QCheckBox>(window, "chkAutoLoad")->setChecked(false);
        // The counter gives each run a new address, fresh0 to fresh2, so no run saves one that an
        // earlier run has just added.
        test::child<QLineEdit>(window, "txtEmail")->setText(QStringLiteral("fresh%1@bench.example.com").arg(n++));
        test::child<QPushButton>(window, "cmdSave")->click();
    });
    // Takes the saved rows out again before the shell is timed, and so that a kept file does not
    // grow with each benchmark.
    bench::must((*db)->exec(QStringLiteral("DELETE FROM EntryMaster WHERE EmailID LIKE 'fresh%@bench.example.com'")));

    const double shellAdmin = shellMs(path, refreshStatements(true, user));
    const double shellUser = shellMs(path, refreshStatements(false, user));

    // Covers this process alone, not the shells it started. Linux gives ru_maxrss in KiB, hence
    // the division by 1024 below.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "admin inbox rows %d\n", adminInbox);
    std::printf("views_window_load_ms %.1f\n", loadMs);
    std::printf("views_refresh_admin_ms %.1f\n", adminMs);
    std::printf("views_refresh_user_ms %.1f\n", userMs);
    std::printf("views_shell_admin_ms %.1f\n", shellAdmin);
    std::printf("views_shell_user_ms %.1f\n", shellUser);
    std::printf("views_userlogs_ms %.2f\n", userLogsMs);
    std::printf("views_findexisting_ms %.2f\n", findMs);
    std::printf("views_save_ms %.2f\n", saveMs);
    // Above 1 the window is slower than the shell: 300 ms against 200 ms prints 1.50.
    std::printf("reload_admin_vs_shell %.2f\n", adminMs / shellAdmin);
    std::printf("reload_user_vs_shell %.2f\n", userMs / shellUser);
    std::printf("single_action_max_ms %.2f\n", std::max({userLogsMs, findMs, saveMs}));
    std::printf("views_peak_mb %.1f\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
