#include "views/MailboxViews.h"

#include "app/MainWindow.h"

namespace sollerin::views {

MailboxViews::MailboxViews(app::MainWindow& window) : w_(window) {}

void MailboxViews::ReloadGrids() {}
void MailboxViews::userLogs() {}
void MailboxViews::cmdLoadAction() {}
void MailboxViews::cmdRefreshAction() {}

} // namespace sollerin::views
