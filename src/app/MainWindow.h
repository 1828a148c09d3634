#pragma once
// The main window "Sollerin": a shell that owns the panels. Each subsystem's
// controller works on the widgets it owns; they reach each other through the
// small named methods below.

#include "context/AppContext.h"

#include <QMainWindow>

#include <memory>

namespace Ui {
class frmBrimtack;
}

namespace sollerin::contacts {
class ContactPanel;
}
namespace sollerin::views {
class MailboxViews;
}
namespace sollerin::compose {
class ComposePanel;
}
namespace sollerin::send {
class SendController;
}

namespace sollerin::app {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(AppContext& ctx, QWidget* parent = nullptr);
    ~MainWindow() override;

    Ui::frmBrimtack& ui() { return *ui_; }
    AppContext& ctx() { return ctx_; }

    // The load sequence; loginUser is the name typed at login.
    void load(const QString& loginUser);

    // Lookup lists of the selection boxes.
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
    // Sender profile and template.
    void loadSenderProfile();
    void loadTemplateFields();
    // Contact panel.
    void clearEntry();
    void findExisting();

    // The text slot through which the admin-password dialog hands back the typed password.
    QString permissionSlot;

    contacts::ContactPanel& contacts() { return *contacts_; }
    views::MailboxViews& views() { return *views_; }
    compose::ComposePanel& compose() { return *compose_; }
    send::SendController& sender() { return *send_; }

Q_SIGNALS:
    // The window has closed the connection; the program ends.
    void unloaded();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setupLook();
    void unload();

    AppContext& ctx_;
    std::unique_ptr<Ui::frmBrimtack> ui_;
    std::unique_ptr<contacts::ContactPanel> contacts_;
    std::unique_ptr<views::MailboxViews> views_;
    std::unique_ptr<compose::ComposePanel> compose_;
    std::unique_ptr<send::SendController> send_;
    bool unloaded_ = false;
};

} // namespace sollerin::app
