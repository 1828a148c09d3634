#include "app/Application.h"
#include "app/CommandLine.h"
#include "widgets/IconTheme.h"

#include <QApplication>

int main(int argc, char** argv)
{
    if (sollerin::app::isCommand(argc, argv))
        return sollerin::app::runCommand(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sollerin"));
    QApplication::setOrganizationName(QStringLiteral("Sollerin"));
    // Wayland desktops link the window to the menu entry of this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.sollerin.Sollerin"));
    sollerin::widgets::applyLook();

    using namespace sollerin;
    widgets::QtDialogs dialogs;
    auto settings =
        app::Application::loadSettings(app::Application::settingsFileFromArguments(app.arguments()), dialogs);
    if (!settings)
        return 1;
    core::SystemClock clock;
    app::Application program(std::move(*settings), dialogs, clock);
    if (!program.start())
        return 1;
    bool failed = false;
    QObject::connect(&program, &app::Application::finished, &app, &QCoreApplication::quit);
    QObject::connect(&program, &app::Application::failed, &app, [&failed] {
        failed = true;
        QCoreApplication::exit(1);
    });
    QApplication::setQuitOnLastWindowClosed(true);
    const int code = app.exec();
    return failed ? 1 : code;
}
