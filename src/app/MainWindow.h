#pragma once
// The main window "Sollerin": a shell that creates the panels, places them in
// its frame and connects their signals. It is the one place that knows them all.

#include "context/AppContext.h"
#include "db/BackupRestore.h"

#include <QMainWindow>

#include <memory>
#include <vector>

namespace sollerin::core {
class WorkerThread;
}

namespace Ui {
class frmBrimtack;
}

namespace sollerin::contacts {
class ContactPanel;
}
namespace sollerin::views {
class MailboxPanel;
class StatusBar;
} // namespace sollerin::views
namespace sollerin::compose {
class ComposePanel;
class SmtpPanel;
} // namespace sollerin::compose
namespace sollerin::send {
class RunBar;
class SendController;
} // namespace sollerin::send
namespace sollerin::store {
enum class Lookup;
}
namespace sollerin::bounces {
class BounceMenu;
}

namespace sollerin::app {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(context::AppContext& ctx, QWidget* parent = nullptr);
    ~MainWindow() override;

    context::AppContext& ctx() { return ctx_; }

    // The load sequence; loginUser is the name typed at login.
    void load(const QString& loginUser);

    // Lookup lists of the selection boxes, in every panel that shows them.
    void loadCategories();
    void loadUsers();
    void loadCountries();
    void loadCities();
    void loadTemplates();

    // Mailbox grids and counters.
    void reloadGrids();
    void showCounters();
    void loadDateRange();
    void refreshLists();
    // Status of the day.
    void showDayStatus();
    // Sender profile of the user in the mailbox filter; To follows the inbox's current row.
    void loadSenderProfile();
    void loadTemplateFields();
    // Contact panel.
    void clearEntry();
    void findExisting();

    contacts::ContactPanel& contacts() { return *contacts_; }
    views::MailboxPanel& mailbox() { return *mailbox_; }
    compose::ComposePanel& compose() { return *compose_; }
    compose::SmtpPanel& smtp() { return *smtp_; }
    send::RunBar& runBar() { return *runBar_; }
    send::SendController& sender() { return *send_; }
    bounces::BounceMenu& bounces() { return *bounces_; }

Q_SIGNALS:
    // The window has closed the connection; the program ends.
    void unloaded();
    // The operator chose to go back to the copy `copy`; the window closes
    // next, and the copy is put in place once every connection is closed.
    void restoreRequested(const QString& copy);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class SendLink;

    void placePanels();
    void connectPanels();
    // The menu bar: every action of the bars and the panels, with their keys.
    void buildMenus(QAction* restore);
    // Help > Contents: the manual in a window of its own.
    void showHelp();
    void showAbout();
    void setupLook();
    // The window's size and its dividers as the operator left them at the last close.
    void restoreLayout();
    void saveLayout();
    // The template, From name and Lists filters of the last time, when the
    // same user logs in again; the login user is kept for the login window.
    void restoreLeftOff(const QString& loginUser);
    // Closing would lose a message that differs from its template: Save
    // (the save starts, the window stays), Discard or Cancel. True when the
    // window may close.
    bool mayLoseEditorChanges();
    void showLookup(store::Lookup which);
    void unload();
    // "Restore a backup…": the copies are read off the window's thread, then listed.
    void offerRestore();
    void showBackups(std::vector<db::BackupCopy> copies);

    context::AppContext& ctx_;
    std::unique_ptr<Ui::frmBrimtack> ui_;
    // The panels belong to the window's widget tree.
    send::RunBar* runBar_ = nullptr;
    contacts::ContactPanel* contacts_ = nullptr;
    compose::SmtpPanel* smtp_ = nullptr;
    compose::ComposePanel* compose_ = nullptr;
    views::MailboxPanel* mailbox_ = nullptr;
    views::StatusBar* statusBar_ = nullptr;
    bounces::BounceMenu* bounces_ = nullptr;
    std::unique_ptr<SendLink> sendLink_;
    std::unique_ptr<send::SendController> send_;
    std::unique_ptr<core::WorkerThread> backupLister_;
    bool unloaded_ = false;
    bool closeAsked_ = false; // a first close waits for the send in flight
    bool dividerPlaced_ = false; // the message/lists divider is where it was left, or placed at first show
    QString loginUser_; // who logged in; the state kept at close is theirs
    bool unsavedAnswered_ = false; // the operator let the editor's changes go
};

} // namespace sollerin::app
