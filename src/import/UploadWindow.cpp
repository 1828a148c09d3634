#include "import/UploadWindow.h"

#include "app/MainWindow.h"
#include "import/StoreAddressLookup.h"
#include "widgets/WidgetHooks.h"
#include "store/Lookups.h"
#include "ui_frmUpload.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>

namespace sollerin::import {

using widgets::Dialogs;

namespace {

const QString kHelpTitle = QStringLiteral("Help");
const QString kErrorTitle = QStringLiteral("Error Message");

// Rows written per transaction while saving.
constexpr std::size_t kSaveGroup = 1000;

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
        if (widgets::keyCode(e) != 13)
            return false;
        if (always || !from->currentText().isEmpty())
            to->setFocus(Qt::TabFocusReason);
        return true;
    });
}

} // namespace

const QString UploadWindow::kFileFilter = QStringLiteral(
    "Text (*.txt);;Excel 97-2000 (*.xls);;CSV File (*.csv);;Excel Workbook (*.xlsx)");

UploadWindow::UploadWindow(app::AppContext& ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx), ui_(std::make_unique<Ui::frmUpload>())
{
    ui_->setupUi(this);
    setWindowModality(Qt::ApplicationModal);
    QSizePolicy keep = ui_->ProgressBar1->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    ui_->ProgressBar1->setSizePolicy(keep);
    ui_->ProgressBar1->hide();

    enterChain(ui_->cmbUser, ui_->cmbCountry, false);
    enterChain(ui_->cmbCountry, ui_->cmbCity, false);
    enterChain(ui_->cmbCity, ui_->cmbCategory, true);
    enterChain(ui_->cmbCategory, ui_->cmdImport, false);
    connect(ui_->cmdImport, &QPushButton::clicked, this, &UploadWindow::cmdImportClick);
    connect(ui_->cmdUpdate, &QPushButton::clicked, this, &UploadWindow::cmdUpdateClick);
    connect(ui_->cmdClose, &QPushButton::clicked, this, &UploadWindow::cmdCloseClick);

    LoadUser();
    LoadCountry();
    LoadCity();
    LoadCat();
    GridInit();
}

UploadWindow::~UploadWindow() = default;

void UploadWindow::LoadUser()
{
    fillBox(ui_->cmbUser, ctx_.db, store::Lookup::User);
}

void UploadWindow::LoadCountry()
{
    fillBox(ui_->cmbCountry, ctx_.db, store::Lookup::Country);
}

void UploadWindow::LoadCity()
{
    fillBox(ui_->cmbCity, ctx_.db, store::Lookup::City);
}

void UploadWindow::LoadCat()
{
    fillBox(ui_->cmbCategory, ctx_.db, store::Lookup::Category);
}

