#pragma once
// The program without a window: `sollerin send`, `sollerin import` and
// `sollerin bounces` run the
// same engines as the window, for scheduled runs (a timer, cron) and scripts;
// `sollerin restore` goes back to a copy of the backups folder.

#include <QStringList>

namespace sollerin::app {

// True when the arguments name a command rather than the window.
bool isCommand(int argc, char** argv);

// Runs the command the arguments name under a QCoreApplication of its own;
// the process's exit code.
int runCommand(int argc, char** argv);

} // namespace sollerin::app
