#include "import/UploadWindow.h"

#include "app/MainWindow.h"

namespace sollerin::import {

void openUploadWindow(app::MainWindow&) {}

} // namespace sollerin::import
