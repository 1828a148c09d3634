/*
 * Gives the running application its look: the Fusion style, an icon theme and the style sheet from
 * the resources. applyLook needs an existing QApplication and drives the rest in order. Theme
 * lookups use the search paths and theme name it sets, so themedIcon gives its best answers only
 * afterwards.
 */
#include "widgets/IconTheme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStyleFactory>
#include <QIcon>

// Resources of a static library must be registered by hand, outside any namespace.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace sollerin::widgets {

void setupIconTheme()
{
    QStringList paths = QIcon::themeSearchPaths();
    QString xdg = qEnvironmentVariable("XDG_DATA_DIRS");
    if (xdg.isEmpty())
        xdg = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : xdg.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString icons = QDir(dir).filePath(QStringLiteral("icons"));
        // With XDG_DATA_DIRS at "/usr/share" the candidate is "/usr/share/icons"; folders already
        // listed or not on disk are left out, so a second call adds no duplicates.
        if (!paths.contains(icons) && QDir(icons).exists())
            paths << icons;
    }
    QIcon::setThemeSearchPaths(paths);
    const QString current = QIcon::themeName();
    // "hicolor" is only the common fallback theme, so it counts as no choice; a theme the desktop
    // really names is kept.
    if (current.isEmpty() || current == QLatin1String("hicolor")) {
        for (const char* theme : {"breeze", "Adwaita"}) {
            QIcon::setThemeName(QString::fromLatin1(theme));
            // One common icon serves as the probe for an installed theme. If neither has it,
            // "Adwaita", tried last, stays set.
            if (QIcon::hasThemeIcon(QStringLiteral("document-save")))
                break;
        }
    }
}

void applyLook()
{
    initResources();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    setupIconTheme();
    QFile qss(QStringLiteral(":/sollerin/sollerin.qss"));
    if (qss.open(QIODevice::ReadOnly))
        qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
}

QIcon themedIcon(const char* name, QStyle::StandardPixmap fallback)
{
    const QString n = QString::fromLatin1(name);
    if (QIcon::hasThemeIcon(n))
        return QIcon::fromTheme(n);
    return QApplication::style()->standardIcon(fallback);
}

void setButtonIcons(std::initializer_list<ButtonIcon> icons)
{
    for (const ButtonIcon& i : icons)
        i.button->setIcon(themedIcon(i.theme, i.fallback));
}

} // namespace sollerin::widgets
