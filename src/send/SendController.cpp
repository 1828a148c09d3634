#include "send/SendController.h"

#include "app/MainWindow.h"

namespace sollerin::send {

SendController::SendController(app::MainWindow& window) : w_(window) {}

void SendController::createSmtp() {}
void SendController::mStatusoftheDay() {}
void SendController::stopEverything() {}

} // namespace sollerin::send
