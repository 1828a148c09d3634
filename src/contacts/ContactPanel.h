#pragma once
// The contact panel: one address at a time is typed, checked, saved,
// searched or deleted; the Remove and Clear Send Status boxes and the
// duplicate sweep at start live in SendStateBoxes.

#include <memory>

class QString;

namespace sollerin::app {
class MainWindow;
}

namespace sollerin::contacts {

class SendStateBoxes;

class ContactPanel {
public:
    explicit ContactPanel(app::MainWindow& window);
    ~ContactPanel();

    void removeDuplicateAddresses();
    void clearEntry();
    void findExisting();

    void saveAddress();
    void searchAddress() { findExisting(); }
    void deleteTypedAddress();
    void cancelEntry();

private:
    bool onAddressKeyPress(int keyCode);
    void onAddressLeft();
    // findExisting; true when the address exists and the box was emptied.
    bool pointOutExisting();
    // Beeps, alerts and empties the box when the normalised text is no address.
    bool rejectInvalid();
    // The list is reloaded only when a category or user filter is set.
    void listReload();
    void setAlert(const QString& text);

    app::MainWindow& w_;
    std::unique_ptr<SendStateBoxes> boxes_;
};

} // namespace sollerin::contacts
