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
    sollerin::widgets::applyLook();

    using namespace sollerin;
    app::Settings settings = app::Settings::load(app::Application::settingsFileFromArguments(app.arguments()));
    widgets::QtDialogs dialogs;
    core::SystemClock clock;
    app::Application program(std::move(settings), dialogs, clock);
    if (!program.start())
        return 1;
    QObject::connect(&program, &app::Application::finished, &app, &QCoreApplication::quit);
    QApplication::setQuitOnLastWindowClosed(true);
    return app.exec();
}
