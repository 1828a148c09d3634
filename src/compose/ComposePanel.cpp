#include "compose/ComposePanel.h"

#include "app/MainWindow.h"

namespace sollerin::compose {

ComposePanel::ComposePanel(app::MainWindow& window) : w_(window) {}

void ComposePanel::fillCharsets() {}
void ComposePanel::fillFontsAndSizes() {}
void ComposePanel::prepareEditor() {}
void ComposePanel::clearAttachments() {}
void ComposePanel::dispmailsend() {}
void ComposePanel::disptemplate() {}

} // namespace sollerin::compose
