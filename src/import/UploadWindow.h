#pragma once
// The import window "Upload Data", opened modally from the main window: the
// operator sets the stamp (user, country, city, category), reads one address
// file into the review grid and saves the rows with Update.

#include "app/AppContext.h"
#include "import/FileImport.h"
#include "import/ImportSaver.h"

#include <QDialog>

#include <memory>

namespace Ui {
class frmUpload;
}

namespace sollerin::app {
class MainWindow;
}

namespace sollerin::import {

class UploadWindow : public QDialog {
    Q_OBJECT
public:
    // Data rows of a new review grid, below the title row.
    static constexpr int kInitialRows = 500;
    static const QString kFileFilter;

    explicit UploadWindow(app::AppContext& ctx, QWidget* parent = nullptr);
    ~UploadWindow() override;

    Ui::frmUpload& ui() { return *ui_; }

    void LoadUser();
    void LoadCountry();
    void LoadCity();
    void LoadCat();
    void GridInit();

    void cmdImportClick();
    void cmdUpdateClick();
    void cmdCloseClick();
    void save();

    // Index of the last filled grid row; 0 when the grid holds no address.
    int fillCursor() const { return fill_; }
    // True while a file is read or rows are saved.
    bool busy() const { return busy_; }

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void readFile(const QString& path, FileKind kind);
    // Writes one address with its stamp into the row after the fill cursor,
    // adding a row when the grid is full; no signals of their own.
    void putRow(const QString& address, const ContactRow& stamp);
    void appendAddresses(const std::vector<QString>& addresses, const ContactRow& stamp);
    void appendRows(const std::vector<ContactRow>& rows);
    ContactRow rowAt(int row) const;
    void setBusy(bool on);
    void showProgress(int value);
    void breathe();
    void info(const QString& text, const QString& title);

    app::AppContext& ctx_;
    std::unique_ptr<Ui::frmUpload> ui_;
    int fill_ = 0;
    bool busy_ = false;
};

// Opens the import window over the main window and waits until it is closed.
void openUploadWindow(app::MainWindow& window);

} // namespace sollerin::import
