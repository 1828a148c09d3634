#pragma once
// The boxes that change the send state of addresses already in the list:
// Remove (set aside / restore the typed address), Clear Send Status (behind
// the admin password) and the duplicate sweep run when the window opens.

#include "store/Contacts.h"

#include <QString>

namespace sollerin::contacts {

class ContactPanel;

class SendStateBoxes {
public:
    explicit SendStateBoxes(ContactPanel& panel);

    void removeDuplicateAddresses();
    void onRemoveReleased();
    void onClearStatusReleased();

    struct Scope {
        store::ClearScope scope;
        QString value;
        QString question;
    };
    // The first field of the entry panel that applies decides what is cleared.
    static Scope clearScope(const QString& email, const QString& category, const QString& user, const QString& city,
                            const QString& country);

    // The password typed into the last admin-password dialog, once accepted.
    const QString& permissionSlot() const { return permissionSlot_; }

private:
    // Shows frmPermission2; the accepted password ends up in permissionSlot_.
    void askAdminPassword();
    void refreshAfterChange(const QString& wait);
    // Keeps a copy of the database before a clearing; when none can be kept,
    // the operator decides whether to clear without one. True: go on.
    bool copyKeptOrWaived();

    ContactPanel& panel_;
    QString permissionSlot_;
};

} // namespace sollerin::contacts
