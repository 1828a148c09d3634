#include "app/Application.h"

#include <QApplication>
#include <QIcon>
#include <QStyleFactory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sollerin"));
    QApplication::setOrganizationName(QStringLiteral("Sollerin"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("breeze"));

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
