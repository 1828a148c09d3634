#pragma once
// Rows and dialog answers the compose tests share.

#include "support/TestEnv.h"

#include <functional>

namespace sollerin::test {

struct ProfileRow {
    QString name;
    QString server;
    QString username;
    QString password;
    QString port;
    QString fromEmail;
    QString limit;
};
// A user with a sender profile; `loginPassword` is stored hashed, empty for none.
void addProfile(TestDb& db, const ProfileRow& p, const QString& loginPassword = {});

void addTemplate(TestDb& db, const QString& name, const QString& attachment, const QString& subject, const QString& cc,
                 const QString& reply);

// What happened to the "Authorization" dialog that `open` showed modally,
// after the password was typed and Ok pressed.
struct PermissionOutcome {
    bool shown = false;
    bool stayedOpen = false;
    QString passwordBox; // the password box's text when it stayed open
    bool passwordBoxFocused = false;
};
PermissionOutcome answerPermission(const QString& adminPassword, const std::function<void()>& open);

} // namespace sollerin::test
