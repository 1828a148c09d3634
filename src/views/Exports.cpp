#include "views/Exports.h"

#include "context/AppContext.h"
#include "context/WindowState.h"
#include "core/SafeFiles.h"
#include "core/WorkerThread.h"
#include "views/InboxExport.h"
#include "views/MailboxPanel.h"
#include "views/SendLogExport.h"
#include "widgets/GridView.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace sollerin::views {

namespace {

// The person fields of the rows, read over a connection of the calling thread's own.
Status withPersonFields(const store::Db& db, std::vector<ExportRow>& rows)
{
    auto own = db.openAnother();
    if (!own)
        return own.error();
    return addPersonFields(**own, rows);
}

} // namespace

namespace {

// A name typed without an extension gets the one of the dialog's filter, as
// file dialogs give it.
QString withSuffix(const QString& path, const QString& suffix)
{
    // An empty path means the dialog was cancelled and must stay empty. With "txt", "list" and
    // "list." both become "list.txt", while "list.csv" keeps its own extension.
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path.endsWith(QLatin1Char('.')) ? QString(path + suffix) : QString(path + QLatin1Char('.') + suffix);
}

} // namespace

// Empty when the system names no cache location; callers must not take that for a folder.
QString exportFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return cache.isEmpty() ? QString() : QDir(cache).filePath(QStringLiteral("exports"));
}

// Removes the folder itself with all workbooks in it; writeGridWorkbook makes it again when
// needed.
void clearExportFolder()
{
    const QString folder = exportFolder();
    const QFileInfo info(folder);
    // A link in its place is left alone: what it points to is not ours to empty.
    if (folder.isEmpty() || info.isSymLink() || !info.isDir())
        return;
    QDir(folder).removeRecursively();
}

Exports::Exports(MailboxPanel& panel, context::AppContext& ctx, widgets::GridView& inbox)
    : panel_(panel), ctx_(ctx), inbox_(inbox)
{ }

Exports::~Exports()
{
    jobs_.clear(); // each waits for the file it writes
}

void Exports::inBackground(std::function<QString()> work, std::function<void(const QString& error)> done)
{
    auto job = std::make_unique<core::WorkerThread>(QStringLiteral("sollerin-export"));
    core::WorkerThread* thread = job.get();
    thread->post(std::move(work), &context_, [this, thread, done = std::move(done)](const QString& error) {
        std::erase_if(jobs_, [thread](const std::unique_ptr<core::WorkerThread>& j) { return j.get() == thread; });
        done(error);
    });
    thread->close();
    jobs_.push_back(std::move(job));
}

// All rows, and a column count of 2, which selects the column with index 1. The path is not needed
// because the workbook is opened when its job is done.
void Exports::exportWorkbook()
{
    (void)writeGridWorkbook(&inbox_, inbox_.rows(), 2, QString());
}

QString Exports::writeGridWorkbook(widgets::GridView* grid, int theRows, int theCols, const QString& workSheetName)
{
    const int col = theCols - 1;
    // A row is flagged when the grid has a seventh column holding "Y"; in
    // the mailbox grids that column holds the first name, no flag.
    const bool hasFlags =
        grid->cols() > kFirstNameColumn && grid->text(0, kFirstNameColumn) != QLatin1String(kFirstNameTitle);
    QStringList column;
    for (int r = 0; r < theRows && r < grid->rows(); ++r) {
        if (!hasFlags || grid->text(r, 6) != QLatin1String("Y"))
            column << grid->text(r, col);
    }
    // The title, then the rows with their addresses; the person fields are
    // read on the thread at work.
    const QString title = column.isEmpty() ? QString() : column.takeFirst();
    std::vector<ExportRow> rows;
    rows.reserve(std::size_t(column.size()));
    for (const QString& address : column)
        rows.push_back({address, {}, {}});

    // A new file each time, so the workbooks of earlier exports stay open; in
    // a folder of the user's own, never the shared temporary one.
    const QString folder = exportFolder();
    if (const Status ready = core::makePrivateFolder(folder); !ready) {
        widgets::showErrorBox(ctx_.dialogs, panel_.window(), ready.error());
        return {};
    }
    QTemporaryFile reserve(QDir(folder).filePath(QStringLiteral("Sollerin-XXXXXX.xlsx")));
    reserve.setAutoRemove(false);
    if (!reserve.open()) {
        widgets::showErrorBox(ctx_.dialogs, panel_.window(), {0, reserve.errorString()});
        return {};
    }
    const QString path = reserve.fileName();
    reserve.close();
    inBackground(
        [db = &ctx_.db, path, title, rows = std::move(rows), workSheetName]() mutable {
            Status written = withPersonFields(*db, rows);
            if (written)
                written = writeExportWorkbook(path, title, rows, workSheetName);
            if (written)
                return QString();
            QFile::remove(path);
            return written.error().message;
        },
        [this, path](const QString& error) {
            if (!error.isEmpty()) {
                widgets::showErrorBox(ctx_.dialogs, panel_.window(), {0, error});
                return;
            }
            ctx_.dialogs.openWithDesktop(panel_.window(), path,
                                         [this, path](const QString& why) { offerToSaveWorkbook(path, why); });
        });
    return path;
}

