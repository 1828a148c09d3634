#pragma once
// The contact panel: one address at a time is typed, checked, saved,
// searched or deleted; the Remove and Clear Send Status boxes and the
// duplicate sweep at start live in SendStateBoxes. What the other panels
// must do about it goes out by signal.

#include "store/Lookups.h"
#include "store/MailboxQueries.h"

#include <QGroupBox>
#include <QLabel>
#include <QList>

#include <memory>

class QAction;
class QScrollArea;

namespace sollerin::widgets {
class LookupBoxes;
}

namespace Ui {
class ContactPanel;
}
namespace sollerin::context {
struct AppContext;
}

namespace sollerin::contacts {

class SendStateBoxes;

class ContactPanel : public QGroupBox {
    Q_OBJECT
public:
    ContactPanel(context::AppContext& ctx, QWidget* parent = nullptr);
    ~ContactPanel() override;

    void removeDuplicateAddresses();
    void clearEntry();
    void findExisting();

    void saveAddress();
    void searchAddress() { findExisting(); }
    void deleteTypedAddress();
    void cancelEntry();

    // The user the entries are saved for; a user other than "Admin" keeps it.
    void setUser(const QString& user);
    void lockUserBox();
    // The Delete button is for "Admin" only.
    void lockDelete();
    // An empty address box with the focus, for the next address.
    void startNewAddress();
    // A mailbox row opened for editing.
    void showRow(const store::OpenedRow& row);
    // Today's line of the counters.
    void showTodayCounter(const QString& text);
    void showLookup(store::Lookup which, const QStringList& values);

    // The password typed into the last admin-password dialog, once accepted.
    const QString& permissionSlot() const;

    // Save, Search, Delete and Cancel of the button bar, for the window's menus.
    QList<QAction*> entryActions() const { return entryActions_; }
    // Close, the window's Quit (Ctrl+Q).
    QAction* quitAction() const { return quitAction_; }
    // Sets the address in the address box aside (or restores it), as a click
    // on the Remove box does.
    void setTypedAside(bool aside);
    // The address box with its text selected, to type an address to look up.
    void focusAddress();

public Q_SLOTS:
    // The mailbox filter as the operator left it.
    void setFilter(const store::MailboxFilter& filter) { filter_ = filter; }

Q_SIGNALS:
    void lookupWanted(store::Lookup which);
    // The typed address is already stored, in that mailbox.
    void existingFound(store::Mailbox box, const QString& typed);
    void gridsReloadRequested(store::GridLoad load);
    // A save or a change of the send state: the status of the day and the counters are stale.
    void dayStatusStale();
    void countersStale();
    // The send state was cleared: the date range is loaded again.
    void sendStatusCleared();
    // Cancel empties the date range of the mailbox panel too.
    void dateRangeCleared();
    void closeRequested();

private:
    friend class SendStateBoxes;

    bool onAddressKeyPress(int keyCode);
    void onAddressLeft(Qt::FocusReason why);
    // findExisting; true when the address exists and the box was emptied.
    bool pointOutExisting();
    // Beeps, alerts and empties the box when the normalised text is no address.
    bool rejectInvalid();
    // The list is reloaded only when a category or user filter is set.
    void listReload();
    // Every text of the alert line goes through here: shown, told to a
    // screen reader, red for a warning.
    enum class AlertTone {
        Warning,
        Notice
    };
    void setAlert(const QString& text, AlertTone tone = AlertTone::Warning);
    void showError(const Error& error);
    // The person fields as typed, and shown; showing them counts as no edit.
    store::PersonFields typedPerson() const;
    void showPerson(const store::PersonFields& person);

    context::AppContext& ctx_;
    std::unique_ptr<Ui::ContactPanel> ui_;
    std::unique_ptr<SendStateBoxes> boxes_;
    std::unique_ptr<widgets::LookupBoxes> lookups_;
    QLabel* history_ = nullptr; // the send log of the row opened last
    QScrollArea* historyArea_ = nullptr; // holds history_, a few lines high
    store::MailboxFilter filter_;
    QList<QAction*> entryActions_;
    QAction* quitAction_ = nullptr;
    bool personEdited_ = false; // a person field was typed into since they were last shown
};

} // namespace sollerin::contacts
