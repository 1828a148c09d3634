#pragma once
// The import window "Upload Data", opened modally from the main window.

namespace sollerin::app {
class MainWindow;
}

namespace sollerin::import {

void openUploadWindow(app::MainWindow& window);

} // namespace sollerin::import
