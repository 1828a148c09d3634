#include "import/UploadWindow.h"

#include "context/WindowState.h"

#include "widgets/Accessibility.h"
#include "widgets/WidgetHooks.h"
#include "store/Lookups.h"
#include "ui_frmUpload.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>

namespace sollerin::import {

using widgets::Dialogs;

namespace {

const QString kHelpTitle = QStringLiteral("Help");
const QString kErrorTitle = QStringLiteral("Error Message");

void fillBox(QComboBox* box, store::Db& db, store::Lookup which)
{
    box->clear();
    box->addItems(store::loadLookup(db, which).valueOr({}));
    box->setCurrentText(QString());
}

// Enter moves the focus on along the stamp boxes; `always` moves it even when
// the box is empty. Other keys are left to the box.
void enterChain(QComboBox* from, QWidget* to, bool always)
{
    widgets::onKeyPress(from, [from, to, always](QKeyEvent* e) {
        if (widgets::keyCode(e) != widgets::kEnterKey)
            return false;
        if (always || !from->currentText().isEmpty())
            to->setFocus(Qt::TabFocusReason);
        return true;
    });
}

// The first local file of a drag that the window reads; empty when none.
QString readableDroppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && fileKindOf(url.toLocalFile()) != FileKind::None)
            return url.toLocalFile();
    return {};
}

} // namespace

const QString UploadWindow::kFileFilter = QStringLiteral(
    "All readable files (*.txt *.csv *.xlsx *.xls);;Text (*.txt);;Excel 97-2000 (*.xls);;CSV File (*.csv);;Excel "
    "Workbook (*.xlsx)");

UploadWindow::UploadWindow(app::AppContext& ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx), ui_(std::make_unique<Ui::frmUpload>()),
      run_(std::make_unique<ImportRun>(ctx.db, ctx.settings.domains))
{
    ui_->setupUi(this);
    widgets::nameBuddiesByLabels(this);
    setWindowModality(Qt::ApplicationModal);
    setAcceptDrops(true); // an address file dropped on the window is read as Import reads it
    QSizePolicy keep = ui_->ProgressBar1->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    ui_->ProgressBar1->setSizePolicy(keep);
    ui_->ProgressBar1->hide();

    enterChain(ui_->cmbUser, ui_->cmbCountry, false);
    enterChain(ui_->cmbCountry, ui_->cmbCity, false);
    enterChain(ui_->cmbCity, ui_->cmbCategory, true);
    enterChain(ui_->cmbCategory, ui_->cmdImport, false);
    connect(ui_->cmdImport, &QPushButton::clicked, this, &UploadWindow::importRows);
    connect(ui_->cmdUpdate, &QPushButton::clicked, this, &UploadWindow::saveImportedRows);
    connect(ui_->cmdClose, &QPushButton::clicked, this, &UploadWindow::closeWindow);
    connect(run_.get(), &ImportRun::rowsRead, this,
            [this](const std::vector<QString>& addresses) { appendAddresses(addresses, stamp_); });
    connect(run_.get(), &ImportRun::columnsFound, this, &UploadWindow::showColumns);
    connect(ui_->cmbColumn, &QComboBox::activated, this, &UploadWindow::chooseColumn);
    connect(run_.get(), &ImportRun::progressChanged, this, &UploadWindow::showProgress);
    connect(run_.get(), &ImportRun::readFinished, this, &UploadWindow::readFinished);
    connect(run_.get(), &ImportRun::saveFinished, this, &UploadWindow::saveFinished);

    loadUsers();
    loadCountries();
    loadCities();
    loadCategories();
    layoutInbox();
}

UploadWindow::~UploadWindow() = default;

void UploadWindow::loadUsers()
{
    fillBox(ui_->cmbUser, ctx_.db, store::Lookup::User);
}

void UploadWindow::loadCountries()
{
    fillBox(ui_->cmbCountry, ctx_.db, store::Lookup::Country);
}

void UploadWindow::loadCities()
{
    fillBox(ui_->cmbCity, ctx_.db, store::Lookup::City);
}

void UploadWindow::loadCategories()
{
    fillBox(ui_->cmbCategory, ctx_.db, store::Lookup::Category);
}

