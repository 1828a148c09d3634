/*
 * Opens a main window for a user and returns it after waiting for it to become active; a timeout
 * is ignored.
 */
#include "app/MainWindow.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QTest>

namespace sollerin::test {

std::unique_ptr<app::MainWindow> openMainWindow(TestContext& t, const QString& user)
{
    auto w = std::make_unique<app::MainWindow>(*t.ctx);
    w->load(user);
    w->show();
    QApplication::setActiveWindow(w.get());
    (void)QTest::qWaitForWindowActive(w.get());
    return w;
}

} // namespace sollerin::test
