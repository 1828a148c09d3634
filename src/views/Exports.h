#pragma once
// The inbox handed to the outside: a spreadsheet opened with the desktop's
// program, or a text file of addresses, one a line. The window's thread only
// collects the texts from the grid; the file is written on a thread of its
// own ("sollerin-export") and the outcome comes back through the event loop.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace sollerin::core {
class WorkerThread;
}
namespace sollerin::context {
struct AppContext;
}
namespace sollerin::widgets {
class GridView;
}

namespace sollerin::views {

class MailboxPanel;

// Where workbooks wait for the desktop's program: a folder of the user's own
// (mode 0700) under the user's cache folder; empty when there is none.
QString exportFolder();
// Removes the folder with what earlier exports left in it; the shell calls it
// at start. A workbook still open in the desktop's program stays open there.
void clearExportFolder();

class Exports {
public:
    Exports(MailboxPanel& panel, context::AppContext& ctx, widgets::GridView& inbox);
    // Waits for files still being written.
    ~Exports();

    void exportWorkbook();
    void exportText();
    // The failures of a run (the last one unless the operator names another)
    // or of a span of dates, to a workbook or a CSV file the operator names.
    void exportFailures();

    // Walks grid rows 0 to theRows - 1 and starts writing the texts of the
    // 1-based column theCols into a new workbook: the first text bold and
    // centred in A1, the others below it. Once written, the workbook is opened
    // with the desktop's program, or, when none opens it, offered to be saved
    // where the operator chooses; a failure is shown in a box and the file
    // removed. Returns the workbook's path, empty when no file could be made.
    QString writeGridWorkbook(widgets::GridView* grid, int theRows, int theCols, const QString& workSheetName);

    // True while a file is being written.
    bool busy() const { return !jobs_.empty(); }

private:
    // No program opened the written workbook (`desktopSaid`: what the desktop said):
    // the operator may save it elsewhere; either way the message says where it is.
    void offerToSaveWorkbook(const QString& written, const QString& desktopSaid);
    // The save dialog of an export, opening where the last export went (else
    // in the home folder) with `name` filled in; keeps the chosen file's folder.
    QString askSavePath(const QString& title, const QString& filter, const QString& name);
    // Runs `work` on a thread of its own and hands its answer (an error text,
    // empty on success) to `done` on the window's thread.
    void inBackground(std::function<QString()> work, std::function<void(const QString& error)> done);

    MailboxPanel& panel_;
    context::AppContext& ctx_;
    widgets::GridView& inbox_;
    std::vector<std::unique_ptr<core::WorkerThread>> jobs_;
    QObject context_; // receives the outcomes; gone before the jobs are
};

} // namespace sollerin::views