void UploadWindow::layoutInbox()
{
    widgets::GridView& fg = *ui_->fg;
    fg.setRows(kInitialRows);
    fg.setCols(6);
    fg.clear();
    fg.grid()->beginBulkUpdate();
    fg.setShowGrid(true);
    fg.setFixedAlignment(0, widgets::GridModel::kAlignRightCentre);
    for (int c = 1; c < fg.cols(); ++c)
        fg.setFixedAlignment(c, widgets::GridModel::kAlignCentreCentre);
    // Column 0 shows each row's number.
    fg.grid()->setAutoNumber(true);
    const int widths[] = {500, 3000, 1200, 1200, 1200, 1200};
    const char* const titles[] = {"S.No", "Emai-Id", "User", "Country", "City", "Catagory"};
    for (int c = 0; c < 6; ++c)
        fg.setTextMatrix(0, c, QString::fromLatin1(titles[c]));
    fg.grid()->endBulkUpdate();
    for (int c = 0; c < 6; ++c)
        fg.setColWidth(c, widths[c]);
    fg.setTopRow(1);
    fill_ = 0;
}

void UploadWindow::releaseGrid(std::function<void()> then)
{
    // Shrinking before the clear leaves the grid only its first rows to clear.
    constexpr int kReleaseStep = 50000;
    widgets::GridView& fg = *ui_->fg;
    if (fg.rows() > kInitialRows + kReleaseStep) {
        fg.setRows(fg.rows() - kReleaseStep);
        QTimer::singleShot(0, this, [this, then = std::move(then)]() mutable { releaseGrid(std::move(then)); });
        return;
    }
    layoutInbox();
    then();
}

void UploadWindow::info(const QString& text, const QString& title)
{
    ctx_.dialogs.message(this, text, title, Dialogs::Icon::Information);
}

void UploadWindow::setBusy(bool on)
{
    busy_ = on;
    for (QWidget* w : std::initializer_list<QWidget*>{ui_->cmbUser, ui_->cmbCountry, ui_->cmbCity, ui_->cmbCategory,
                                                      ui_->cmdImport, ui_->cmdUpdate, ui_->cmdClose})
        w->setEnabled(!on);
    if (on) {
        showProgress(0);
        ui_->ProgressBar1->show();
    } else {
        showProgress(ui_->ProgressBar1->maximum());
        ui_->ProgressBar1->hide();
    }
}

void UploadWindow::showProgress(int value)
{
    ui_->ProgressBar1->setValue(value);
}

bool UploadWindow::stampReady()
{
    if (ui_->cmbUser->currentText().isEmpty()) {
        info(QStringLiteral("Please Select User to proceed!"), app::kProgramTitle);
        return false;
    }
    if (ui_->cmbCountry->currentText().isEmpty()) {
        info(QStringLiteral("Please Select cmbCountry to proceed!"), app::kProgramTitle);
        return false;
    }
    return true;
}

void UploadWindow::importRows()
{
    if (busy_ || !stampReady())
        return;
    const app::WindowState state(ctx_.settings);
    const QString path =
        ctx_.dialogs.openFile(this, QStringLiteral("Open"), kFileFilter, state.folderFor(app::FileFolder::Import));
    state.keepFolderOf(app::FileFolder::Import, path);
    if (path.isEmpty()) {
        info(QStringLiteral("Please Browse For Any Email File!"), kHelpTitle);
        return;
    }
    const FileKind kind = fileKindOf(path);
    if (kind != FileKind::None)
        readFile(path, kind);
}

void UploadWindow::importDroppedFile(const QString& path)
{
    if (busy_ || !stampReady())
        return;
    app::WindowState(ctx_.settings).keepFolderOf(app::FileFolder::Import, path);
    readFile(path, fileKindOf(path));
}

void UploadWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!busy_ && !readableDroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void UploadWindow::dragMoveEvent(QDragMoveEvent* event)
{
    if (!busy_ && !readableDroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void UploadWindow::dropEvent(QDropEvent* event)
{
    const QString path = readableDroppedFile(event->mimeData());
    if (busy_ || path.isEmpty())
        return;
    event->acceptProposedAction();
    // The boxes it may show wait until the drop is over.
    QMetaObject::invokeMethod(
        this, [this, path] { importDroppedFile(path); }, Qt::QueuedConnection);
}

void UploadWindow::putRow(const QString& address, const ContactRow& stamp)
{
    widgets::GridView& fg = *ui_->fg;
    if (fill_ >= fg.rows() - 1)
        fg.addItem();
    ++fill_;
    fg.setTextMatrix(fill_, 1, address);
    fg.setTextMatrix(fill_, 2, stamp.user);
    fg.setTextMatrix(fill_, 3, stamp.country);
    fg.setTextMatrix(fill_, 4, stamp.city);
    fg.setTextMatrix(fill_, 5, stamp.category);
}

void UploadWindow::appendAddresses(const std::vector<QString>& addresses, const ContactRow& stamp)
{
    if (addresses.empty())
        return;
    ui_->fg->grid()->beginBulkUpdate();
    for (const QString& address : addresses)
        putRow(address, stamp);
    ui_->fg->grid()->endBulkUpdate();
}

void UploadWindow::showColumns(const ColumnLayout& layout)
{
    QComboBox& box = *ui_->cmbColumn;
    const QSignalBlocker quiet(&box);
    box.clear();
    for (int c = 0; c < layout.columns(); ++c) {
        // Column letters as spreadsheets name them.
        QString letters;
        for (int n = c + 1; n > 0; n = (n - 1) / 26)
            letters.prepend(QChar(u'A' + (n - 1) % 26));
        const QString title = layout.titles.value(c).simplified();
        box.addItem(title.isEmpty() ? letters : letters + QStringLiteral(": ") + title.left(60));
    }
    box.setCurrentIndex(layout.address);
    box.setEnabled(layout.columns() > 1);
}

void UploadWindow::chooseColumn(int column)
{
    if (saving_ || column < 0 || readPath_.isEmpty())
        return;
    run_->cancel();
    readFile(readPath_, readKind_, ColumnRequest{column, {}});
}

void UploadWindow::readFile(const QString& path, FileKind kind, const ColumnRequest& column)
{
    // The stamp is taken as the boxes stand, untrimmed.
    stamp_ = {{},
              ui_->cmbUser->currentText(),
              ui_->cmbCountry->currentText(),
              ui_->cmbCity->currentText(),
              ui_->cmbCategory->currentText()};
    readKind_ = kind;
    readPath_ = path;
    if (!column.given()) {
        ui_->cmbColumn->clear();
        ui_->cmbColumn->setEnabled(false);
    }
    ui_->lblSummary->clear();
    setBusy(true);
    releaseGrid([this, path, kind, column] { run_->startReading(path, kind, column); });
}

void UploadWindow::readFinished(const ImportEnd& end)
{
    setBusy(false);
    readCounts_ = run_->counts();
    if (end.kind != ImportEnd::Kind::FileMissing)
        ui_->lblSummary->setText(importSummary(readCounts_));
    switch (end.kind) {
    case ImportEnd::Kind::Completed:
        if (readKind_ == FileKind::Text && ui_->fg->textMatrix(1, 1).isEmpty())
            info(QStringLiteral("Email not found to import / Already Exist!"), app::kProgramTitle);
        else
            info(QStringLiteral("Successfully Completed!"), app::kProgramTitle);
        break;
    case ImportEnd::Kind::FileMissing:
        info(QStringLiteral("File doesn't Exist"), kHelpTitle);
        ui_->cmdImport->setFocus(Qt::OtherFocusReason);
        break;
    case ImportEnd::Kind::InvalidFormat:
        info(QStringLiteral("Invalid File Format"), kHelpTitle);
        break;
    case ImportEnd::Kind::Failed:
        ctx_.dialogs.message(this, end.description, kErrorTitle, Dialogs::Icon::Critical);
        break;
    }
}

void UploadWindow::saveImportedRows()
{
    if (busy_)
        return;
    if (ui_->fg->textMatrix(1, 1).isEmpty()) {
        ctx_.dialogs.message(this, QStringLiteral("Sorry! there is nothing to update!"), app::kProgramTitle,
                             Dialogs::Icon::Critical);
        return;
    }
    if (ctx_.dialogs.message(this, QStringLiteral("Are you sure you want to save the changes!"), app::kProgramTitle,
                             Dialogs::Icon::Information, Dialogs::Buttons::YesNo) != Dialogs::Answer::Yes)
        return;
    save();
}

ContactRow UploadWindow::rowAt(int row) const
{
    const widgets::GridView& fg = *ui_->fg;
    return {fg.textMatrix(row, 1), fg.textMatrix(row, 2), fg.textMatrix(row, 3), fg.textMatrix(row, 4),
            fg.textMatrix(row, 5)};
}

void UploadWindow::appendRows(const std::vector<ContactRow>& rows)
{
    if (rows.empty())
        return;
    ui_->fg->grid()->beginBulkUpdate();
    for (const ContactRow& row : rows)
        putRow(row.email, row);
    ui_->fg->grid()->endBulkUpdate();
}

void UploadWindow::save(CopyFirst copy)
{
    widgets::GridView& fg = *ui_->fg;
    // The data end at the first empty address cell. The rows this window
    // filled all hold an address: a million of them are not read again here.
    int last = fill_ > 0 && fill_ < fg.rows() && !fg.textMatrix(fill_, 1).isEmpty() ? fill_ : 0;
    while (last + 1 < fg.rows() && !fg.textMatrix(last + 1, 1).isEmpty())
        ++last;

    setBusy(true);
    // The rows read go into the table: another column of the file is another import.
    saving_ = true;
    readPath_.clear();
    ui_->cmbColumn->clear();
    ui_->cmbColumn->setEnabled(false);
    saveLast_ = last;
    run_->startSaving(
        last, [this](int index) { return rowAt(index + 1); }, ctx_.clock.today(), copy);
}

void UploadWindow::saveFinished(const SaveEnd& end)
{
    // The rows from the failing one on were not written: they stay in the list.
    const int row = int(end.handled) + 1;
    std::vector<ContactRow> unsaved;
    if (end.failed) {
        unsaved.reserve(std::size_t(saveLast_ - row + 1));
        for (int r = row; r <= saveLast_; ++r)
            unsaved.push_back(rowAt(r));
    }
    saving_ = false;
    ui_->lblSummary->setText(importSummary(readCounts_, &end));
    releaseGrid([this, unsaved = std::move(unsaved), end, row] {
        appendRows(unsaved);
        setBusy(false);
        if (!end.failed || unsaved.empty())
            return;
        if (end.noCopy) {
            // The operator decides: the rows stay in the list for a later Update, or go in now without a copy.
            if (ctx_.dialogs.message(this,
                                     QStringLiteral("%1\nNothing was saved: the rows stay in the list.\n\nSave them "
                                                    "now, without a copy of the database?")
                                         .arg(end.error),
                                     kErrorTitle, Dialogs::Icon::Critical,
                                     Dialogs::Buttons::YesNo) == Dialogs::Answer::Yes)
                save(CopyFirst::No);
            return;
        }
        ctx_.dialogs.message(this,
                             QStringLiteral("Row %1 (%2) could not be saved: %3\n"
                                            "The rows above it are saved; it and the rows below it stay in the list.")
                                 .arg(row)
                                 .arg(unsaved.front().email, end.error),
                             kErrorTitle, Dialogs::Icon::Critical);
    });
}

void UploadWindow::closeWindow()
{
    if (busy_)
        return;
    const QString question = ui_->fg->textMatrix(1, 1).isEmpty()
                                 ? QStringLiteral("Are you sure you want to exit?")
                                 : QStringLiteral("You may loose the Imported Data!, Are you sure you want to exit?");
    if (ctx_.dialogs.message(this, question, app::kProgramTitle, Dialogs::Icon::Information, Dialogs::Buttons::YesNo) ==
        Dialogs::Answer::Yes)
        done(QDialog::Rejected);
}

void UploadWindow::reject()
{
    // Escape asks like the Close button.
    closeWindow();
}

void UploadWindow::closeEvent(QCloseEvent* event)
{
    // Closing by the title bar asks like the Close button; the window closes
    // through done() when the answer is Yes.
    event->ignore();
    closeWindow();
}

void openUploadWindow(app::AppContext& ctx, QWidget* parent)
{
    UploadWindow upload(ctx, parent);
    upload.exec();
}

} // namespace sollerin::import