QString Exports::askSavePath(const QString& title, const QString& filter, const QString& name)
{
    const context::WindowState state(ctx_.settings);
    const QString folder = state.folderFor(context::FileFolder::Export);
    const QString chosen = ctx_.dialogs.saveFile(panel_.window(), title, filter,
                                                 QDir(folder.isEmpty() ? QDir::homePath() : folder).filePath(name));
    state.keepFolderOf(context::FileFolder::Export, chosen);
    return chosen;
}

void Exports::offerToSaveWorkbook(const QString& written, const QString& desktopSaid)
{
    auto& dialogs = ctx_.dialogs;
    QWidget* window = panel_.window();
    const QString title = QStringLiteral("Print to Excel");
    const QString chosen =
        withSuffix(askSavePath(QStringLiteral("No program here opens workbooks: save it as"),
                               QStringLiteral("Excel workbook (*.xlsx)"), QStringLiteral("Inbox.xlsx")),
                   QStringLiteral("xlsx"));
    if (chosen.isEmpty()) {
        dialogs.message(window,
                        QStringLiteral("No program on this computer opens workbooks (%2). The workbook is at:\n%1\n"
                                       "It is removed when Sollerin starts again.")
                            .arg(QDir::toNativeSeparators(written), desktopSaid),
                        title, widgets::Dialogs::Icon::Warning);
        return;
    }
    if (QFileInfo(chosen) == QFileInfo(written)) {
        dialogs.message(window, QStringLiteral("The workbook is at:\n%1").arg(QDir::toNativeSeparators(written)), title,
                        widgets::Dialogs::Icon::Information);
        return;
    }
    inBackground(
        [written, chosen] {
            QFile from(written);
            if (!from.open(QIODevice::ReadOnly))
                return from.errorString();
            // The chosen file is replaced only when the whole workbook is in it.
            QSaveFile to(chosen);
            if (!to.open(QIODevice::WriteOnly))
                return to.errorString();
            for (QByteArray chunk; !(chunk = from.read(1 << 16)).isEmpty();) {
                if (to.write(chunk) != chunk.size())
                    return to.errorString();
            }
            if (from.error() != QFileDevice::NoError)
                return from.errorString();
            // commit() reports success even when the last buffered bytes found
            // the disk full: flush them first, and keep the old file if that fails.
            if (!to.flush()) {
                const QString why = to.errorString();
                to.cancelWriting();
                return why;
            }
            if (!to.commit())
                return to.errorString().isEmpty() ? QStringLiteral("The workbook could not be saved.")
                                                  : to.errorString();
            from.close();
            QFile::remove(written);
            return QString();
        },
        [this, written, chosen, title](const QString& error) {
            QWidget* owner = panel_.window();
            if (!error.isEmpty()) {
                widgets::showErrorBox(
                    ctx_.dialogs, owner,
                    Error::program(
                        QStringLiteral("%1\n\nThe workbook was not saved as %2. It is still at:\n%3")
                            .arg(error, QDir::toNativeSeparators(chosen), QDir::toNativeSeparators(written))));
                return;
            }
            ctx_.dialogs.message(owner,
                                 QStringLiteral("The workbook is saved as:\n%1").arg(QDir::toNativeSeparators(chosen)),
                                 title, widgets::Dialogs::Icon::Information);
        });
}

