#pragma once
// Setting an installation up without a window, for servers and scripts:
// `sollerin init` makes the database, `user add` and `user set` keep the
// accounts and their sender profiles, `template import` and `template
// export` move a template's body to and from an HTML file, `contacts
// export` writes the pending addresses to a file, and `status` shows the
// counts of each user and of the day. They act with the rights of the
// installation's owner, so no admin password is asked, and they check what
// they store as the window does.

#include <QStringList>
#include <QTextStream>

namespace sollerin::app {

// Exit codes of these commands, beside those of every command
// (CommandSupport.h).
enum SetupExit : int {
    kSetupDone = 0,
    kSetupRefused = 1, // a value, file or password given cannot be used; nothing was changed
    kSetupUnknownName = 2, // no such user or template
    kSetupFailed = 3, // the database or a file could not be written
};

// The commands, as the first word after the program's name.
bool isSetupCommand(const QString& command);

// One line per command for the program's list of commands.
QStringList setupCommandLines();

// Runs the command: `arguments` holds the program's path, then the words
// after the command's (a group's sub-command first).
int runSetupCommand(const QString& command, QStringList arguments, QTextStream& out, QTextStream& err);

} // namespace sollerin::app
