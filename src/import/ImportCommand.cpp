/*
 * Runs one import as a blocking call: it checks the options, then starts a read and a save on an
 * ImportRun, running a local event loop for each until the matching finished signal quits it.
 * Lambdas connected to the run's signals collect the rows, print progress and store the end of
 * each phase in local variables, which are examined once the loop returns. The save starts only
 * after a completed read that left rows to save.
 */
#include "import/ImportCommand.h"

#include "core/Clock.h"
#include "import/ColumnMap.h"
#include "import/ImportRun.h"

#include <QEventLoop>
#include <QTextStream>

namespace sollerin::import {

namespace {

// Prints "<phase> N%" each time the progress passes another tenth.
class ProgressLines {
public:
    explicit ProgressLines(QTextStream& out) : out_(out) { }

    void begin(const QString& phase)
    {
        phase_ = phase;
        tenth_ = -1;
    }
    void show(int percent)
    {
        // Whole division gives the tenth: 37 prints as 30%, and a following 39 prints nothing. The
        // -1 set by begin() lets 0% appear.
        const int tenth = percent / 10;
        if (tenth == tenth_)
            return;
        tenth_ = tenth;
        out_ << phase_ << ' ' << tenth * 10 << "%\n";
        out_.flush();
    }

private:
    QTextStream& out_;
    QString phase_;
    int tenth_ = -1;
};

QString readFailure(const ImportEnd& end)
{
    switch (end.kind) {
    case ImportEnd::Kind::Completed:
        return {};
    case ImportEnd::Kind::FileMissing:
        return QStringLiteral("File doesn't Exist");
    case ImportEnd::Kind::InvalidFormat:
        return QStringLiteral("Invalid File Format: %1").arg(end.description);
    case ImportEnd::Kind::Failed:
        break;
    }
    return end.description.isEmpty() ? QStringLiteral("The file could not be read.") : end.description;
}

} // namespace

int runImportCommand(store::Db& db, const ImportOptions& options, QTextStream& out, QTextStream& err)
{
    // The same checks as the window's Import button.
    if (options.user.isEmpty()) {
        err << "No user given: the rows need a user.\n";
        err.flush();
        return kImportBadOptions;
    }
    if (options.country.isEmpty()) {
        err << "No country given: the rows need a country.\n";
        err.flush();
        return kImportBadOptions;
    }
    const FileKind kind = fileKindOf(options.file);
    if (kind == FileKind::None) {
        err << "Cannot import " << options.file << ": only .txt, .csv, .xls and .xlsx files are read.\n";
        err.flush();
        return kImportBadOptions;
    }

    // A copy, since the options are const and the parsed map is written into the request.
    ColumnRequest column = options.column;
    QString mapError;
    if (!parseFieldMap(options.map, column.map, mapError)) {
        err << "--map: " << mapError << '\n';
        err.flush();
        return kImportBadOptions;
    }

    ImportRun run(db, options.domains);
    QEventLoop loop;
    ProgressLines progress(out);
    std::vector<ContactRow> rows;
    ImportEnd readEnd;
    SaveEnd saveEnd;

    // The values go by position, so their order has to follow ContactRow; the first and last stay
    // empty.
    const ContactRow stamp{{}, options.user, options.country, options.city, options.category, {}};
    ColumnLayout read;
    // Builds the rows with the layout in read, which is set by then because ImportRun emits
    // columnsFound ahead of rowsRead within a pass.
    QObject::connect(&run, &ImportRun::rowsRead, &loop, [&](const std::vector<ReadRow>& kept) {
        for (const ReadRow& row : kept)
            rows.push_back(contactRowOf(row.address, row.record, read, stamp));
    });
    QObject::connect(&run, &ImportRun::columnsFound, &loop, [&](const ColumnLayout& layout) {
        // Stored before the early return, as the rows of a one-column file are built with it too.
        read = layout;
        if (layout.columns() < 2)
            return;
        // The index counts from 0: address 2 of five columns prints as column 3 of 5.
        out << "reading the addresses in column " << layout.address + 1;
        if (layout.header)
            out << " (\"" << layout.titles.value(layout.address) << "\")";
        out << " of " << layout.columns() << '\n';
        if (readsMoreThanAddress(layout)) {
            QStringList mapped;
            for (std::size_t c = 0; c < layout.roles.size(); ++c)
                mapped << layout.titles.value(qsizetype(c)) + u'=' + fieldRoleName(layout.roles[c]);
            out << "columns: " << mapped.join(u',') << '\n';
        }
        out.flush();
    });
    QObject::connect(&run, &ImportRun::progressChanged, &loop, [&](int percent) { progress.show(percent); });
    QObject::connect(&run, &ImportRun::readFinished, &loop, [&](const ImportEnd& end) {
        readEnd = end;
        loop.quit();
    });
    QObject::connect(&run, &ImportRun::saveFinished, &loop, [&](const SaveEnd& end) {
        saveEnd = end;
        loop.quit();
    });

    progress.begin(QStringLiteral("reading"));
    // The finished signal comes from a later pass of the event loop, not from inside this call, so
    // quit() cannot run before exec() and be lost.
    run.startReading(options.file, kind, column);
    loop.exec();

    const ImportBatch::Counts& counts = run.counts();
    out << "read " << counts.offered << " lines: " << counts.kept << " new, " << counts.invalid
        << " refused by the address rule, " << counts.repeated << " repeated in the file, " << counts.existing
        << " already stored\n";
    out.flush();
    if (readEnd.kind != ImportEnd::Kind::Completed) {
        err << "Cannot import " << options.file << ": " << readFailure(readEnd) << "\nNothing was saved.\n";
        err.flush();
        return kImportReadFailed;
    }

    if (!rows.empty()) {
        const QDate today = options.today.isValid() ? options.today : core::SystemClock().today();
        progress.begin(QStringLiteral("saving"));
        const std::size_t total = rows.size();
        // Hands out copies, since the failure message below still reads the address from rows. The
        // vector is captured by reference and has to stay unchanged until the loop ends.
        run.startSaving(
            int(total), [&rows](int index) { return rows[std::size_t(index)]; }, today);
        loop.exec();
        // Without anyone to ask, no copy means no save.
        if (saveEnd.noCopy) {
            err << saveEnd.error << "\nNothing was saved.\n";
            err.flush();
            return kImportNoCopy;
        }
        if (saveEnd.failed) {
            out << "saved " << saveEnd.written << ", skipped " << saveEnd.skipped << " already stored or repeated\n";
            out.flush();
            // The number of handled rows serves as the index of the failing one: with 10 rows and
            // 3 handled, row 4 is named and 6 lie below it.
            const std::size_t failing = std::size_t(saveEnd.handled);
            err << "Row " << saveEnd.handled + 1 << " (" << (failing < total ? rows[failing].email : QString())
                << ") could not be saved: " << saveEnd.error << "\nThe rows above it are saved; it and the "
                << qint64(total - failing) - 1 << " rows below it are not.\n";
            err.flush();
            return kImportSaveFailed;
        }
    }
    // Also reached when no address was new; saveEnd then has its initial value and the command
    // still answers kImportDone.
    out << "summary: " << importSummary(counts, &saveEnd) << '\n';
    out.flush();
    return kImportDone;
}

} // namespace sollerin::import
