#include "app/CommandLine.h"

#include "app/CommandSupport.h"
#include "app/SetupCommands.h"

#include "bounces/BounceRead.h"
#include "context/Settings.h"
#include "db/BackupRestore.h"
#include "db/DatabaseLock.h"
#include "db/SqlCipherDb.h"
#include "import/ImportCommand.h"
#include "store/Accounts.h"
#include "send/SendCommand.h"
#include "store/SendLog.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <variant>

namespace sollerin::app {

namespace {

const char* const kCommands[] = {"send", "import", "bounces", "restore"};

// Exit codes of `bounces`.
constexpr int kBouncesBadOptions = 2; // no such user, or no bounce mailbox set for the user
constexpr int kBouncesFailed = 3; // a mailbox could not be read to its end; what was read is applied

// Exit codes of `restore`.
constexpr int kRestoreBadOptions = 2; // no copy named, or no such copy
constexpr int kRestoreFailed = 3; // nothing was restored

// Puts the copy `named` in the place of the database; the lock is held.
int runRestoreCommand(const context::Settings& settings, const QString& named, QTextStream& out, QTextStream& err)
{
    const QString path = settings.databasePath();
    const Result<QString> copy = db::findBackup(path, named);
    if (!copy) {
        err << copy.error().message << Qt::endl;
        return kRestoreBadOptions;
    }
    const Result<db::Restored> restored = db::restoreBackup(path, settings.databaseKey(), *copy);
    if (!restored) {
        err << restored.error().message << QStringLiteral("\nThe database was left as it was.") << Qt::endl;
        return restored.error().kind == ErrorKind::Engine ? kDamagedDatabase : kRestoreFailed;
    }
    out << QStringLiteral("%1 is the database now.").arg(QDir::toNativeSeparators(*copy)) << Qt::endl;
    if (!restored->keptAside.isEmpty())
        out << QStringLiteral("The database it replaced is kept as %1.")
                   .arg(QDir::toNativeSeparators(restored->keptAside))
            << Qt::endl;
    if (restored->outcomes > 0)
        out << QStringLiteral("%1 outcome(s) of messages sent were written into it.").arg(restored->outcomes)
            << Qt::endl;
    if (restored->carriedOver > 0)
        out << db::carriedOverText(*restored) << Qt::endl;
    if (!restored->notCarriedOver.isEmpty())
        err << restored->notCarriedOver << Qt::endl;
    return 0;
}

// Reads the user's bounce mailbox (Admin: every one set) and prints the summary.
int runBouncesCommand(store::Db& db, const context::Settings& settings, const QString& user, QTextStream& out,
                      QTextStream& err)
{
    std::vector<store::BounceMailboxRow> mailboxes;
    if (store::isAdmin(user)) {
        auto all = store::allBounceMailboxes(db);
        if (!all) {
            err << all.error().message << Qt::endl;
            return kBouncesFailed;
        }
        mailboxes = std::move(*all);
    } else {
        auto own = store::loadBounceMailbox(db, user);
        if (!own) {
            err << own.error().message << Qt::endl;
            return kBouncesFailed;
        }
        if (*own)
            mailboxes.push_back(**own);
    }
    if (mailboxes.empty()) {
        err << QStringLiteral("No bounce mailbox is set for %1.").arg(user) << Qt::endl;
        return kBouncesBadOptions;
    }
    core::SystemClock clock;
    bool failed = false;
    for (const store::BounceMailboxRow& mailbox : mailboxes) {
        bounces::BounceReadPlan plan;
        plan.mailbox = mailbox;
        plan.caFile = settings.caFile;
        const bounces::BounceSummary summary = bounces::readBounces(db, clock, plan);
        out << mailbox.user << QStringLiteral(": ") << summary.text() << Qt::endl;
        if (!summary.error.isEmpty()) {
            err << summary.error << Qt::endl;
            failed = true;
        }
    }
    return failed ? kBouncesFailed : 0;
}

bool isListRequest(const QString& argument)
{
    return argument == QLatin1String("--help") || argument == QLatin1String("-h") || argument == QLatin1String("-?") ||
           argument == QLatin1String("help");
}

bool isVersionRequest(const QString& argument)
{
    return argument == QLatin1String("--version") || argument == QLatin1String("-v");
}

bool isKnownCommand(const QString& word)
{
    for (const char* command : kCommands)
        if (word == QLatin1String(command))
            return true;
    return isSetupCommand(word);
}

// The commands, each with its words and what it does.
QString commandList()
{
    QStringList lines = setupCommandLines();
    lines << QStringLiteral("send --user NAME\tSends the user's pending addresses with a stored template, within "
                            "the daily limit.")
          << QStringLiteral("import FILE --user NAME --category C\tReads an address file, checks it and saves its "
                            "addresses.")
          << QStringLiteral("bounces --user NAME\tReads the user's bounce mailbox and applies what it holds.")
          << QStringLiteral("restore BACKUP\tPuts a copy of the backups folder in the place of the database.");
    qsizetype width = 0;
    for (const QString& line : lines)
        width = std::max(width, line.indexOf(QLatin1Char('\t')));
    QString text = QStringLiteral("Usage: sollerin [--settings FILE]             opens the window\n"
                                  "       sollerin COMMAND [--settings FILE] ...   runs without a window\n\n"
                                  "Commands:\n");
    for (const QString& line : lines) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        text += QStringLiteral("  ") + line.left(tab).leftJustified(width + 2) + line.mid(tab + 1) + QLatin1Char('\n');
    }
    text += QStringLiteral("\nsollerin COMMAND --help lists the options of a command. Without a command the "
                           "window opens;\n--settings FILE names the installation settings file (default: the "
                           "user's own).\n");
    return text;
}

} // namespace

