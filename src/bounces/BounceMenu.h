#pragma once
// The bounce mailbox in the window: a "Mailbox" menu to read it now and to set
// it up, and the reading every N minutes while the window is open. The
// reading runs on its own thread (BounceReader); the window hears the summary.

#include "bounces/BounceRead.h"

#include <QDialog>
#include <QObject>
#include <QTimer>

#include <memory>

class QAction;
class QMainWindow;

class QMenu;

namespace sollerin::context {
struct AppContext;
}

namespace sollerin::bounces {

class BounceMailboxDialog;

class BounceMenu : public QObject {
    Q_OBJECT
public:
    BounceMenu(context::AppContext& ctx, QMainWindow& window);
    ~BounceMenu() override;
    // "Read bounces now" and "Bounce mailbox settings...", for the window to place.
    QMenu* menu() const { return menu_; }

    // After login: whose mailboxes this window reads (Admin: every one).
    void setUser(const QString& loginUser);
    // Reads now and shows the summary in a box.
    void readNow();
    // Before the window goes: ends a reading in hand and waits for it.
    void stopReading();
    // Opens the settings of the user's mailbox (Admin: any user's).
    BounceMailboxDialog* editMailbox();

    QAction* readAction() const { return read_; }
    QAction* settingsAction() const { return settings_; }
    BounceReader& reader() { return reader_; }

Q_SIGNALS:
    void statusText(const QString& text);
    // Addresses changed: the grids and counters are stale.
    void addressesChanged();

private:
    QMenu* menu_ = nullptr;
    // The mailboxes this window reads; only those read on a timer when `timed`.
    std::vector<BounceReadPlan> plans(bool timed, QString* error);
    void start(bool timed);
    void finished(const BounceSummary& summary);
    void schedule();

    context::AppContext& ctx_;
    QMainWindow& window_;
    BounceReader reader_;
    QAction* read_ = nullptr;
    QAction* settings_ = nullptr;
    QTimer timer_;
    QString user_;
    bool showSummary_ = false; // the reading in hand was asked for: its summary gets a box
};

// Edits one user's bounce mailbox; saves on Save.
class BounceMailboxDialog : public QDialog {
    Q_OBJECT
public:
    BounceMailboxDialog(context::AppContext& ctx, const QString& loginUser, QWidget* parent);
    ~BounceMailboxDialog() override;
    void showUser(const QString& user);
    // Saves what the form shows; false (with a box) when it cannot.
    bool save();

Q_SIGNALS:
    void saved();

private:
    context::AppContext& ctx_;
    struct Form;
    std::unique_ptr<Form> form_;
};

} // namespace sollerin::bounces
