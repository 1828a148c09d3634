#pragma once

#include <QColor>
#include <QIcon>
#include <QRect>
#include <QStyle>

#include <initializer_list>

class QAbstractButton;
class QLabel;
class QPalette;

namespace sollerin::widgets {

// Makes the desktop's icon themes findable (some platform plugins list none)
// and picks an installed theme when the desktop names none.
void setupIconTheme();

// Applies the program's style sheet and icon theme to the running application.
void applyLook();

// Whether the palette shows light text on a dark window.
bool isDark(const QPalette& palette);

// How far apart two colours stand for the eye: from 1 (the same) to 21
// (black on white), by relative luminance.
double contrastRatio(const QColor& a, const QColor& b);

// A red for warnings that reads well on the palette's window and card colours.
QColor alertColor(const QPalette& palette);

// The contrast the least text should have with what is behind it (WCAG AA).
inline constexpr double kReadableContrast = 4.5;

// The palette's placeholder colour (also that of the grids' serial numbers),
// moved towards its text colour until it reads on the fields' base and
// alternate base: still dimmer than typed text, never faint.
QColor readablePlaceholder(const QPalette& palette);

// How well a picture stands out from the colour behind it: the contrast of
// its strongest tenth of covered pixels (its outline and marks), each
// blended with the background as it is drawn.
double iconContrast(const QImage& picture, const QColor& background);

// The icon at `size`, its colours moved towards the palette's text colour
// where they stand too little from the window or the card (base) colour.
QIcon readableIcon(const QIcon& icon, const QSize& size, const QPalette& palette);

// The alert line's look: bold, red for a warning, the usual text colour for
// progress and success.
void setAlertTone(QLabel* label, bool warning);

// Where a window opens when it has no place kept from the last time: most of
// the screen's free area, centred, and never smaller than its least size
// unless the screen is.
QRect screenFit(const QRect& available, const QSize& least);

// The desktop theme's icon of that name; the style's standard pixmap when the theme has none.
QIcon themedIcon(const char* name, QStyle::StandardPixmap fallback);

struct ButtonIcon {
    QAbstractButton* button;
    const char* theme;
    QStyle::StandardPixmap fallback;
};
// Gives each button its themed icon, made readable on the application's palette.
void setButtonIcons(std::initializer_list<ButtonIcon> icons);

} // namespace sollerin::widgets
