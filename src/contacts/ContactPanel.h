#pragma once
// The contact panel: one address at a time, set aside or restored, send
// states cleared, and the duplicate sweep at start.

namespace sollerin::app {
class MainWindow;
}

namespace sollerin::contacts {

class ContactPanel {
public:
    explicit ContactPanel(app::MainWindow& window);

    void deldupemails();
    void mkBlank();
    void findExisting();

private:
    app::MainWindow& w_;
};

} // namespace sollerin::contacts
