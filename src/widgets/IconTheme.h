#pragma once

namespace sollerin::widgets {

// Makes the desktop's icon themes findable (some platform plugins list none)
// and picks an installed theme when the desktop names none.
void setupIconTheme();

// Applies the program's style sheet and icon theme to the running application.
void applyLook();

} // namespace sollerin::widgets
