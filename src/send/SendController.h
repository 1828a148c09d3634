#pragma once
// Single sends, the bulk run and the status of the day.

namespace sollerin::app {
class MainWindow;
}

namespace sollerin::send {

class SendController {
public:
    explicit SendController(app::MainWindow& window);

    void createSmtp();
    void mStatusoftheDay();
    // The window is closing: end any run at once.
    void stopEverything();

private:
    app::MainWindow& w_;
};

} // namespace sollerin::send
