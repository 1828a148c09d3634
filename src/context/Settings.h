#pragma once
// Installation settings, read once at start from an INI file: where the
// database lives, its password, and the mail-domain rewrite.

#include "rules/AddressRules.h"

#include <QString>

namespace sollerin::app {

struct Settings {
    QString databaseFolder;
    QString databasePassword;
    rules::DomainRewrite domains;
    QString caFile; // extra certificate authorities for the mail server
    QString dataFolder; // certificate stores "my" and "AddressBook" live here
    QString settingsFile;

    QString databasePath() const;

    // Reads the given INI file, or the user's default one when the path is empty.
    static Settings load(const QString& iniPath);
};

QString defaultDatabaseFolder();

} // namespace sollerin::app
