#pragma once

#include <QIcon>
#include <QStyle>

#include <initializer_list>

class QAbstractButton;

namespace sollerin::widgets {

// Makes the desktop's icon themes findable (some platform plugins list none)
// and picks an installed theme when the desktop names none.
void setupIconTheme();

// Applies the program's style sheet and icon theme to the running application.
void applyLook();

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
