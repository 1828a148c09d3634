#pragma once
// Installation settings, read once at start from an INI file: where the
// database lives, its password, and the mail-domain rewrite.

#include "core/Result.h"
#include "rules/AddressRules.h"

#include <QString>

namespace sollerin::context {

struct Settings {
    QString databaseFolder;
    QString databasePassword; // the settings file's password line; empty when it has none
    rules::DomainRewrite domains;
    QString caFile; // extra certificate authorities for the mail server
    QString dataFolder; // certificate stores "my" and "AddressBook" live here
    QString settingsFile;
    // No database folder is set and the database was found in the program's
    // folder, where installations of earlier versions kept it: it is used there.
    bool databaseInProgramFolder = false;
    // What reading the settings file changed and the operator should know
    // (a file holding the key that others could read is narrowed to 0600).
    QString notice;
    // Days the send log keeps its rows; older ones go at start.
    int sendLogKeepDays = 180;
    // The pause of a bulk run after the server asked to slow down (doubled at
    // each retry of the same address), and how often it retries.
    int slowDownPauseSeconds = 60;
    int slowDownRetries = 3;

    QString databasePath() const;

    // Where the main window keeps its size and the places of its dividers:
    // a file of its own beside the settings file ("Sollerin.ini" gives
    // "Sollerin-window.ini"), so the file with the database's key is never
    // rewritten for them. Empty when there is no settings file.
    QString windowStateFile() const;

    // The key the database is opened with: the password line, or without one
    // the key that every database was made with before each new one was given
    // a key of its own.
    QString databaseKey() const;

    // Writes the password line (the key of a new database) into the settings
    // file, which is made, or narrowed to, readable by its owner only.
    Status storeDatabasePassword(const QString& password);

    // Reads the given INI file, or the user's default one when the path is
    // empty. A file that does not exist gives the defaults; one that exists
    // and cannot be read (a folder, no right to read it, not an INI file) is
    // an error naming it. So is a file, or its folder, that another account
    // owns or may write to: whoever can change it can point the program at
    // another database or mail server.
    static Result<Settings> load(const QString& iniPath);
};

// Where the database lives when no folder is set: the user's data folder
// (~/.local/share/Sollerin), or the program's folder when a database is found
// there (`inProgramFolder` then says so).
QString defaultDatabaseFolder(bool* inProgramFolder = nullptr);

} // namespace sollerin::context
