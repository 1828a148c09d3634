#include "app/SetupCommands.h"

#include "app/CommandSupport.h"
#include "app/NewDatabase.h"
#include "store/Profiles.h"
#include "compose/TemplateFile.h"
#include "core/Clock.h"
#include "core/SafeFiles.h"
#include "db/DatabaseLock.h"
#include "db/DatabaseStart.h"
#include "db/SqlCipherDb.h"
#include "mail/MimeBuilder.h"
#include "rules/AddressRules.h"
#include "send/DayStatus.h"
#include "send/MessageRequest.h"
#include "send/Pacing.h"
#include "send/TemplateBody.h"
#include "store/Accounts.h"
#include "store/DeliverySettings.h"
#include "store/PasswordHash.h"
#include "store/Schema.h"
#include "views/InboxExport.h"
#include "store/MailboxQueries.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include <termios.h>
#include <unistd.h>

namespace sollerin::app {

namespace {

struct CommandInfo {
    const char* name; // as typed: "user add"
    const char* arguments; // the positional arguments, for the list of commands
    const char* summary;
};

const CommandInfo kSetupCommands[] = {
    {"init", "",
     "Makes a new database with the account Admin; its password is read from standard input or "
     "--password-file."},
    {"user add", "NAME", "Adds a user account with its sender profile."},
    {"user set", "NAME", "Changes a user's sender profile, or its password."},
    {"template import", "NAME FILE.html", "Stores the body of an HTML file, and its pictures, as a template."},
    {"template export", "NAME FILE.html", "Writes a template's body to an HTML file."},
    {"contacts export", "FILE", "Writes the pending addresses to a text file or a workbook."},
    {"status", "", "Shows each user's addresses, today's sends and the daily limits."},
};

const CommandInfo* findCommand(const QString& name)
{
    for (const CommandInfo& info : kSetupCommands)
        if (name == QLatin1String(info.name))
            return &info;
    return nullptr;
}

// The sub-commands of a group ("user": "add", "set").
QStringList subCommands(const QString& group)
{
    QStringList words;
    for (const CommandInfo& info : kSetupCommands) {
        const QString name = QLatin1String(info.name);
        if (name.startsWith(group + QLatin1Char(' ')))
            words << name.mid(group.size() + 1);
    }
    return words;
}

// Standard input while a secret is typed at a terminal: nothing is shown.
class HiddenTyping {
public:
    HiddenTyping()
    {
        if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            hidden_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~HiddenTyping()
    {
        if (hidden_)
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }
    HiddenTyping(const HiddenTyping&) = delete;
    HiddenTyping& operator=(const HiddenTyping&) = delete;

private:
    termios saved_{};
    bool hidden_ = false;
};

// One line of `file` without its line end; nothing at the end of the input.
std::optional<QString> readLine(std::FILE* file)
{
    char* line = nullptr;
    std::size_t size = 0;
    const ssize_t n = ::getline(&line, &size, file);
    std::unique_ptr<char, decltype(&std::free)> owner(line, &std::free);
    if (n < 0)
        return std::nullopt;
    QByteArray bytes(line, n);
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

bool typedAtTerminal()
{
    return ::isatty(STDIN_FILENO) == 1;
}

// One secret from standard input: at a terminal after `prompt`, unseen.
std::optional<QString> readSecret(const QString& prompt, QTextStream& err)
{
    if (!typedAtTerminal())
        return readLine(stdin);
    err << prompt << Qt::flush;
    std::optional<QString> line;
    {
        HiddenTyping hidden;
        line = readLine(stdin);
    }
    err << Qt::endl;
    return line;
}

// The "Admin" password of a new database, from the file or standard input
// (at a terminal typed twice); an error says why there is none.
Result<QString> adminPasswordOf(const QCommandLineParser& parser, QTextStream& err)
{
    std::optional<QString> password;
    if (parser.isSet(QStringLiteral("password-file"))) {
        const QString path = parser.value(QStringLiteral("password-file"));
        std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(QFile::encodeName(path).constData(), "re"),
                                                                &std::fclose);
        if (!file)
            return Error::program(
                QStringLiteral("The password file %1 could not be read.").arg(QDir::toNativeSeparators(path)));
        password = readLine(file.get());
        if (!password)
            return Error::program(QStringLiteral("The password file %1 is empty.").arg(QDir::toNativeSeparators(path)));
        if (QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
            err << QStringLiteral("Note: other accounts may read the password file %1.")
                       .arg(QDir::toNativeSeparators(path))
                << Qt::endl;
    } else {
        password = readSecret(QStringLiteral("Choose the password of the \"Admin\" account: "), err);
        if (!password)
            return Error::program(QStringLiteral("No password on standard input: give the password of the \"Admin\" "
                                                 "account there (one line), or name a file with --password-file."));
        if (typedAtTerminal() && store::isAcceptableAdminPassword(*password)) {
            const std::optional<QString> again = readSecret(QStringLiteral("Type the \"Admin\" password again: "), err);
            if (again != password)
                return Error::program(QStringLiteral("The two passwords differ."));
        }
    }
    if (!store::isAcceptableAdminPassword(*password))
        return Error::program(store::adminPasswordTooShortText());
    return *password;
}

// The settings, the lock and the database a command works on, or the exit code.
struct OpenInstall {
    context::Settings settings;
    std::unique_ptr<db::DatabaseLock> lock;
    std::unique_ptr<db::SqlCipherDb> db;
};

std::variant<OpenInstall, int> openInstall(const QCommandLineParser& parser, QTextStream& err)
{
    auto settings = loadCommandSettings(parser.value(QStringLiteral("settings")), err);
    if (const int* exitCode = std::get_if<int>(&settings))
        return *exitCode;
    OpenInstall install{std::move(std::get<context::Settings>(settings)), nullptr, nullptr};
    auto lock = lockDatabase(install.settings, err);
    if (const int* exitCode = std::get_if<int>(&lock))
        return *exitCode;
    install.lock = std::move(std::get<0>(lock));
    auto db = openCommandDatabase(install.settings, err);
    if (const int* exitCode = std::get_if<int>(&db))
        return *exitCode;
    install.db = std::move(std::get<0>(db));
    return install;
}

int refuse(QTextStream& err, const QString& text, int exitCode = kSetupRefused)
{
    err << text << Qt::endl;
    return exitCode;
}

// A file a command writes is never one of the database's own.
bool isDatabaseFile(const context::Settings& settings, const QString& path)
{
    const QString database = settings.databasePath();
    const QFileInfo target(path);
    for (const char* suffix : {"", "-wal", "-shm", "-journal", ".lock"}) {
        const QFileInfo file(database + QLatin1String(suffix));
        if (QDir::cleanPath(target.absoluteFilePath()) == QDir::cleanPath(file.absoluteFilePath()) ||
            (target.exists() && file.exists() && target.canonicalFilePath() == file.canonicalFilePath()))
            return true;
    }
    return false;
}

QString databaseFileText(const QString& path)
{
    return QStringLiteral("%1 is a file of the database itself; nothing was written.")
        .arg(QDir::toNativeSeparators(path));
}

int runInit(const QCommandLineParser& parser, QTextStream& out, QTextStream& err)
{
    auto loaded = loadCommandSettings(parser.value(QStringLiteral("settings")), err);
    if (const int* exitCode = std::get_if<int>(&loaded))
        return *exitCode;
    context::Settings& settings = std::get<context::Settings>(loaded);
    const QString path = settings.databasePath();
    const QString native = QDir::toNativeSeparators(path);
    if (!QDir().mkpath(settings.databaseFolder))
        return refuse(err,
                      QStringLiteral("The folder %1 cannot be created: check the database folder setting "
                                     "(database/folder) and the rights of the folders above it.")
                          .arg(QDir::toNativeSeparators(settings.databaseFolder)),
                      kSetupFailed);
    auto lock = lockDatabase(settings, err);
    if (const int* exitCode = std::get_if<int>(&lock))
        return *exitCode;
    const bool replacingEmptyFile = QFileInfo::exists(path) && db::isEmptyFile(path);
    if (QFileInfo::exists(path) && !replacingEmptyFile)
        return refuse(err, QStringLiteral("There is a database at %1 already; nothing was changed.").arg(native));
    const Result<QString> password = adminPasswordOf(parser, err);
    if (!password)
        return refuse(err, password.error().message + QStringLiteral("\nNo database was made."));
    const bool keyWritten = settings.databasePassword.isEmpty();
    Result<NewDatabase> made = createDatabase(settings, *std::get<0>(lock), *password, replacingEmptyFile);
    if (!made)
        return refuse(err, made.error().numbered() + QStringLiteral("\nNo database was made."), kSetupFailed);
    store::createPrinterTable(*made->db);
    out << QStringLiteral("The database %1 is made, with the account Admin.").arg(native) << Qt::endl;
    if (!made->setAside.isEmpty())
        out << QStringLiteral("The empty file found there is kept as %1.").arg(QDir::toNativeSeparators(made->setAside))
            << Qt::endl;
    if (keyWritten)
        out << QStringLiteral("Its key is in %1, which only you can read.")
                   .arg(QDir::toNativeSeparators(settings.settingsFile))
            << Qt::endl;
    return kSetupDone;
}

// Why a value given for a sender profile cannot be stored; empty when it can.
QString profileFault(const QCommandLineParser& parser)
{
    const auto given = [&parser](const char* name) -> std::optional<QString> {
        if (!parser.isSet(QLatin1String(name)))
            return std::nullopt;
        return parser.value(QLatin1String(name));
    };
    for (const char* name :
         {"server", "port", "security", "sender", "limit", "login", "per-minute", "per-hour", "connections"}) {
        if (const auto value = given(name); value && rules::hasControlChar(*value))
            return QStringLiteral("--%1 may not hold a line break or another control character.")
                .arg(QLatin1String(name));
    }
    if (const auto server = given("server"); server && server->trimmed().contains(QLatin1Char(' ')))
        return QStringLiteral("The server \"%1\" is no host name.").arg(*server);
    if (const auto port = given("port")) {
        bool number = false;
        const int value = port->trimmed().toInt(&number);
        static const QRegularExpression digits(QStringLiteral("^\\s*[0-9]+\\s*$"));
        if (!digits.match(*port).hasMatch() || !number || value < 1 || value > 65535)
            return QStringLiteral("--port takes a number from 1 to 65535.");
    }
    if (const auto security = given("security");
        security &&
        !QStringList{QStringLiteral("none"), QStringLiteral("starttls"), QStringLiteral("ssl")}.contains(*security))
        return QStringLiteral("--security takes none, starttls or ssl.");
    if (const auto limit = given("limit")) {
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,7}$"));
        if (!limit->isEmpty() && !digits.match(*limit).hasMatch())
            return QStringLiteral("--limit takes the number of messages allowed per day (at most 7 digits), or "
                                  "nothing for no limit.");
    }
    for (const char* name : {"per-minute", "per-hour"}) {
        const auto pace = given(name);
        if (pace && (!send::pacingBound(*pace) || pace->trimmed().size() > 6))
            return QStringLiteral("--%1 takes a whole number of messages (at most 6 digits), or nothing for none.")
                .arg(QLatin1String(name));
    }
    if (const auto connections = given("connections")) {
        static const QRegularExpression digits(QStringLiteral("^\\s*[0-9]{1,2}\\s*$"));
        const int n = connections->trimmed().toInt();
        if (!digits.match(*connections).hasMatch() || n < 1 || n > store::kMostConnections)
            return QStringLiteral("--connections takes a number from 1 to %1.").arg(store::kMostConnections);
    }
    if (const auto sender = given("sender"); sender && !sender->trimmed().isEmpty()) {
        const QString address = send::splitSender(*sender, {}, {}).address;
        const QString fault = address.isEmpty() ? QStringLiteral("no address") : mail::recipientFault(address);
        if (!fault.isEmpty())
            return send::fromFormatText() + QStringLiteral(" (%1).").arg(fault);
    }
    return {};
}

void applyProfileOptions(const QCommandLineParser& parser, store::SenderProfile& p)
{
    const std::pair<const char*, QString*> fields[] = {
        {"server", &p.server},   {"port", &p.port},      {"security", &p.security},    {"sender", &p.fromEmail},
        {"limit", &p.sendLimit}, {"login", &p.username}, {"per-minute", &p.perMinute}, {"per-hour", &p.perHour},
    };
    for (const auto& [name, field] : fields) {
        if (parser.isSet(QLatin1String(name)))
            *field = parser.value(QLatin1String(name)).trimmed();
    }
}

// What is stored for a user, in one line; never a password.
QString profileLine(const QString& user, const store::SenderProfile& p)
{
    const QString none = QStringLiteral("none");
    return QStringLiteral("%1: server %2, port %3 (%4), login %5, sender %6, daily limit %7")
        .arg(user, p.server.isEmpty() ? QStringLiteral("none (each recipient's domain)") : p.server,
             p.port.isEmpty() ? none : p.port, p.security, p.username.isEmpty() ? none : p.username,
             p.fromEmail.isEmpty() ? none : p.fromEmail, p.sendLimit.isEmpty() ? none : p.sendLimit);
}

int runUser(bool adding, const QCommandLineParser& parser, QTextStream& out, QTextStream& err)
{
    const QStringList names = parser.positionalArguments();
    if (names.size() != 1 || names.first().trimmed().isEmpty())
        return refuse(err, QStringLiteral("Please Enter / Select User Name!"));
    if (const QString fault = profileFault(parser); !fault.isEmpty())
        return refuse(err, fault);
    const bool newLogin = parser.isSet(QStringLiteral("password-stdin"));
    const bool newServerPassword = parser.isSet(QStringLiteral("server-password-stdin"));
    if (!adding && !newLogin && !newServerPassword) {
        bool any = false;
        for (const char* name :
             {"server", "port", "security", "sender", "limit", "login", "per-minute", "per-hour", "connections"})
            any = any || parser.isSet(QLatin1String(name));
        if (!any)
            return refuse(err, QStringLiteral("Nothing to change: name a setting, or --password-stdin."));
    }

    auto opened = openInstall(parser, err);
    if (const int* exitCode = std::get_if<int>(&opened))
        return *exitCode;
    store::Db& db = *std::get<OpenInstall>(opened).db;
    const QString typed = names.first().trimmed();
    const QString stored = store::accountNamed(db, typed);
    if (adding && !stored.isEmpty())
        return refuse(err,
                      QStringLiteral("There is a user \"%1\" already; change it with sollerin user set.").arg(stored));
    if (!adding && stored.isEmpty())
        return refuse(err, QStringLiteral("There is no user \"%1\".").arg(typed), kSetupUnknownName);
    const QString user = adding ? typed : stored;

    store::SenderProfile profile;
    if (adding) {
        profile.security = parser.value(QStringLiteral("security"));
        if (profile.security.isEmpty())
            profile.security = QStringLiteral("starttls");
        profile.port = profile.security == QLatin1String("ssl") ? QStringLiteral("465") : QStringLiteral("25");
    } else {
        const Result<store::SenderProfile> loaded = store::loadProfile(db, user);
        if (!loaded)
            return refuse(err, loaded.error().numbered(), kSetupFailed);
        profile = *loaded;
    }
    applyProfileOptions(parser, profile);

    // The login password first, then the mail server's, a line each.
    store::UserRow row{user, QString(), profile};
    if (newLogin) {
        std::optional<QString> password = readSecret(QStringLiteral("Pleaser Enter User Password: "), err);
        if (password)
            password = password->trimmed();
        if (!password)
            return refuse(err, QStringLiteral("No password on standard input; nothing was saved."));
        if (store::isAdmin(user) && !store::isAcceptableAdminPassword(*password))
            return refuse(err,
                          QStringLiteral("The \"Admin\" account was not saved. ") + store::adminPasswordTooShortText());
        row.pw = store::hashPassword(*password);
        if (!password->isEmpty() && row.pw.isEmpty())
            return refuse(err, QStringLiteral("The password could not be protected; the user was not saved."),
                          kSetupFailed);
    } else if (adding && store::isAdmin(user)) {
        return refuse(err, QStringLiteral("The \"Admin\" account was not saved. ") +
                               store::adminPasswordTooShortText() + QStringLiteral(" Give it with --password-stdin."));
    } else if (!adding) {
        const Result<QString> kept = store::storedLoginPassword(db, user);
        if (!kept)
            return refuse(err, kept.error().numbered(), kSetupFailed);
        row.pw = *kept;
    }
    if (newServerPassword) {
        const std::optional<QString> password = readSecret(QStringLiteral("Password at the mail server: "), err);
        if (!password)
            return refuse(err, QStringLiteral("No mail server password on standard input; nothing was saved."));
        row.profile.password = *password;
    }
    if (Status saved = store::replaceUser(db, row); !saved)
        return refuse(err, saved.error().numbered(), kSetupFailed);
    if (parser.isSet(QStringLiteral("connections"))) {
        const int connections = parser.value(QStringLiteral("connections")).trimmed().toInt();
        if (Status saved = store::setProfileConnections(db, user, connections); !saved)
            return refuse(err, saved.error().numbered(), kSetupFailed);
    }
    out << (adding ? QStringLiteral("Added the user %1.") : QStringLiteral("Saved the user %1.")).arg(user) << Qt::endl
        << profileLine(user, row.profile) << Qt::endl;
    return kSetupDone;
}

int runTemplateImport(const QCommandLineParser& parser, QTextStream& out, QTextStream& err)
{
    const QStringList words = parser.positionalArguments();
    if (words.size() != 2 || words.first().trimmed().isEmpty())
        return refuse(err, words.value(0).trimmed().isEmpty() ? QStringLiteral("Please Enter / Select Template!")
                                                              : QStringLiteral("Name the template and one HTML file."));
    for (const char* name : {"subject", "cc", "reply-to", "from-name"}) {
        if (parser.isSet(QLatin1String(name)) && rules::hasControlChar(parser.value(QLatin1String(name))))
            return refuse(err, QStringLiteral("--%1 may not hold a line break or another control character.")
                                   .arg(QLatin1String(name)));
    }
    QStringList attachments;
    for (const QString& file : parser.values(QStringLiteral("attach"))) {
        const QFileInfo info(file);
        if (!info.isFile() || !info.isReadable())
            return refuse(err, QStringLiteral("The attachment %1 cannot be read.").arg(QDir::toNativeSeparators(file)));
        attachments << QDir::cleanPath(info.absoluteFilePath());
    }
    const Result<compose::TemplateBodyFile> body = compose::readTemplateHtml(words.at(1));
    if (!body)
        return refuse(err, body.error().message + QStringLiteral("\nThe template was not saved."));

    auto opened = openInstall(parser, err);
    if (const int* exitCode = std::get_if<int>(&opened))
        return *exitCode;
    store::Db& db = *std::get<OpenInstall>(opened).db;
    const QString name = words.first().trimmed();
    Result<store::TemplateRow> before = store::loadTemplateRow(db, name);
    if (!before)
        return refuse(err, before.error().numbered(), kSetupFailed);
    // What is not given is kept from the template it replaces.
    store::TemplateRow row = *before;
    const bool replacing = !row.name.isEmpty();
    row.name = name;
    row.message = body->text;
    row.header.html = body->html;
    const std::pair<const char*, QString*> fields[] = {{"subject", &row.header.subject},
                                                       {"cc", &row.header.cc},
                                                       {"reply-to", &row.header.replyTo},
                                                       {"from-name", &row.fromCompany}};
    for (const auto& [option, field] : fields) {
        if (parser.isSet(QLatin1String(option)))
            *field = parser.value(QLatin1String(option));
    }
    if (parser.isSet(QStringLiteral("attach"))) {
        row.header.attachments = attachments;
        row.header.attachment = attachments.isEmpty() ? QString() : attachments.last();
    }
    if (Status saved = store::replaceTemplate(db, row); !saved)
        return refuse(err, saved.error().numbered(), kSetupFailed);
    out << (replacing ? QStringLiteral("Replaced the template %1") : QStringLiteral("Stored the template %1")).arg(name)
        << QStringLiteral(": %1 picture(s), %2 attachment(s).")
               .arg(body->pictures.size())
               .arg(row.header.attachments.size())
        << Qt::endl;
    // A bulk run asks for the name as the window does.
    if (row.fromCompany.trimmed().isEmpty())
        err << QStringLiteral("The template has no From Name: sollerin send refuses it until one is given with "
                              "--from-name.")
            << Qt::endl;
    return kSetupDone;
}

int runTemplateExport(const QCommandLineParser& parser, QTextStream& out, QTextStream& err)
{
    const QStringList words = parser.positionalArguments();
    if (words.size() != 2 || words.first().trimmed().isEmpty())
        return refuse(err, QStringLiteral("Name the template and the HTML file to write."));
    auto opened = openInstall(parser, err);
    if (const int* exitCode = std::get_if<int>(&opened))
        return *exitCode;
    store::Db& db = *std::get<OpenInstall>(opened).db;
    if (isDatabaseFile(std::get<OpenInstall>(opened).settings, words.at(1)))
        return refuse(err, databaseFileText(words.at(1)));
    const Result<store::TemplateRow> stored = store::loadTemplateRow(db, words.first().trimmed());
    if (!stored)
        return refuse(err, stored.error().numbered(), kSetupFailed);
    if (stored->name.isEmpty())
        return refuse(err, QStringLiteral("There is no template \"%1\".").arg(words.first()), kSetupUnknownName);
    // The body the window shows once the template is loaded.
    send::MessageInput body;
    send::setTemplateBody(body, *stored);
    if (Status written =
            core::replaceFile(words.at(1), compose::templateDocument(body.bodyHtml, stored->header.subject));
        !written)
        return refuse(err, written.error().message, kSetupFailed);
    out << QStringLiteral("Wrote the template %1 to %2.").arg(stored->name, QDir::toNativeSeparators(words.at(1)))
        << Qt::endl;
    const std::pair<QString, QString> fields[] = {{QStringLiteral("Subject"), stored->header.subject},
                                                  {QStringLiteral("CC"), stored->header.cc},
                                                  {QStringLiteral("Reply Email"), stored->header.replyTo},
                                                  {QStringLiteral("From Name"), stored->fromCompany}};
    for (const auto& [label, value] : fields) {
        if (!value.isEmpty())
            out << label << QStringLiteral(": ") << value << Qt::endl;
    }
    for (const QString& file : stored->header.attachments)
        out << QStringLiteral("Attachment: ") << QDir::toNativeSeparators(file) << Qt::endl;
    return kSetupDone;
}

int runContactsExport(const QCommandLineParser& parser, QTextStream& out, QTextStream& err)
{
    const QStringList files = parser.positionalArguments();
    if (files.size() != 1)
        return refuse(err, QStringLiteral("Please Browse For Any Item File!"));
    const QString& path = files.first();
    QString format = parser.value(QStringLiteral("format"));
    if (format.isEmpty())
        format =
            path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive) ? QStringLiteral("xlsx") : QStringLiteral("txt");
    if (format != QLatin1String("txt") && format != QLatin1String("xlsx"))
        return refuse(err, QStringLiteral("--format takes txt or xlsx."));

