#pragma once
// The boxes that change the send state of addresses already in the list:
// Remove (set aside / restore the typed address), Clear Send Status (behind
// the admin password) and the duplicate sweep run when the window opens.

#include "contacts/ContactStore.h"

#include <QString>

namespace sollerin::app {
class MainWindow;
}

namespace sollerin::contacts {

class SendStateBoxes {
public:
    explicit SendStateBoxes(app::MainWindow& window);

    void removeDuplicateAddresses();
    void onRemoveReleased();
    void onClearStatusReleased();

    struct Scope {
        ClearScope scope;
        QString value;
        QString question;
    };
    // The first field of the entry panel that applies decides what is cleared.
    static Scope clearScope(const QString& email, const QString& category, const QString& user, const QString& city,
                            const QString& country);

private:
    // Shows frmPermission2; the accepted password ends up in the window's slot.
    void askAdminPassword();
    void refreshAfterChange(const QString& wait);

    app::MainWindow& w_;
};

} // namespace sollerin::contacts
