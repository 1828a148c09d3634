/*
 * Sets the application's style, icon theme and style sheet, and keeps placeholders, alerts and
 * icons legible on light and dark palettes. applyLook drives the setup and needs a QApplication to
 * exist; button icons and alert labels are then coloured from the palette it leaves behind. The
 * legibility code rests on contrastRatio: placeholders and icons move in tenths towards a text
 * colour until they pass, while alerts choose from a fixed row of reds. Colours are worked out at
 * the time of the call, so a later palette change needs the calls made again.
 */
#include "widgets/IconTheme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStyleFactory>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <vector>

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
    // Directories are appended after the paths Qt already lists, so those keep precedence, and
    // duplicates or missing folders are left out.
    for (const QString& dir : xdg.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString icons = QDir(dir).filePath(QStringLiteral("icons"));
        if (!paths.contains(icons) && QDir(icons).exists())
            paths << icons;
    }
    // The paths must be in place before the lookups below, since hasThemeIcon can only find themes
    // in folders Qt knows of.
    QIcon::setThemeSearchPaths(paths);
    const QString current = QIcon::themeName();
    const bool dark = isDark(QApplication::palette());
    // Monochrome icons drawn for a light window vanish on a dark one: under a
    // dark palette a theme's dark variant is taken where it is installed.
    const auto themeFound = [&paths](const QString& name) {
        return std::any_of(paths.cbegin(), paths.cend(), [&name](const QString& dir) {
            return QFile::exists(QDir(dir).filePath(name + QStringLiteral("/index.theme")));
        });
    };
    if (dark && !current.isEmpty() && !current.endsWith(QLatin1String("-dark")) &&
        themeFound(current + QStringLiteral("-dark"))) {
        QIcon::setThemeName(current + QStringLiteral("-dark"));
        return;
    }
    // "hicolor" is the bare fallback theme of the icon theme standard, so it counts as no choice;
    // any other theme named by the desktop is left alone.
    if (current.isEmpty() || current == QLatin1String("hicolor")) {
        const std::initializer_list<const char*> light = {"breeze", "Adwaita"};
        const std::initializer_list<const char*> darkFirst = {"breeze-dark", "breeze", "Adwaita"};
        // Having a "document-save" icon is the test that a theme is really installed. If no
        // candidate passes, the last one tried, Adwaita, stays set and themedIcon falls back to
        // the style's pixmaps.
        for (const char* theme : dark ? darkFirst : light) {
            QIcon::setThemeName(QString::fromLatin1(theme));
            if (QIcon::hasThemeIcon(QStringLiteral("document-save")))
                break;
        }
    }
}

bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}

// Relative luminance from 0 (black) to 1 (white): each channel is made linear before weighting,
// and the weights add up to 1. Alpha is ignored, so translucent colours must be blended with their
// background first.
static double luminance(const QColor& c)
{
    const auto channel = [](float v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    // Taking the larger luminance on top makes the order of the arguments irrelevant. The 0.05
    // keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21.
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor alertColor(const QPalette& palette)
{
    // Reds from deep to pale: the most vivid one that reads (4.5:1) on both
    // backgrounds an alert sits on, the window and a card's base.
    static const QColor reds[] = {QColor(0x8c, 0x1d, 0x18), QColor(0xb3, 0x26, 0x1e), QColor(0xd3, 0x2f, 0x2f),
                                  QColor(0xef, 0x53, 0x50), QColor(0xff, 0x8a, 0x80), QColor(0xff, 0xb4, 0xab)};
    const QColor window = palette.color(QPalette::Window);
    const QColor base = palette.color(QPalette::Base);
    const auto worst = [&](const QColor& red) {
        return std::min(contrastRatio(red, window), contrastRatio(red, base));
    };
    // A light palette tries the reds from pale to deep, a dark one from deep to pale, so the first
    // to pass is the one nearest the background that still reads. With window and base both white,
    // #d32f2f passes at about 5:1 after three paler ones miss; with both black, #ef5350 passes at
    // about 6:1.
    const bool dark = isDark(palette);
    const int count = int(std::size(reds));
    for (int i = 0; i < count; ++i) {
        const QColor& red = reds[dark ? i : count - 1 - i];
        if (worst(red) >= 4.5)
            return red;
    }
    // Reached when no red passes on both backgrounds, for instance when one is dark and the other
    // light; the red with the best weaker contrast is taken.
    return *std::max_element(std::begin(reds), std::end(reds),
                             [&](const QColor& a, const QColor& b) { return worst(a) < worst(b); });
}

namespace {

// Mixes channel by channel: amount 1 gives `over`, 0 gives `under`. The alpha of both inputs is
// ignored and the result is opaque.
QColor blended(const QColor& over, const QColor& under, double amount)
{
    const auto mix = [amount](float a, float b) { return float(a * amount + b * (1.0 - amount)); };
    return QColor::fromRgbF(mix(over.redF(), under.redF()), mix(over.greenF(), under.greenF()),
                            mix(over.blueF(), under.blueF()));
}

// The first of the steps from `start` to `target` (at `start` itself
// first) that `reads` accepts; `target` when none does.
template <class Reads> QColor firstReadable(const QColor& start, const QColor& target, Reads reads)
{
    // Eleven tries, 0 to 10 inclusive, so the last one is `target` itself.
    for (int step = 0; step <= 10; ++step) {
        const QColor c = blended(target, start, step / 10.0);
        if (reads(c))
            return c;
    }
    return target;
}

QImage towards(const QImage& picture, const QColor& ink, double amount)
{
    QImage moved = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < moved.height(); ++y)
        for (int x = 0; x < moved.width(); ++x) {
            const QColor c = moved.pixelColor(x, y);
            QColor m = blended(ink, c, amount);
            // blended returns an opaque colour, so the pixel's own alpha is put back; otherwise
            // the transparent surroundings of an icon would turn into a filled square.
            m.setAlpha(c.alpha());
            moved.setPixelColor(x, y, m);
        }
    return moved;
}

} // namespace

QColor readablePlaceholder(const QPalette& palette)
{
    const QColor base = palette.color(QPalette::Base);
    const QColor alternate = palette.color(QPalette::AlternateBase);
    const QColor text = palette.color(QPalette::Text);
    const QColor shown = palette.color(QPalette::PlaceholderText);
    // Contrast can only be judged on an opaque colour. Half-transparent black on white starts as
    // mid grey at about 4:1, which fails; one step towards black text brings it to about 4.8:1,
    // which passes on white.
    const QColor start = blended(shown, base, shown.alphaF()); // as it is drawn on the field
    return firstReadable(start, text, [&](const QColor& c) {
        return std::min(contrastRatio(c, base), contrastRatio(c, alternate)) >= kReadableContrast;
    });
}

double iconContrast(const QImage& picture, const QColor& background)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    std::vector<double> ratios;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Pixels less than half covered, such as soft edges, are left out, as their faint
            // blend would pull the result down.
            if (c.alphaF() >= 0.5f)
                ratios.push_back(contrastRatio(blended(c, background, c.alphaF()), background));
        }
    // A picture with no sufficiently covered pixel counts as having no contrast at all.
    if (ratios.empty())
        return 1.0;
    // With 200 ratios this is index 180, and nth_element puts there the weakest of the strongest
    // 20 without sorting the rest. The index stays below the size for any non-empty list.
    const auto strongestTenth = ratios.begin() + std::ptrdiff_t(ratios.size() * 9 / 10);
    std::nth_element(ratios.begin(), strongestTenth, ratios.end());
    return *strongestTenth;
}