    auto opened = openInstall(parser, err);
    if (const int* exitCode = std::get_if<int>(&opened))
        return *exitCode;
    store::Db& db = *std::get<OpenInstall>(opened).db;
    if (isDatabaseFile(std::get<OpenInstall>(opened).settings, path))
        return refuse(err, databaseFileText(path));
    QString user = parser.value(QStringLiteral("user"));
    if (!user.isEmpty() && !store::isAdmin(user)) {
        const QString stored = store::accountNamed(db, user);
        if (stored.isEmpty())
            return refuse(err, QStringLiteral("There is no user \"%1\".").arg(user), kSetupUnknownName);
        user = stored;
    }
    Result<std::vector<views::ExportRow>> rows = views::inboxRows(db, user);
    if (!rows)
        return refuse(err, rows.error().numbered(), kSetupFailed);
    if (const Status read = views::addPersonFields(db, *rows); !read)
        return refuse(err, read.error().numbered(), kSetupFailed);
    qsizetype written = 0;
    Status saved;
    if (format == QLatin1String("txt")) {
        written = views::textFileAddresses(*rows).size();
        saved = views::writeAddressText(path, views::textFileLines(*rows));
    } else {
        written = std::count_if(rows->begin(), rows->end(),
                                [](const views::ExportRow& row) { return !row.address.isEmpty(); });
        saved = views::writeExportWorkbook(path, views::inboxTitle(), *rows);
    }
    if (!saved)
        return refuse(err, saved.error().message, kSetupFailed);
    out << QStringLiteral("Successfully completed: %1 address(es) in %2.")
               .arg(written)
               .arg(QDir::toNativeSeparators(path))
        << Qt::endl;
    return kSetupDone;
}

int runStatus(const QCommandLineParser& parser, QTextStream& out, QTextStream& err)
{
    auto opened = openInstall(parser, err);
    if (const int* exitCode = std::get_if<int>(&opened))
        return *exitCode;
    store::Db& db = *std::get<OpenInstall>(opened).db;
    const core::SystemClock clock;
    const QDate today = clock.today();

    struct Line {
        qint64 addresses = 0, sent = 0, pending = 0, today = 0;
        std::optional<QString> limit; // nothing: no account of that name
    };
    std::map<QString, Line> lines;
    const Result<std::vector<store::AccountLimit>> accounts = store::accountLimits(db);
    if (!accounts)
        return refuse(err, accounts.error().numbered(), kSetupFailed);
    for (const store::AccountLimit& account : *accounts)
        lines[account.user].limit = account.limit;
    // The figures of the per-user summary grid.
    const store::Statement summary = store::userSummaryAll();
    Status read = db.forEach(summary.sql, summary.params, [&lines](const store::RowView& row) {
        Line& line = lines[row.text(0)];
        line.addresses = row.text(1).toLongLong();
        line.sent = row.text(2).toLongLong();
        line.pending = row.text(3).toLongLong();
        return true;
    });
    if (!read)
        return refuse(err, read.error().numbered(), kSetupFailed);
    Line all;
    for (auto& [user, line] : lines) {
        const Result<qint64> sends = store::countTodaysSends(db, today, user);
        if (!sends)
            return refuse(err, sends.error().numbered(), kSetupFailed);
        line.today = *sends;
        all.addresses += line.addresses;
        all.sent += line.sent;
        all.pending += line.pending;
    }
    const Result<qint64> sends = store::countTodaysSends(db, today, {});
    if (!sends)
        return refuse(err, sends.error().numbered(), kSetupFailed);
    all.today = *sends;

    const QStringList header{QStringLiteral("User"),      QStringLiteral("Email"),      QStringLiteral("Sent"),
                             QStringLiteral("Pend."),     QStringLiteral("Sent today"), QStringLiteral("Limit"),
                             QStringLiteral("Left today")};
    std::vector<QStringList> table{header};
    const auto cells = [](const QString& user, const Line& line) {
        const QString limit = line.limit.value_or(QString());
        const QString left =
            limit.isEmpty() ? QString() : send::pendingToday(limit, send::leadingNumber(limit), line.today);
        return QStringList{user,
                           QString::number(line.addresses),
                           QString::number(line.sent),
                           QString::number(line.pending),
                           QString::number(line.today),
                           line.limit ? limit : QStringLiteral("(no account)"),
                           left};
    };
    for (const auto& [user, line] : lines)
        table.push_back(cells(user, line));
    table.push_back(cells(QStringLiteral("All users"), all));
    table.back()[5].clear();
    std::vector<qsizetype> widths(header.size(), 0);
    for (const QStringList& row : table)
        for (qsizetype c = 0; c < row.size(); ++c)
            widths[std::size_t(c)] = std::max(widths[std::size_t(c)], row[c].size());
    out << QStringLiteral("Status of the Day ") << core::dateText(today) << Qt::endl;
    for (const QStringList& row : table) {
        QString text;
        for (qsizetype c = 0; c < row.size(); ++c) {
            const qsizetype width = widths[std::size_t(c)];
            text += (c == 0 ? row[c].leftJustified(width) : row[c].rightJustified(width)) + QStringLiteral("  ");
        }
        out << text.trimmed() << Qt::endl;
    }
    return kSetupDone;
}

void addOptions(const QString& command, QCommandLineParser& parser)
{
    const auto option = [&parser](const char* name, const char* description, const char* value = nullptr) {
        parser.addOption(value
                             ? QCommandLineOption(QLatin1String(name), QLatin1String(description), QLatin1String(value))
                             : QCommandLineOption(QLatin1String(name), QLatin1String(description)));
    };
    const auto argument = [&parser](const char* name, const char* description) {
        parser.addPositionalArgument(QLatin1String(name), QLatin1String(description));
    };
    if (command == QLatin1String("init")) {
        option("password-file", "Read the Admin password from the first line of this file instead of standard input.",
               "FILE");
    } else if (command.startsWith(QLatin1String("user "))) {
        argument("NAME", "The user account.");
        option("server", "SMTP server name or address (empty: straight to each recipient's domain).", "HOST");
        option("port", "Server port (default for a new user: 465 with --security ssl, else 25).", "N");
        option("security", "How the server is reached: none, starttls (default) or ssl.", "KIND");
        option("sender", "Sender address, plain or as Name <address>.", "ADDRESS");
        option("limit", "Messages allowed per day (empty: no limit).", "N");
        option("login", "User name for the server's authentication.", "NAME");
        option("per-minute", "At most so many messages a minute (empty: no bound).", "N");
        option("per-hour", "At most so many messages an hour (empty: no bound).", "N");
        option("connections", "Connections a bulk run opens to the server at once, 1 to 20 (default 1).", "N");
        option("password-stdin", "Read the user's login password from standard input (one line).");
        option("server-password-stdin",
               "Read the password at the mail server from standard input (the line after the login password).");
    } else if (command == QLatin1String("template import")) {
        argument("NAME", "The template.");
        argument("FILE.html", "HTML file of the body; the pictures it shows from local files go with it.");
        option("attach", "A file to attach; repeat for more (replaces the stored attachments).", "FILE");
        option("subject", "Subject of the message.", "TEXT");
        option("cc", "Further recipients.", "ADDRESSES");
        option("reply-to", "Reply address.", "ADDRESS");
        option("from-name", "Display name of the sender.", "NAME");
    } else if (command == QLatin1String("template export")) {
        argument("NAME", "The template.");
        argument("FILE.html", "The HTML file to write.");
    } else if (command == QLatin1String("contacts export")) {
        argument("FILE", "The file to write.");
        option("user", "Only this user's pending addresses (default, and Admin: everyone's).", "NAME");
        option("format", "txt (one address a line) or xlsx (a workbook); default: from the file's name.", "FORMAT");
    }
}

} // namespace

bool isSetupCommand(const QString& command)
{
    return command == QLatin1String("init") || command == QLatin1String("status") || !subCommands(command).isEmpty();
}

QStringList setupCommandLines()
{
    QStringList lines;
    for (const CommandInfo& info : kSetupCommands) {
        const QString usage =
            QLatin1String(info.name) + (*info.arguments ? QLatin1Char(' ') + QLatin1String(info.arguments) : QString());
        lines << usage + QLatin1Char('\t') + QLatin1String(info.summary);
    }
    return lines;
}

int runSetupCommand(const QString& command, QStringList arguments, QTextStream& out, QTextStream& err)
{
    QString name = command;
    const QStringList words = subCommands(command);
    if (!words.isEmpty()) {
        const QString word = arguments.value(1);
        if (!words.contains(word)) {
            const QString usage = QStringLiteral("Usage: sollerin %1 %2 ...; sollerin %1 %3 --help tells more.")
                                      .arg(command, words.join(QLatin1Char('|')), words.first());
            if (word == QLatin1String("--help") || word == QLatin1String("-h")) {
                out << usage << Qt::endl;
                return kSetupDone;
            }
            return refuse(err, word.isEmpty()
                                   ? usage
                                   : QStringLiteral("Unknown command \"%1 %2\". %3").arg(command, word, usage));
        }
        name += QLatin1Char(' ') + arguments.takeAt(1);
    }
    const CommandInfo* info = findCommand(name);
    QCommandLineParser parser;
    parser.setApplicationDescription(QLatin1String(info->summary));
    parser.addHelpOption();
    parser.addOption(QCommandLineOption(QStringLiteral("settings"), QStringLiteral("Installation settings file."),
                                        QStringLiteral("FILE")));
    addOptions(name, parser);
    if (const std::optional<int> ended = parseCommandLine(parser, arguments, name, out, err))
        return *ended;

    if (name == QLatin1String("init"))
        return runInit(parser, out, err);
    if (name == QLatin1String("user add") || name == QLatin1String("user set"))
        return runUser(name == QLatin1String("user add"), parser, out, err);
    if (name == QLatin1String("template import"))
        return runTemplateImport(parser, out, err);
    if (name == QLatin1String("template export"))
        return runTemplateExport(parser, out, err);
    if (name == QLatin1String("contacts export"))
        return runContactsExport(parser, out, err);
    return runStatus(parser, out, err);
}

} // namespace sollerin::app