bool isCommand(int argc, char** argv)
{
    if (argc < 2)
        return false;
    // A word first is a command (or a mistyped one, said so); the window takes options only.
    if (argv[1][0] != '-')
        return true;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (isListRequest(argument) || isVersionRequest(argument))
            return true;
    }
    return false;
}

int runCommand(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Sollerin"));
    QCoreApplication::setOrganizationName(QStringLiteral("Sollerin"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SOLLERIN_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QStringList arguments = app.arguments();
    if (!isKnownCommand(arguments.value(1))) {
        if (arguments.value(1).startsWith(QLatin1Char('-')) || isListRequest(arguments.value(1))) {
            for (const QString& argument : arguments.mid(1)) {
                if (isVersionRequest(argument)) {
                    out << QStringLiteral("Sollerin ") << QCoreApplication::applicationVersion() << Qt::endl;
                    return 0;
                }
            }
            out << commandList() << Qt::flush;
            return 0;
        }
        err << QStringLiteral("Unknown command \"%1\". sollerin --help lists the commands.").arg(arguments.value(1))
            << Qt::endl;
        return 1;
    }
    const QString command = arguments.takeAt(1);
    if (isSetupCommand(command))
        return runSetupCommand(command, arguments, out, err);
    QCommandLineParser parser;
    const bool bouncing = command == QLatin1String("bounces");
    const bool restoring = command == QLatin1String("restore");
    parser.setApplicationDescription(
        restoring ? QStringLiteral("Puts a copy of the backups folder in the place of the database; the database "
                                   "it replaces is kept beside it.")
        : command == QLatin1String("send")
            ? QStringLiteral("Sends one user's pending addresses with the stored profile "
                             "and template, within the daily limit.")
        : bouncing ? QStringLiteral("Reads the user's bounce mailbox (Admin: every one) and applies the bounces, "
                                    "complaints and unsubscribe requests in it.")
                   : QStringLiteral("Reads an address file, checks it and saves its addresses."));
    parser.addHelpOption();
    const QCommandLineOption settingsOption(QStringLiteral("settings"), QStringLiteral("Installation settings file."),
                                            QStringLiteral("FILE"));
    const QCommandLineOption userOption(QStringLiteral("user"), QStringLiteral("The user account."),
                                        QStringLiteral("NAME"));
    parser.addOption(settingsOption);
    if (!restoring)
        parser.addOption(userOption);
    const QCommandLineOption templateOption(QStringLiteral("template"),
                                            QStringLiteral("The template to send (default: the only one)."),
                                            QStringLiteral("NAME"));
    const QCommandLineOption charsetOption(QStringLiteral("charset"),
                                           QStringLiteral("Character set of the message (default utf-8)."),
                                           QStringLiteral("CODE"), QStringLiteral("utf-8"));
    const QCommandLineOption sslOption(QStringLiteral("ssl"), QStringLiteral("Require an encrypted connection."));
    const QCommandLineOption uncertainOption(
        QStringLiteral("uncertain"),
        QStringLiteral("Addresses whose message may have arrived already (the server's reply was lost): "
                       "send-again, or count-as-sent. Without it they stay pending and are not sent."),
        QStringLiteral("CHOICE"));
    const QCommandLineOption previewOption(
        QStringLiteral("preview"),
        QStringLiteral("Prints the message as the contact of this address receives it, and sends nothing."),
        QStringLiteral("ADDRESS"));
    const QCommandLineOption categoryOption(QStringLiteral("category"), QStringLiteral("Category of the addresses."),
                                            QStringLiteral("C"));
    const QCommandLineOption countryOption(QStringLiteral("country"), QStringLiteral("Country of the addresses."),
                                           QStringLiteral("X"));
    const QCommandLineOption cityOption(QStringLiteral("city"), QStringLiteral("State or city of the addresses."),
                                        QStringLiteral("Y"));
    const QCommandLineOption columnOption(
        QStringLiteral("column"),
        QStringLiteral("Column holding the addresses in a file of several: its number (1 = first) or its header "
                       "(default: found from the header or the addresses)."),
        QStringLiteral("N|NAME"));
    const QCommandLineOption mapOption(
        QStringLiteral("map"),
        QStringLiteral("What the columns of a file of several hold, by header: 'E-mail=address,Vorname=first_name,...'"
                       " with address, first_name, last_name, full_name, company, phone, city, country, category,"
                       " custom (a field named after the header) or ignored; columns not named keep the guess"
                       " from their header. City, country and category from the file win over the options."),
        QStringLiteral("MAP"));
    if (restoring) {
        parser.addPositionalArgument(QStringLiteral("BACKUP"),
                                     QStringLiteral("The copy: its path, or its file name in the backups folder."));
    } else if (command == QLatin1String("send")) {
        parser.addOptions({templateOption, charsetOption, sslOption, uncertainOption, previewOption});
    } else if (!bouncing) {
        parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Text, CSV or Excel file of addresses."));
        parser.addOptions({categoryOption, countryOption, cityOption, columnOption, mapOption});
    }
    if (const std::optional<int> ended = parseCommandLine(parser, arguments, command, out, err))
        return *ended;

    const bool importing = command == QLatin1String("import");
    if (restoring && parser.positionalArguments().size() != 1) {
        err << QStringLiteral("Name one copy to restore.") << Qt::endl;
        return kRestoreBadOptions;
    }
    if (!restoring && !parser.isSet(userOption)) {
        err << QStringLiteral("Name the user with --user.") << Qt::endl;
        return importing ? int(import::kImportBadOptions) : bouncing ? kBouncesBadOptions : int(send::kSendBadOptions);
    }
    auto loaded = loadCommandSettings(parser.value(settingsOption), err);
    if (const int* exitCode = std::get_if<int>(&loaded))
        return *exitCode;
    const context::Settings& settings = std::get<context::Settings>(loaded);
    // Held to the end: nobody else uses the database meanwhile.
    const auto lock = lockDatabase(settings, err);
    if (const int* exitCode = std::get_if<int>(&lock))
        return *exitCode;
    if (restoring)
        return runRestoreCommand(settings, parser.positionalArguments().first(), out, err);
    auto opened = openCommandDatabase(settings, err);
    if (const int* exitCode = std::get_if<int>(&opened))
        return *exitCode;
    const std::unique_ptr<db::SqlCipherDb> db = std::move(std::get<0>(opened));

    if (bouncing)
        return runBouncesCommand(*db, settings, parser.value(userOption), out, err);
    if (importing) {
        if (parser.positionalArguments().size() != 1) {
            err << QStringLiteral("Name one address file.") << Qt::endl;
            return import::kImportBadOptions;
        }
        import::ImportOptions options;
        options.file = parser.positionalArguments().first();
        options.user = parser.value(userOption);
        options.category = parser.value(categoryOption);
        options.country = parser.value(countryOption);
        options.city = parser.value(cityOption);
        if (parser.isSet(columnOption))
            options.column = import::ColumnRequest::parse(parser.value(columnOption));
        options.map = parser.value(mapOption);
        options.domains = settings.domains;
        return import::runImportCommand(*db, options, out, err);
    }

    send::UncertainChoice uncertain = send::UncertainChoice::LeaveAlone;
    if (parser.isSet(uncertainOption)) {
        const QString choice = parser.value(uncertainOption);
        if (choice == QLatin1String("send-again")) {
            uncertain = send::UncertainChoice::SendAgain;
        } else if (choice == QLatin1String("count-as-sent")) {
            uncertain = send::UncertainChoice::CountAsSent;
        } else {
            err << QStringLiteral("--uncertain takes send-again or count-as-sent.") << Qt::endl;
            return send::kSendBadOptions;
        }
    }

    core::SystemClock clock;
    send::SendCommand sender(*db, clock, out, err);
    QObject::connect(&sender, &send::SendCommand::done, &app, [](int code) { QCoreApplication::exit(code); });
    send::SendOptions options;
    options.user = parser.value(userOption);
    options.templateName = parser.value(templateOption);
    options.charset = parser.value(charsetOption);
    options.ssl = parser.isSet(sslOption);
    options.dataFolder = settings.dataFolder;
    options.caFile = settings.caFile;
    options.uncertain = uncertain;
    options.previewAddress = parser.value(previewOption);
    sender.start(options);
    const int exitCode = app.exec();
    // After the run, as the window does at its start: the send log keeps its rows for the days set.
    if (const Result<qint64> pruned = store::pruneSendLog(*db, clock.now(), settings.sendLogKeepDays); !pruned)
        err << QStringLiteral("The send log's old rows could not be removed: %1").arg(pruned.error().message)
            << Qt::endl;
    return exitCode;
}

} // namespace sollerin::app
