#pragma once
// The import window "Upload Data", opened modally from the main window: the
// operator sets the stamp (user, country, city, category), reads one address
// file into the review grid and saves the rows with Update. The reading and
// the save are done by an ImportRun; the window shows what it reports and
// returns to its event loop meanwhile.

#include "context/AppContext.h"
#include "import/ColumnMap.h"
#include "import/ImportRun.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class frmUpload;
}

namespace sollerin::import {

class UploadWindow : public QDialog {
    Q_OBJECT
public:
    // Data rows of a new review grid, below the title row.
    static constexpr int kInitialRows = 500;
    static const QString kFileFilter;

    explicit UploadWindow(context::AppContext& ctx, QWidget* parent = nullptr);
    ~UploadWindow() override;

    void loadUsers();
    void loadCountries();
    void loadCities();
    void loadCategories();
    void layoutInbox();

    void importRows();
    // Reads a file dropped on the window, after the checks of Import.
    void importDroppedFile(const QString& path);
    // Reads the file again with the addresses from the given 0-based column.
    void chooseColumn(int column);
    // Reads the file again with the columns as the map table shows them,
    // and remembers them for the next file with the same headers.
    void applyColumnMap();
    void saveImportedRows();
    void closeWindow();
    // Starts saving the rows of the grid.
    void save(CopyFirst copy = CopyFirst::Yes);

    // Index of the last filled grid row; 0 when the grid holds no address.
    int fillCursor() const { return fill_; }
    // True while a file is read or rows are saved; the boxes that end it are
    // shown once it is false again.
    bool busy() const { return busy_; }

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The user and the country are chosen; else says which is missing.
    bool stampReady();
    void readFile(const QString& path, FileKind kind, const ColumnRequest& column = {});
    void showColumns(const ColumnLayout& layout);
    void readFinished(const ImportEnd& end);
    void saveFinished(const SaveEnd& end);
    // Empties the grid as layoutInbox() does, then calls `then`. A large grid
    // gives its rows back a slice per pass of the event loop.
    void releaseGrid(std::function<void()> then);
    // Writes one address with its stamp into the row after the fill cursor,
    // adding a row when the grid is full; no signals of their own.
    void putRow(const ContactRow& row);
    void appendRead(const std::vector<ReadRow>& rows);
    // The review grid gets the person's columns.
    void widenGrid();
    void showColumnMap(const ColumnLayout& layout);
    void readAgain(std::vector<FieldRole> roles);
    // The maps chosen earlier, by headersKey, from the window's state file.
    QMap<QString, std::vector<FieldRole>> rememberedMaps() const;
    void rememberMap(const ColumnLayout& layout);
    void appendRows(const std::vector<ContactRow>& rows);
    ContactRow rowAt(int row) const;
    void setBusy(bool on);
    void showProgress(int value);
    void info(const QString& text, const QString& title);

    context::AppContext& ctx_;
    std::unique_ptr<Ui::frmUpload> ui_;
    int fill_ = 0;
    bool busy_ = false;
    ContactRow stamp_; // of the rows being read
    ColumnLayout layout_; // of the file being read
    std::vector<QMap<QString, QString>> custom_; // per filled grid row from 1: its custom fields
    FileKind readKind_ = FileKind::None;
    QString readPath_;
    bool saving_ = false;
    int saveLast_ = 0; // last grid row being saved
    ImportBatch::Counts readCounts_; // of the last reading, for the summary
    std::unique_ptr<ImportRun> run_;
};

// Opens the import window over the given window and waits until it is closed.
void openUploadWindow(context::AppContext& ctx, QWidget* parent);

} // namespace sollerin::import
