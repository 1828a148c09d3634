#include "views/StatusBar.h"

#include "ui_StatusBar.h"

namespace sollerin::views {

StatusBar::StatusBar(QWidget* parent) : QFrame(parent), ui_(std::make_unique<Ui::StatusBar>())
{
    ui_->setupUi(this);
    ui_->layoutBottom->setSpacing(24);
}

StatusBar::~StatusBar() = default;

QString StatusBar::statusText() const
{
    return ui_->textStatus->text();
}

void StatusBar::setStatusText(const QString& text)
{
    ui_->textStatus->setText(text);
}

void StatusBar::showCounters(const CounterLines& lines)
{
    ui_->uSerLog->setText(lines.totals);
    ui_->uSerLogU->setText(lines.perUser);
}

} // namespace sollerin::views
