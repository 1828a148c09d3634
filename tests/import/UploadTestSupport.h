#pragma once
// An import window over a fresh test database, with helpers to write address
// files, pick them in the file dialog and read back the review grid.

#include "import/UploadWindow.h"
#include "support/TestEnv.h"
#include "ui_frmUpload.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace sollerin::test {

struct UploadFixture {
    TestContext t;
    QTemporaryDir files;
    std::unique_ptr<import::UploadWindow> w;

    UploadFixture()
    {
        t.database.addUser(QStringLiteral("ravi"), QStringLiteral("pw"));
        w = std::make_unique<import::UploadWindow>(*t.ctx);
        w->show();
    }

    Ui::frmUpload& ui() { return w->ui(); }
    widgets::GridView& fg() { return *w->ui().fg; }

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
