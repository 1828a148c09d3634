#include "import/UploadWindow.h"

#include "context/WindowState.h"

#include "widgets/Accessibility.h"
#include "widgets/WidgetHooks.h"
#include "store/Lookups.h"
#include "ui_frmUpload.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QSettings>
#include <QTableWidget>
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
    // A failed lookup gives an empty list here, not a message, so the window still opens.
    box->addItems(store::loadLookup(db, which).valueOr({}));
    // A combo box selects the first item added to it when empty. The text is blanked again because
    // importRows() takes an empty user or country as not chosen.
    box->setCurrentText(QString());
}

// A column as spreadsheets name it, with its header: "C: E-mail".
QString columnCaption(const ColumnLayout& layout, int c)
{
    QString letters;
    for (int n = c + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    const QString title = layout.titles.value(c).simplified();
    return title.isEmpty() ? letters : letters + QStringLiteral(": ") + title.left(60);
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
        // Enter counts as handled even when the focus stays put; otherwise it would go on to the
        // dialog, where Qt can press a default button.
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

UploadWindow::UploadWindow(context::AppContext& ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx), ui_(std::make_unique<Ui::frmUpload>()),
      run_(std::make_unique<ImportRun>(ctx.db, ctx.settings.domains))
{
    widgets::installAccessibleInterfaces();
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
    connect(run_.get(), &ImportRun::rowsRead, this, &UploadWindow::appendRead);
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

// Defined here because unique_ptr needs the complete Ui::frmUpload, which the header only
// declares. run_ is the last member and is therefore destroyed first, while ui_ and stamp_, used
// by its handlers, still exist.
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
    fg.setTitleAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
    for (int c = 1; c < fg.cols(); ++c)
        fg.setTitleAlignment(c, Qt::AlignCenter);
    // Column 0 shows each row's number.
    fg.grid()->setAutoNumber(true);
    const int widths[] = {33, 200, 80, 80, 80, 80}; // pixels
    const char* const titles[] = {"S.No", "Emai-Id", "User", "Country", "City", "Catagory"};
    for (int c = 0; c < 6; ++c)
        fg.setText(0, c, QString::fromLatin1(titles[c]));
    fg.grid()->endBulkUpdate();
    for (int c = 0; c < 6; ++c)
        fg.fitColumnWidth(c, widths[c]);
    fg.setTopRow(1);
    fill_ = 0;
    custom_.clear();
}

namespace {

// The person's columns of a widened review grid, after the six of the stamp.
constexpr int kFirstNameColumn = 6;
constexpr int kPersonColumns = 5; // first and last name, company, phone, other fields

QString customText(const QMap<QString, QString>& custom)
{
    QStringList parts;
    for (auto it = custom.cbegin(); it != custom.cend(); ++it)
        parts << it.key() + QStringLiteral(": ") + it.value();
    return parts.join(QStringLiteral("; "));
}

} // namespace

void UploadWindow::widenGrid()
{
    widgets::GridView& fg = *ui_->fg;
    if (fg.cols() > kFirstNameColumn)
        return;
    fg.setCols(kFirstNameColumn + kPersonColumns);
    const char* const titles[] = {"First Name", "Last Name", "Company", "Phone", "Other Fields"};
    for (int c = 0; c < kPersonColumns; ++c) {
        fg.setText(0, kFirstNameColumn + c, QString::fromLatin1(titles[c]));
        fg.setTitleAlignment(kFirstNameColumn + c, Qt::AlignCenter);
        fg.fitColumnWidth(kFirstNameColumn + c, c == kPersonColumns - 1 ? 160 : 80); // pixels
    }
}

// Each pass drops 50000 rows and comes back through a zero timer, so the window can repaint in
// between. From 120500 rows it goes to 70500, then 20500, and layoutInbox() does the rest. A small
// grid runs `then` before this call returns, a large one some passes later, so callers set
// whatever must hold in the meantime beforehand.
void UploadWindow::releaseGrid(std::function<void()> then)
{
    // Shrinking before the clear leaves the grid only its first rows to clear.
    constexpr int kReleaseStep = 50000;
    widgets::GridView& fg = *ui_->fg;
    if (fg.rows() > kInitialRows + kReleaseStep) {
        fg.setRows(fg.rows() - kReleaseStep);
        // With `this` as context the timer is dropped if the window is destroyed first. The lambda
        // is mutable so that `then` can be moved on to the next pass.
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
    // cmbColumn is left out on purpose: another column may be chosen while the file is still being
    // read. save() disables it itself.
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
        info(QStringLiteral("Please Select User to proceed!"), context::kProgramTitle);
        return false;
    }
    if (ui_->cmbCountry->currentText().isEmpty()) {
        info(QStringLiteral("Please Select cmbCountry to proceed!"), context::kProgramTitle);
        return false;
    }
    return true;
}

void UploadWindow::importRows()
{
    if (busy_ || !stampReady())
        return;
    const context::WindowState state(ctx_.settings);
    const QString path =
        ctx_.dialogs.openFile(this, QStringLiteral("Open"), kFileFilter, state.folderFor(context::FileFolder::Import));
    state.keepFolderOf(context::FileFolder::Import, path);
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
    context::WindowState(ctx_.settings).keepFolderOf(context::FileFolder::Import, path);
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

void UploadWindow::putRow(const ContactRow& row)
{
    widgets::GridView& fg = *ui_->fg;
    if (fill_ >= fg.rows() - 1)
        fg.appendRow();
    ++fill_;
    fg.setText(fill_, 1, row.email);
    fg.setText(fill_, 2, row.user);
    fg.setText(fill_, 3, row.country);
    fg.setText(fill_, 4, row.city);
    fg.setText(fill_, 5, row.category);
    if (fg.cols() > kFirstNameColumn) {
        const store::PersonFields& p = row.person;
        fg.setText(fill_, kFirstNameColumn, p.firstName);
        fg.setText(fill_, kFirstNameColumn + 1, p.lastName);
        fg.setText(fill_, kFirstNameColumn + 2, p.company);
        fg.setText(fill_, kFirstNameColumn + 3, p.phone);
        fg.setText(fill_, kFirstNameColumn + 4, customText(p.custom));
        custom_.resize(std::size_t(fill_));
        custom_.back() = p.custom;
    }
}

void UploadWindow::appendRead(const std::vector<ReadRow>& rows)
{
    if (rows.empty())
        return;
    ui_->fg->grid()->beginBulkUpdate();
    for (const ReadRow& row : rows)
        putRow(contactRowOf(row.address, row.record, layout_, stamp_));
    ui_->fg->grid()->endBulkUpdate();
}

void UploadWindow::showColumns(const ColumnLayout& layout)
{
    layout_ = layout;
    QComboBox& box = *ui_->cmbColumn;
    const QSignalBlocker quiet(&box);
    box.clear();
    for (int c = 0; c < layout.columns(); ++c)
        box.addItem(columnCaption(layout, c));
    box.setCurrentIndex(layout.address);
    box.setEnabled(layout.columns() > 1);
    showColumnMap(layout);
    if (readsMoreThanAddress(layout))
        widenGrid();
}

void UploadWindow::showColumnMap(const ColumnLayout& layout)
{
    QTableWidget& table = *ui_->tblColumnMap;
    const bool several = layout.columns() > 1 && layout.roles.size() == std::size_t(layout.columns());
    table.clearContents();
    table.setRowCount(several ? layout.columns() : 0);
    table.setVisible(several);
    for (int c = 0; several && c < layout.columns(); ++c) {
        auto* column = new QTableWidgetItem(columnCaption(layout, c));
        column->setFlags(Qt::ItemIsEnabled);
        table.setItem(c, 0, column);
        auto* roles = new QComboBox;
        roles->setObjectName(QStringLiteral("cmbColumnRole%1").arg(c + 1));
        roles->setAccessibleName(QStringLiteral("Field of column %1").arg(c + 1));
        for (const FieldRole role : allFieldRoles())
            roles->addItem(fieldRoleCaption(role), int(role));
        roles->setCurrentIndex(roles->findData(int(layout.roles[std::size_t(c)])));
        connect(roles, &QComboBox::activated, this, [this, c, roles] {
            // One column holds the address: choosing it for another lets the former one go.
            if (FieldRole(roles->currentData().toInt()) == FieldRole::Address) {
                for (int other = 0; other < ui_->tblColumnMap->rowCount(); ++other) {
                    auto* box = qobject_cast<QComboBox*>(ui_->tblColumnMap->cellWidget(other, 1));
                    if (other != c && box && FieldRole(box->currentData().toInt()) == FieldRole::Address)
                        box->setCurrentIndex(box->findData(int(FieldRole::Ignored)));
                }
            }
            applyColumnMap();
        });
        table.setCellWidget(c, 1, roles);
    }
}

void UploadWindow::applyColumnMap()
{
    if (saving_ || readPath_.isEmpty())
        return;
    std::vector<FieldRole> roles;
    const QTableWidget& table = *ui_->tblColumnMap;
    for (int c = 0; c < table.rowCount(); ++c) {
        const auto* box = qobject_cast<const QComboBox*>(table.cellWidget(c, 1));
        roles.push_back(box ? FieldRole(box->currentData().toInt()) : FieldRole::Ignored);
    }
    // Without an address column the file cannot be read: the one read stays.
    if (std::find(roles.begin(), roles.end(), FieldRole::Address) == roles.end() &&
        std::size_t(layout_.address) < roles.size())
        roles[std::size_t(layout_.address)] = FieldRole::Address;
    ColumnLayout chosen = layout_;
    chosen.roles = roles;
    rememberMap(chosen);
    readAgain(std::move(roles));
}

void UploadWindow::chooseColumn(int column)
{
    if (saving_ || column < 0 || readPath_.isEmpty())
        return;
    std::vector<FieldRole> roles = layout_.roles;
    if (roles.size() != std::size_t(layout_.columns()) || std::size_t(column) >= roles.size()) {
        run_->cancel();
        readFile(readPath_, readKind_, ColumnRequest{column, {}, {}, {}, {}});
        return;
    }
    for (FieldRole& role : roles) {
        if (role == FieldRole::Address)
            role = FieldRole::Ignored;
    }
    roles[std::size_t(column)] = FieldRole::Address;
    readAgain(std::move(roles));
}

void UploadWindow::readAgain(std::vector<FieldRole> roles)
{
    run_->cancel();
    ColumnRequest request;
    request.roles = std::move(roles);
    readFile(readPath_, readKind_, request);
}

namespace {

const QString kMapsGroup = QStringLiteral("ImportColumns");

} // namespace

QMap<QString, std::vector<FieldRole>> UploadWindow::rememberedMaps() const
{
    QMap<QString, std::vector<FieldRole>> maps;
    const QString file = ctx_.settings.windowStateFile();
    if (file.isEmpty())
        return maps;
    QSettings state(file, QSettings::IniFormat);
    const int count = state.beginReadArray(kMapsGroup);
    for (int i = 0; i < count; ++i) {
        state.setArrayIndex(i);
        std::vector<FieldRole> roles;
        const QStringList names = state.value(QStringLiteral("roles")).toStringList();
        for (const QString& name : names)
            roles.push_back(fieldRoleFromName(name).value_or(FieldRole::Ignored));
        maps.insert(state.value(QStringLiteral("headers")).toString(), roles);
    }
    state.endArray();
    return maps;
}

void UploadWindow::rememberMap(const ColumnLayout& layout)
{
    const QString file = ctx_.settings.windowStateFile();
    if (file.isEmpty() || !layout.header)
        return;
    QMap<QString, std::vector<FieldRole>> maps = rememberedMaps();
    maps.insert(headersKey(layout.titles), layout.roles);
    QSettings state(file, QSettings::IniFormat);
    state.beginWriteArray(kMapsGroup, int(maps.size()));
    int i = 0;
    for (auto it = maps.cbegin(); it != maps.cend(); ++it, ++i) {
        state.setArrayIndex(i);
        state.setValue(QStringLiteral("headers"), it.key());
        QStringList names;
        for (const FieldRole role : it.value())
            names << fieldRoleName(role);
        state.setValue(QStringLiteral("roles"), names);
    }
    state.endArray();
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
    if (!column.given() && column.roles.empty()) {
        ui_->cmbColumn->clear();
        ui_->cmbColumn->setEnabled(false);
        showColumnMap({});
    }
    ColumnRequest request = column;
    request.remembered = rememberedMaps();
    layout_ = {};
    ui_->lblSummary->clear();
    setBusy(true);
    releaseGrid([this, path, kind, request] { run_->startReading(path, kind, request); });
}

void UploadWindow::readFinished(const ImportEnd& end)
{
    setBusy(false);
    readCounts_ = run_->counts();
    if (end.kind != ImportEnd::Kind::FileMissing)
        ui_->lblSummary->setText(importSummary(readCounts_));
    switch (end.kind) {
    case ImportEnd::Kind::Completed:
        if (readKind_ == FileKind::Text && ui_->fg->text(1, 1).isEmpty())
            info(QStringLiteral("Email not found to import / Already Exist!"), context::kProgramTitle);
        else
            info(QStringLiteral("Successfully Completed!"), context::kProgramTitle);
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
    if (ui_->fg->text(1, 1).isEmpty()) {
        ctx_.dialogs.message(this, QStringLiteral("Sorry! there is nothing to update!"), context::kProgramTitle,
                             Dialogs::Icon::Critical);
        return;
    }
    if (ctx_.dialogs.message(this, QStringLiteral("Are you sure you want to save the changes!"), context::kProgramTitle,
                             Dialogs::Icon::Information, Dialogs::Buttons::YesNo) != Dialogs::Answer::Yes)
        return;
    save();
}

ContactRow UploadWindow::rowAt(int row) const
{
    const widgets::GridView& fg = *ui_->fg;
    ContactRow contact{fg.text(row, 1), fg.text(row, 2), fg.text(row, 3), fg.text(row, 4), fg.text(row, 5), {}};
    if (fg.cols() > kFirstNameColumn) {
        contact.person = {fg.text(row, kFirstNameColumn), fg.text(row, kFirstNameColumn + 1),
                          fg.text(row, kFirstNameColumn + 2), fg.text(row, kFirstNameColumn + 3),
                          row >= 1 && std::size_t(row) <= custom_.size() ? custom_[std::size_t(row - 1)]
                                                                         : QMap<QString, QString>()};
    }
    return contact;
}

void UploadWindow::appendRows(const std::vector<ContactRow>& rows)
{
    if (rows.empty())
        return;
    if (std::any_of(rows.begin(), rows.end(), [](const ContactRow& row) { return !row.person.isEmpty(); }))
        widenGrid();
    ui_->fg->grid()->beginBulkUpdate();
    for (const ContactRow& row : rows)
        putRow(row);
    ui_->fg->grid()->endBulkUpdate();
}

void UploadWindow::save(CopyFirst copy)
{
    widgets::GridView& fg = *ui_->fg;
    // The data end at the first empty address cell. The rows this window
    // filled all hold an address: a million of them are not read again here.
    int last = fill_ > 0 && fill_ < fg.rows() && !fg.text(fill_, 1).isEmpty() ? fill_ : 0;
    while (last + 1 < fg.rows() && !fg.text(last + 1, 1).isEmpty())
        ++last;

    setBusy(true);
    // The rows read go into the table: another column of the file is another import.
    saving_ = true;
    readPath_.clear();
    ui_->cmbColumn->clear();
    ui_->cmbColumn->setEnabled(false);
    showColumnMap({});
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
        unsaved.reserve(std::size_t(saveLast_ - row) + 1);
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
    const QString question = ui_->fg->text(1, 1).isEmpty()
                                 ? QStringLiteral("Are you sure you want to exit?")
                                 : QStringLiteral("You may loose the Imported Data!, Are you sure you want to exit?");
    if (ctx_.dialogs.message(this, question, context::kProgramTitle, Dialogs::Icon::Information,
                             Dialogs::Buttons::YesNo) == Dialogs::Answer::Yes)
        done(QDialog::Rejected);
}

// closeWindow() ends with done() and not reject(), which would lead back here and ask again.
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

void openUploadWindow(context::AppContext& ctx, QWidget* parent)
{
    UploadWindow upload(ctx, parent);
    upload.exec();
}

} // namespace sollerin::import
