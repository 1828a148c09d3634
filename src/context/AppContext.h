#pragma once
// What every window and panel of the program is handed: the database, the dialog host,
// the clock and the installation settings.

#include "context/Settings.h"
#include "core/Clock.h"
#include "widgets/Dialogs.h"
#include "store/Db.h"

namespace sollerin::context {

inline const QString kProgramTitle = QStringLiteral("Sollerin");

struct AppContext {
    store::Db& db;
    widgets::Dialogs& dialogs;
    const core::Clock& clock;
    const Settings& settings;
};

} // namespace sollerin::context
