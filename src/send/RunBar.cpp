#include "send/RunBar.h"

#include "ui_RunBar.h"
#include "widgets/IconTheme.h"

#include <QAction>

namespace sollerin::send {

namespace {

void setTextIfChanged(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

} // namespace

RunBar::RunBar(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::RunBar>())
{
    ui_->setupUi(this);
    widgets::setButtonIcons({
        {ui_->cmdSend, "mail-send", QStyle::SP_ArrowForward},
        {ui_->CommandButton1, "mail-forward", QStyle::SP_MediaSeekForward},
        {ui_->cmdUpload, "document-import", QStyle::SP_DialogOpenButton},
        {ui_->cmdTXT, "text-x-generic", QStyle::SP_FileIcon},
        {ui_->cmdXLS, "x-office-spreadsheet", QStyle::SP_FileDialogDetailedView},
        {ui_->cmdUpdate, "document-save", QStyle::SP_DialogSaveButton},
        {ui_->BtnCancel, "dialog-cancel", QStyle::SP_DialogCancelButton},
    });
    ui_->Label16->setStyleSheet(QStringLiteral("font-weight: 600;"));
    // Kept for its place in the bar; it does nothing.
    ui_->BtnCancel->setToolTip(QString());

    connect(ui_->cmdSend, &QAbstractButton::clicked, this, &RunBar::sendRequested);
    connect(ui_->CommandButton1, &QAbstractButton::clicked, this, &RunBar::bulkRunRequested);
    connect(ui_->cmdUpload, &QAbstractButton::clicked, this, &RunBar::uploadRequested);
    connect(ui_->cmdTXT, &QAbstractButton::clicked, this, &RunBar::textExportRequested);
    connect(ui_->cmdXLS, &QAbstractButton::clicked, this, &RunBar::workbookExportRequested);
    connect(ui_->cmdUpdate, &QAbstractButton::clicked, this, &RunBar::saveRequested);
    connect(ui_->chkStop, &QCheckBox::toggled, this, &RunBar::stopToggled);
    // The send log's failures are exported from the export buttons' menu.
    auto* failures = new QAction(QStringLiteral("Export the failures of a run..."), this);
    failures->setObjectName(QStringLiteral("actFailures"));
    connect(failures, &QAction::triggered, this, &RunBar::failuresExportRequested);
    for (QWidget* button : std::initializer_list<QWidget*>{ui_->cmdXLS, ui_->cmdTXT}) {
        button->addAction(failures);
        button->setContextMenuPolicy(Qt::ActionsContextMenu);
    }
}

RunBar::~RunBar() = default;

void RunBar::showDayFigures(const QString& limit, const QString& sent, const QString& pending)
{
    setTextIfChanged(ui_->tLimit, limit);
    setTextIfChanged(ui_->tSent, sent);
    setTextIfChanged(ui_->tPending, pending);
}

void RunBar::setRunText(const QString& text)
{
    setTextIfChanged(ui_->Label16, text);
}

bool RunBar::stopTicked() const
{
    return ui_->chkStop->isChecked();
}

void RunBar::setStopTicked(bool on)
{
    ui_->chkStop->setChecked(on);
}

int RunBar::progress() const
{
    return ui_->ProgressBar1->value();
}

int RunBar::progressMaximum() const
{
    return ui_->ProgressBar1->maximum();
}

void RunBar::setProgress(int value)
{
    ui_->ProgressBar1->setValue(value);
}

void RunBar::setProgressRange(int minimum, int maximum)
{
    ui_->ProgressBar1->setRange(minimum, maximum);
}

void RunBar::setProgressMaximum(int maximum)
{
    ui_->ProgressBar1->setMaximum(maximum);
}

void RunBar::setProgressVisible(bool visible)
{
    ui_->ProgressBar1->setVisible(visible);
}

void RunBar::setProgressText(const QString& text)
{
    const QString format = text.isEmpty() ? QStringLiteral("%p%") : text;
    if (ui_->ProgressBar1->format() != format)
        ui_->ProgressBar1->setFormat(format);
    ui_->ProgressBar1->setTextVisible(!text.isEmpty());
}

void RunBar::lockSave()
{
    ui_->cmdUpdate->setEnabled(false);
}

} // namespace sollerin::send