void Exports::exportFailures()
{
    QWidget* window = panel_.window();
    const QString title = QStringLiteral("Failures");
    const std::optional<QString> chosen = ctx_.dialogs.input(
        window,
        QStringLiteral("Export the failures of which run? Its id (the last run's is filled in), or two dates "
                       "(dd/mm/yyyy dd/mm/yyyy) for every send from the first day to the last."),
        title, store::lastRunId(ctx_.db).valueOr(QString()));
    if (!chosen || chosen->trimmed().isEmpty())
        return;
    store::SendLogSelection selection;
    const QStringList words = chosen->simplified().split(QLatin1Char(' '));
    const QDate first = words.size() == 2 ? core::parseDateText(words[0]) : QDate();
    const QDate last = words.size() == 2 ? core::parseDateText(words[1]) : QDate();
    if (first.isValid() && last.isValid()) {
        selection.from = first.startOfDay();
        selection.to = last.addDays(1).startOfDay();
    } else {
        selection.runId = chosen->trimmed();
    }
    QString path = askSavePath(QStringLiteral("Save the failures as"),
                               QStringLiteral("Excel workbook (*.xlsx);;CSV (*.csv)"), QStringLiteral("Failures.xlsx"));
    if (path.isEmpty())
        return;
    if (!path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive) &&
        !path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
        path += QStringLiteral(".xlsx");
    const store::Db* owner = &ctx_.db;
    auto written = std::make_shared<qsizetype>(0);
    inBackground(
        [owner, selection, path, written] {
            const Result<qsizetype> n = exportSendLogFailures(*owner, selection, path);
            if (!n)
                return n.error().message.isEmpty() ? QStringLiteral("The file could not be written.")
                                                   : n.error().message;
            *written = *n;
            return QString();
        },
        [this, path, title, written](const QString& error) {
            if (!error.isEmpty()) {
                widgets::showErrorBox(ctx_.dialogs, panel_.window(), {0, error});
                return;
            }
            ctx_.dialogs.message(
                panel_.window(),
                QStringLiteral("%1 failures are saved as:\n%2").arg(*written).arg(QDir::toNativeSeparators(path)),
                title, widgets::Dialogs::Icon::Information);
        });
}

void Exports::exportText()
{
    auto& ctx = ctx_;
    const QString path = withSuffix(askSavePath(QStringLiteral("Save"), QStringLiteral("Text (*.txt)"), QString()),
                                    QStringLiteral("txt"));
    if (path.isEmpty()) {
        ctx.dialogs.message(panel_.window(), QStringLiteral("Please Browse For Any Item File!"), QStringLiteral("Help"),
                            widgets::Dialogs::Icon::Information);
        return;
    }
    const widgets::GridView* fg = &inbox_;
    std::vector<ExportRow> rows;
    for (int i = 1; i < fg->rows(); ++i)
        rows.push_back({fg->text(i, kAddressColumn), fg->text(i, kRemoveItemColumn), {}});
    inBackground(
        [db = &ctx_.db, path, rows = std::move(rows)]() mutable {
            Status written = withPersonFields(*db, rows);
            if (written)
                written = writeAddressText(path, textFileLines(rows));
            return written ? QString() : written.error().message;
        },
        [this](const QString& error) {
            if (!error.isEmpty()) {
                widgets::showErrorBox(ctx_.dialogs, panel_.window(), {0, error});
                return;
            }
            ctx_.dialogs.message(panel_.window(), QStringLiteral("Successfully completed"), context::kProgramTitle,
                                 widgets::Dialogs::Icon::None);
        });
}

} // namespace sollerin::views
