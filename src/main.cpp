#include "app/Application.h"
#include "platform/IconTheme.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sollerin"));
    QApplication::setOrganizationName(QStringLiteral("Sollerin"));
    sollerin::platform::applyLook();

    using namespace sollerin;
    app::Settings settings = app::Settings::load(app::Application::settingsFileFromArguments(app.arguments()));
    platform::QtDialogs dialogs;
    platform::SystemClock clock;
    app::Application program(std::move(settings), dialogs, clock);
    if (!program.start())
        return 1;
    QObject::connect(&program, &app::Application::finished, &app, &QCoreApplication::quit);
    QApplication::setQuitOnLastWindowClosed(true);
    return app.exec();
}
