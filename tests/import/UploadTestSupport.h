#pragma once
// An import window over a fresh test database, with helpers to write address
// files, pick them in the file dialog and read back the review grid.

#include "import/UploadWindow.h"
#include "support/Controls.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <QTableWidget>

#include <memory>

namespace sollerin::test {

// The import window's controls, found by their objectNames.
struct UploadControls {
    explicit UploadControls(const QObject& w)
        : ProgressBar1(child<QProgressBar>(w, "ProgressBar1")), cmbUser(child<QComboBox>(w, "cmbUser")),
          cmbCountry(child<QComboBox>(w, "cmbCountry")), cmbCity(child<QComboBox>(w, "cmbCity")),
          cmbCategory(child<QComboBox>(w, "cmbCategory")), cmbColumn(child<QComboBox>(w, "cmbColumn")),
          cmdImport(child<QPushButton>(w, "cmdImport")), cmdUpdate(child<QPushButton>(w, "cmdUpdate")),
          cmdClose(child<QPushButton>(w, "cmdClose")), lblUser(child<QLabel>(w, "lblUser")),
          lblCountry(child<QLabel>(w, "lblCountry")), lblCity(child<QLabel>(w, "lblCity")),
          lblCategory(child<QLabel>(w, "lblCategory")), lblSummary(child<QLabel>(w, "lblSummary")),
          fg(child<widgets::GridView>(w, "fg")), tblColumnMap(child<QTableWidget>(w, "tblColumnMap"))
    { }
    QProgressBar* ProgressBar1;
    QComboBox* cmbUser;
    QComboBox* cmbCountry;
    QComboBox* cmbCity;
    QComboBox* cmbCategory;
    QComboBox* cmbColumn;
    QPushButton* cmdImport;
    QPushButton* cmdUpdate;
    QPushButton* cmdClose;
    QLabel* lblUser;
    QLabel* lblCountry;
    QLabel* lblCity;
    QLabel* lblCategory;
    QLabel* lblSummary;
    widgets::GridView* fg;
    QTableWidget* tblColumnMap;
};

struct UploadFixture {
    TestContext t;
    QTemporaryDir files;
    std::unique_ptr<import::UploadWindow> w;
    // Found again once `w` is another window.
    std::unique_ptr<UploadControls> controls;
    QPointer<import::UploadWindow> controlsOf;

    UploadFixture()
    {
        t.database.addUser(QStringLiteral("ravi"), QStringLiteral("pw"));
        w = std::make_unique<import::UploadWindow>(*t.ctx);
        w->show();
    }

    UploadControls& ui()
    {
        if (!controls || controlsOf != w.get()) {
            controls = std::make_unique<UploadControls>(*w);
            controlsOf = w.get();
        }
        return *controls;
    }
    widgets::GridView& fg() { return *ui().fg; }

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = files.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

    void stamp(const QString& user, const QString& country, const QString& city = QStringLiteral("Pune"),
               const QString& category = QStringLiteral("Retail"))
    {
        ui().cmbUser->setCurrentText(user);
        ui().cmbCountry->setCurrentText(country);
        ui().cmbCity->setCurrentText(city);
        ui().cmbCategory->setCurrentText(category);
    }

    // Reading and saving go on while the window's event loop runs: lets it
    // run until the window is no longer busy.
    void waitIdle()
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !w->busy(); }, 60000));
    }

    // Picks the file in the dialog, presses Import and waits for the reading.
    void importFile(const QString& path)
    {
        t.dialogs.files.push_back(path);
        w->importRows();
        waitIdle();
    }

    // The addresses of the grid, from row 1 to the first empty address cell.
    QStringList addresses()
    {
        QStringList out;
        for (int r = 1; r < fg().rows() && !fg().text(r, 1).isEmpty(); ++r)
            out << fg().text(r, 1);
        return out;
    }

    int contactCount() { return t.database.value(QStringLiteral("SELECT COUNT(*) FROM EntryMaster")).toInt(); }
};

} // namespace sollerin::test