QIcon readableIcon(const QIcon& icon, const QSize& size, const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Window);
    const QColor base = palette.color(QPalette::Base);
    const QColor ink = palette.color(QPalette::WindowText);
    const auto reads = [&](const QImage& picture) {
        return std::min(iconContrast(picture, window), iconContrast(picture, base)) >= kReadableContrast;
    };
    QIcon readable;
    bool changed = false;
    // Rendered for normal and double-density screens, each judged separately.
    for (const qreal ratio : {1.0, 2.0}) {
        const QImage picture = icon.pixmap(size, ratio).toImage();
        QImage shown = picture;
        // Each step starts again from the untouched picture, so the amounts do not compound; step
        // 10 paints it wholly in the ink colour.
        for (int step = 1; step <= 10 && !reads(shown); ++step)
            shown = towards(picture, ink, step / 10.0);
        changed = changed || shown != picture;
        QPixmap pixmap = QPixmap::fromImage(shown);
        pixmap.setDevicePixelRatio(ratio);
        readable.addPixmap(pixmap);
    }
    // An icon that already reads is handed back as it was, keeping whatever other sizes and states
    // it has.
    return changed ? readable : icon;
}

QRect screenFit(const QRect& available, const QSize& least)
{
    // The order matters: the least size can enlarge the nine tenths, but the screen has the last
    // word. On 1920x1080 with a least size of 1800x600 the result is 1800x972.
    const QSize size = (available.size() * 9 / 10).expandedTo(least).boundedTo(available.size());
    QRect fit(QPoint(0, 0), size);
    fit.moveCenter(available.center());
    return fit;
}

void setAlertTone(QLabel* label, bool warning)
{
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    // The red is fixed at this call, while palette(text) is resolved by the style sheet. Setting
    // the sheet replaces any the label had.
    const QString color = warning ? alertColor(QApplication::palette()).name() : QStringLiteral("palette(text)");
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color));
}

void applyLook()
{
    initResources();
    // The style comes first because it can change the application palette, which the icon theme
    // choice and the placeholder colour are both read from.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    setupIconTheme();
    // Placeholders and the grids' serial numbers in a colour that reads.
    QPalette palette = QApplication::palette();
    const QColor placeholder = readablePlaceholder(palette);
    // The disabled group keeps its own placeholder colour.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::PlaceholderText, placeholder);
    QApplication::setPalette(palette);
    QFile qss(QStringLiteral(":/sollerin/sollerin.qss"));
    // Without a readable sheet the application simply goes on with the plain Fusion look.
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
    const QPalette palette = QApplication::palette();
    // The icon is rendered at the button's current iconSize, so that size has to be set
    // beforehand.
    for (const ButtonIcon& i : icons)
        i.button->setIcon(readableIcon(themedIcon(i.theme, i.fallback), i.button->iconSize(), palette));
}

} // namespace sollerin::widgets
