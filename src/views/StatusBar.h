#pragma once
// The strip at the bottom of the window: the status text of a send and the
// two counter lines of the mailboxes.

#include "store/MailboxQueries.h"

#include <QFrame>

#include <memory>

namespace Ui {
class StatusBar;
}

namespace sollerin::views {

class StatusBar : public QFrame {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent = nullptr);
    ~StatusBar() override;

    QString statusText() const;
    void setStatusText(const QString& text);
    // The totals and the per-user line of the counters.
    void showCounters(const store::CounterLines& lines);

private:
    std::unique_ptr<Ui::StatusBar> ui_;
};

} // namespace sollerin::views
