#include "views/StatusBar.h"

#include "ui_StatusBar.h"
#include "widgets/Accessibility.h"

namespace sollerin::views {

StatusBar::StatusBar(QWidget* parent) : QFrame(parent), ui_(std::make_unique<Ui::StatusBar>())
{
    ui_->setupUi(this);
    ui_->layoutBottom->setSpacing(24);
}

// Defined here because Ui::StatusBar is complete only in this source, and unique_ptr needs that to
// delete it.
StatusBar::~StatusBar() = default;

QString StatusBar::statusText() const
{
    return ui_->textStatus->text();
}

void StatusBar::setStatusText(const QString& text)
{
    widgets::showValue(ui_->textStatus, text);
}

void StatusBar::showCounters(const store::CounterLines& lines)
{
    widgets::showValue(ui_->uSerLog, lines.totals);
    widgets::showValue(ui_->uSerLogU, lines.perUser);
}

} // namespace sollerin::views
