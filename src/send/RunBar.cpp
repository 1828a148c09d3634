#include "send/RunBar.h"

#include "ui_RunBar.h"
#include "widgets/Accessibility.h"
#include "widgets/IconTheme.h"
#include "widgets/WidgetHooks.h"

#include <QAction>
#include <QBoxLayout>
#include <QToolButton>

#include <utility>

namespace sollerin::send {

namespace {

// The longest state the label beside the progress bar shows; the label is
// as wide as that, so the Send frame never changes width with its text.
const QString kWidestRunText = QStringLiteral("Message was delivered successfully");
// The run's figures: their labels are as wide as these, so the bar does not
// move while a run counts; their names while they show nothing.
const QString kWidestRunCount = QStringLiteral("8888 of 8888");
const QString kWidestRunPace = QStringLiteral("888 a minute");
const QString kWidestRunLeft = QStringLiteral("88:88 left");
const QString kRunCountName = QStringLiteral("Messages of the run");
const QString kRunPaceName = QStringLiteral("Messages a minute");
const QString kRunLeftName = QStringLiteral("Time left");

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
        {ui_->cmdBounces, "mail-mark-junk", QStyle::SP_MessageBoxWarning},
    });
    // The bounce mailbox has its menu in the window's menu bar.
    ui_->cmdBounces->hide();
    ui_->Label16->setStyleSheet(QStringLiteral("font-weight: 600;"));
    ui_->Label16->ensurePolished(); // measured in the font of its style
    ui_->Label16->setFixedWidth(ui_->Label16->fontMetrics().horizontalAdvance(kWidestRunText) + 8);
    for (const auto& [label, widest] :
         {std::pair{ui_->lblRunCount, kWidestRunCount}, std::pair{ui_->lblRunPace, kWidestRunPace},
          std::pair{ui_->lblRunLeft, kWidestRunLeft}}) {
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(widest) + 8);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    // The run's figures stand under its status text, so the Send frame is no
    // wider for them and the top of the window fits a laptop's screen.
    QBoxLayout* row = ui_->layoutRun;
    for (QWidget* moved : {static_cast<QWidget*>(ui_->Label16), static_cast<QWidget*>(ui_->lblRunCount),
                           static_cast<QWidget*>(ui_->lblRunPace), static_cast<QWidget*>(ui_->lblRunLeft)})
        row->removeWidget(moved);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(6);
    figures->addStretch(1);
    figures->addWidget(ui_->lblRunCount);
    figures->addWidget(ui_->lblRunPace);
    figures->addWidget(ui_->lblRunLeft);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    column->addWidget(ui_->Label16);
    column->addLayout(figures);
    row->addLayout(column);
    // A hidden progress bar keeps its place: the bar does not jump.
    QSizePolicy keep = ui_->ProgressBar1->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    ui_->ProgressBar1->setSizePolicy(keep);
    // A button of the old bar that never did anything (Stop ends a run): kept, out of sight.
    ui_->BtnCancel->hide();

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

    auto* stop = new QAction(QStringLiteral("S&top the Run"), this);
    stop->setObjectName(QStringLiteral("actchkStop"));
    stop->setCheckable(true);
    connect(stop, &QAction::toggled, ui_->chkStop, &QCheckBox::setChecked);
    connect(ui_->chkStop, &QCheckBox::toggled, stop, &QAction::setChecked);
    sendActions_ = {widgets::buttonAction(ui_->cmdSend, QStringLiteral("&Send to the Address in To")),
                    widgets::buttonAction(ui_->CommandButton1, QStringLiteral("Send to &Every Pending Address")), stop};
    fileActions_ = {widgets::buttonAction(ui_->cmdUpload, QStringLiteral("&Import Addresses...")),
                    widgets::buttonAction(ui_->cmdTXT, QStringLiteral("Export the Inbox to a &Text File...")),
                    widgets::buttonAction(ui_->cmdXLS, QStringLiteral("Export the Inbox to a S&preadsheet...")),
                    failures};
    saveAction_ = widgets::buttonAction(ui_->cmdUpdate, QStringLiteral("&Save the User and Template..."));
}

RunBar::~RunBar() = default;

void RunBar::showDayFigures(const QString& limit, const QString& sent, const QString& pending)
{
    widgets::showValue(ui_->tLimit, limit);
    widgets::showValue(ui_->tSent, sent);
    widgets::showValue(ui_->tPending, pending);
}

void RunBar::setRunText(const QString& text)
{
    // A text wider than the label is cut with "…"; the whole text is its tooltip and description.
    QLabel* label = ui_->Label16;
    const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, label->maximumWidth());
    if (label->text() != shown)
        label->setText(shown);
    label->setToolTip(shown == text ? QString() : text);
    widgets::showValue(label, shown, text);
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

void RunBar::showRunFigures(const QString& count, const QString& pace, const QString& left)
{
    widgets::showAlert(ui_->lblRunCount, count, kRunCountName);
    widgets::showAlert(ui_->lblRunPace, pace, kRunPaceName);
    widgets::showAlert(ui_->lblRunLeft, left, kRunLeftName);
    widgets::describe(ui_->ProgressBar1, count);
}

void RunBar::lockSave()
{
    ui_->cmdUpdate->setEnabled(false);
}

void RunBar::addDatabaseAction(QAction* action, const char* themeIcon, QStyle::StandardPixmap fallback)
{
    action->setIcon(widgets::themedIcon(themeIcon, fallback));
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("cmd") + action->objectName().mid(3));
    button->setDefaultAction(action);
    button->setToolButtonStyle(ui_->cmdXLS->toolButtonStyle());
    button->setIconSize(ui_->cmdXLS->iconSize());
    button->setAutoRaise(ui_->cmdXLS->autoRaise());
    ui_->layoutActions->insertWidget(ui_->layoutActions->indexOf(ui_->cmdXLS) + 1, button);
}

} // namespace sollerin::send