void UploadWindow::GridInit()
{
    widgets::GridView& fg = *ui_->fg;
    // A large grid gives its rows back a slice at a time, so the window keeps
    // repainting; shrinking before the clear leaves it only the first rows.
    constexpr int kReleaseStep = 100000;
    while (busy_ && fg.rows() > kInitialRows + kReleaseStep) {
        fg.setRows(fg.rows() - kReleaseStep);
        breathe();
    }
    fg.setRows(kInitialRows);
    fg.setCols(6);
    fg.clear();
    fg.grid()->beginBulkUpdate();
    fg.setShowGrid(true);
    fg.setFixedAlignment(0, 7);
    for (int c = 1; c < fg.cols(); ++c)
        fg.setFixedAlignment(c, 4);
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

void UploadWindow::breathe()
{
    // The window repaints and the progress bar moves; the controls that could
    // start other work are disabled meanwhile.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void UploadWindow::cmdImportClick()
{
    if (busy_)
        return;
    if (ui_->cmbUser->currentText().isEmpty()) {
        info(QStringLiteral("Please Select User to proceed!"), app::kProgramTitle);
        return;
    }
    if (ui_->cmbCountry->currentText().isEmpty()) {
        info(QStringLiteral("Please Select cmbCountry to proceed!"), app::kProgramTitle);
        return;
    }
    const QString path = ctx_.dialogs.openFile(this, QStringLiteral("Open"), kFileFilter);
    if (path.isEmpty()) {
        info(QStringLiteral("Please Browse For Any Email File!"), kHelpTitle);
        return;
    }
    breathe();
    const FileKind kind = fileKindOf(path);
    if (kind != FileKind::None)
        readFile(path, kind);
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

void UploadWindow::readFile(const QString& path, FileKind kind)
{
    // The stamp is taken as the boxes stand, untrimmed.
    const ContactRow stamp{{}, ui_->cmbUser->currentText(), ui_->cmbCountry->currentText(),
                           ui_->cmbCity->currentText(), ui_->cmbCategory->currentText()};
    setBusy(true);
    GridInit();
    StoreAddressLookup table(ctx_.db);
    FileImport import(table, ctx_.settings.domains);
    const ImportEnd end = import.run(path, kind, [&] {
        appendAddresses(import.takeKept(), stamp);
        showProgress(import.progress());
        breathe();
    });
    setBusy(false);

    switch (end.kind) {
    case ImportEnd::Kind::Completed:
        if (kind == FileKind::Text && ui_->fg->textMatrix(1, 1).isEmpty())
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

void UploadWindow::cmdUpdateClick()
{
    if (busy_)
        return;
    if (ui_->fg->textMatrix(1, 1).isEmpty()) {
        ctx_.dialogs.message(this, QStringLiteral("Sorry! there is nothing to update!"), app::kProgramTitle,
                             Dialogs::Icon::Critical);
        return;
    }
    if (ctx_.dialogs.message(this, QStringLiteral("Are you sure you want to save the changes!"), app::kProgramTitle,
                             Dialogs::Icon::Information, Dialogs::Buttons::YesNo)
        != Dialogs::Answer::Yes)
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

void UploadWindow::save()
{
    widgets::GridView& fg = *ui_->fg;
    int last = 0;   // the data end at the first empty address cell
    while (last + 1 < fg.rows() && !fg.textMatrix(last + 1, 1).isEmpty())
        ++last;

    setBusy(true);
    ImportSaver saver(ctx_.db, ctx_.clock.today());
    QElapsedTimer slice;
    slice.start();
    std::vector<ContactRow> group;
    group.reserve(kSaveGroup);
    int row = 1;
    SaveOutcome failure;
    while (row <= last) {
        group.clear();
        for (int r = row; r <= last && group.size() < kSaveGroup; ++r)
            group.push_back(rowAt(r));
        const SaveOutcome outcome = saver.save(group);
        row += int(outcome.done);
        if (outcome.failed) {
            failure = outcome;
            break;
        }
        if (slice.elapsed() >= FileImport::kSliceMs) {
            showProgress(int(qint64(row - 1) * 100 / last));
            breathe();
            slice.restart();
        }
    }

    // The rows from the failing one on were not written: they stay in the list.
    std::vector<ContactRow> unsaved;
    if (failure.failed) {
        unsaved.reserve(std::size_t(last - row + 1));
        for (int r = row; r <= last; ++r)
            unsaved.push_back(rowAt(r));
    }
    GridInit();
    appendRows(unsaved);
    setBusy(false);
    if (failure.failed) {
        ctx_.dialogs.message(this,
                             QStringLiteral("Row %1 (%2) could not be saved: %3\n"
                                            "The rows above it are saved; it and the rows below it stay in the list.")
                                 .arg(row)
                                 .arg(unsaved.front().email, failure.error),
                             kErrorTitle, Dialogs::Icon::Critical);
    }
}

void UploadWindow::cmdCloseClick()
{
    if (busy_)
        return;
    const QString question = ui_->fg->textMatrix(1, 1).isEmpty()
                                 ? QStringLiteral("Are you sure you want to exit?")
                                 : QStringLiteral("You may loose the Imported Data!, Are you sure you want to exit?");
    if (ctx_.dialogs.message(this, question, app::kProgramTitle, Dialogs::Icon::Information,
                             Dialogs::Buttons::YesNo)
        == Dialogs::Answer::Yes)
        done(QDialog::Rejected);
}

void UploadWindow::reject()
{
    // Escape asks like the Close button.
    cmdCloseClick();
}

void UploadWindow::closeEvent(QCloseEvent* event)
{
    // Closing by the title bar asks like the Close button; the window closes
    // through done() when the answer is Yes.
    event->ignore();
    cmdCloseClick();
}

void openUploadWindow(app::MainWindow& window)
{
    UploadWindow upload(window.ctx(), &window);
    upload.exec();
}

} // namespace sollerin::import
