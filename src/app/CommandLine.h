#pragma once
// The program without a window: `sollerin send`, `sollerin import` and
// `sollerin bounces` run the
// same engines as the window, for scheduled runs (a timer, cron) and scripts;
// `sollerin restore` goes back to a copy of the backups folder; the set-up
// commands (SetupCommands.h) make the database, the accounts and the
// templates. `sollerin --help` lists them all.

#include <QStringList>

namespace sollerin::app {

// True when the arguments name a command (or a word that is none, refused)
// or ask for the list of commands or the version, rather than the window.
bool isCommand(int argc, char** argv);

// Runs the command the arguments name under a QCoreApplication of its own;
// the process's exit code.
int runCommand(int argc, char** argv);

} // namespace sollerin::app
