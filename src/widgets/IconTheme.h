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
// Gives each button its themed icon.
void setButtonIcons(std::initializer_list<ButtonIcon> icons);

} // namespace sollerin::widgets
