/*
 * Reads one file until its end, a failure or a stop, and feeds its addresses to batch_. run()
 * resets the state, hands over to readText() or readSheet() and flushes the batch afterwards. Both
 * readers take a sample of up to kSampleRecords, let lay() settle the columns, offer the sampled
 * records and then go on through the rest. Offers lead to tick(), which now and then lets onSlice
 * collect the kept rows on the thread that called run(). The stop flag alone is atomic; the other
 * members belong to that thread while a run lasts.
 */
#include "import/FileImport.h"

#include "import/AddressFileReader.h"
#include "sheets/XlsReader.h"
#include "sheets/XlsxReader.h"

#include <algorithm>
#include <memory>

namespace sollerin::import {

FileKind fileKindOf(const QString& path)
{
    // "book.xlsx" does not end in "xls", so the order of these tests does not affect the answer.
    const QString name = path.toLower();
    if (name.endsWith(QLatin1String("xlsx")))
        return FileKind::Xlsx;
    if (name.endsWith(QLatin1String("txt")) || name.endsWith(QLatin1String("csv")))
        return FileKind::Text;
    if (name.endsWith(QLatin1String("xls")))
        return FileKind::Xls;
    return FileKind::None;
}

FileImport::FileImport(ExistingAddressLookup& lookup, rules::DomainRewrite domains)
    : domains_(std::move(domains)), batch_(lookup, [](const QString& a) { return rules::isValidAddress(a); })
{ }

bool FileImport::offer(const QString& text, const QStringList& record)
{
    // The address is normalized, domain rewrites included, before the batch sees it, so the batch
    // works on the form that will be kept. After false, batch_.error() holds the reason.
    return batch_.add(ReadRow{rules::normalizeAddress(text, domains_), record});
}

bool FileImport::offerCell(const QStringList& record)
{
    // value() gives an empty text for a record too short to reach the column, which then counts as
    // an empty cell: nothing is offered and reading goes on. The record travels along only if a
    // column besides the address is read, which spares memory on long files.
    const QString text = record.value(layout_.address);
    return text.trimmed().isEmpty() || offer(text, readsMore_ ? record : QStringList());
}

bool FileImport::passes(const QString& text) const
{
    return !rules::isValidAddress(rules::normalizeAddress(text, domains_));
}

bool FileImport::lay(const std::vector<QStringList>& sample, bool severalColumns, ImportEnd& end)
{
    QString error;
    if (severalColumns) {
        if (!layColumns(
                sample, request_, [this](const QString& text) { return passes(text); }, layout_, error)) {
            end = {ImportEnd::Kind::Failed, error};
            return false;
        }
        // Roles build on the titles and address column that layColumns() has just filled in, and
        // readsMore_ builds on the roles, so these three steps cannot change places.
        if (!settleRoles(layout_, request_.roles, request_.map, request_.remembered, error)) {
            end = {ImportEnd::Kind::Failed, error};
            return false;
        }
        readsMore_ = readsMoreThanAddress(layout_);
    } else {
        // A first line naming the column ("email", "E-mail address") that is
        // no address itself is its header, in a file of one column too.
        const QString first = sample.empty() ? QString() : sample.front().value(0);
        layout_.titles = {first};
        layout_.header = !passes(first) && addressHeaderRank(first) > 0;
        // In a file of one column the only index that can be asked for is 0. Indexes count from 0
        // but messages from 1: index 2 is reported as column 3.
        if (request_.given() && request_.index != 0) {
            end = {ImportEnd::Kind::Failed,
                   request_.index > 0 ? QStringLiteral("The file has no column %1: it has 1.").arg(request_.index + 1)
                                      : QStringLiteral("The file has no header row naming its columns.")};
            return false;
        }
    }
    // Called only after every check has passed, so the listener never hears of a layout that the
    // run then rejects.
    if (onLayout_)
        onLayout_(layout_);
    return true;
}

void FileImport::tick(qint64 done, qint64 total, const std::function<void()>& onSlice)
{
    // The clock is read every few dozen addresses only.
    if (++sinceCheck_ < 64)
        return;
    // Reset before the clock is looked at, so a slice that is not due yet is asked about again 64
    // addresses later.
    sinceCheck_ = 0;
    advance(done, total, onSlice);
}

void FileImport::advance(qint64 done, qint64 total, const std::function<void()>& onSlice)
{
    if (slice_.elapsed() < kSliceMs)
        return;
    // A total of 0 or less means no known size and shows as 0; 300 of 1200 gives 25. The cap holds
    // the value at 100 should done run past total.
    progress_ = total > 0 ? int(std::min<qint64>(100, done * 100 / total)) : 0;
    onSlice();
    // Restarted after the handler returns, so the time it takes does not count towards the next
    // slice.
    slice_.restart();
}

ImportEnd FileImport::run(const QString& path, FileKind kind, const std::function<void()>& onSlice)
{
    // Everything an earlier run left is cleared, so one object can read several files. The stop
    // flag is not touched: a stop asked for before this call still counts.
    batch_.clear();
    layout_ = {};
    readsMore_ = false;
    progress_ = 0;
    sinceCheck_ = 0;
    slice_.start();
    // A failure of the flush below replaces only a Completed end, so an error met while reading is
    // the one reported.
    ImportEnd end = kind == FileKind::Text ? readText(path, onSlice) : readSheet(path, kind, onSlice);
    // Addresses still waiting for the table test were read before the end: they
    // belong in the list whatever ended the reading.
    if (!batch_.flush() && end.kind == ImportEnd::Kind::Completed)
        end = {ImportEnd::Kind::Failed, batch_.error()};
    // The last onSlice() call comes after the flush and whatever the end, as it is the caller's
    // chance to collect the rows the flush has just let through.
    progress_ = 100;
    onSlice();
    return end;
}

ImportEnd FileImport::readText(const QString& path, const std::function<void()>& onSlice)
{
    AddressFileReader reader;
    if (reader.open(path)) {
        // The first lines tell whether the file has columns.
        QStringList lines;
        QString line;
        bool more = true;
        // The order of the tests matters: nextLine() comes last, so more turns false only when the
        // reader has no further line, and a full sample leaves it true for the loops below.
        while (lines.size() < kSampleRecords && !stopRequested() && (more = reader.nextLine(line)))
            lines.append(line);
        const QChar separator = guessSeparator(lines, [this](const QString& text) { return passes(text); });
        ImportEnd end;
        if (separator.isNull()) {
            std::vector<QStringList> sample;
            if (!lines.isEmpty())
                sample.push_back({lines.front()});
            if (!lay(sample, false, end)) {
                // The early returns in this block stop the reader first; a new one should do the
                // same.
                reader.stop();
                return end;
            }
            // One address a line, as it stands.
            const auto take = [&](const QString& text) {
                if (!offer(text))
                    return false;
                tick(reader.bytesRead(), reader.totalBytes(), onSlice);
                return true;
            };
            // The sampled lines are already gone from the reader, so they are offered from memory
            // before reading goes on; a header is left out.
            for (qsizetype i = layout_.header ? 1 : 0; i < lines.size(); ++i) {
                if (!take(lines[i])) {
                    reader.stop();
                    return {ImportEnd::Kind::Failed, batch_.error()};
                }
            }
            while (more && !stopRequested() && reader.nextLine(line)) {
                if (!take(line)) {
                    reader.stop();
                    return {ImportEnd::Kind::Failed, batch_.error()};
                }
            }
        } else {
            // Set before lay(), which passes the layout on to the listener.
            layout_.separator = separator;
            CsvRecords records(separator);
            std::vector<QStringList> sample;
            QStringList fields;
            // A line is not always a record: a quoted field may run over several lines, and add()
            // returns true only once a record is complete. The sample may thus hold fewer records
            // than lines.
            for (const QString& sampled : lines) {
                if (records.add(sampled, fields))
                    sample.push_back(fields);
            }
            // Only at the end of the file may an open record be closed. With lines still to come,
            // the same records object carries it into the loop further down.
            if (!more && records.finish(fields))
                sample.push_back(fields);
            if (!lay(sample, true, end)) {
                reader.stop();
                return end;
            }
            const auto take = [&](const QStringList& record) {
                if (!offerCell(record))
                    return false;
                tick(reader.bytesRead(), reader.totalBytes(), onSlice);
                return true;
            };
            for (std::size_t r = layout_.header ? 1 : 0; r < sample.size(); ++r) {
                if (!take(sample[r])) {
                    reader.stop();
                    return {ImportEnd::Kind::Failed, batch_.error()};
                }
            }
            bool failed = false;
            while (more && !stopRequested() && reader.nextLine(line)) {
                if (records.add(line, fields) && !take(fields)) {
                    failed = true;
                    break;
                }
            }
            // A quoted field left open at the end still gives its record.
            if (failed || (!stopRequested() && records.finish(fields) && !take(fields))) {
                reader.stop();
                return {ImportEnd::Kind::Failed, batch_.error()};
            }
        }
    }
    // Also reached when open() failed, so the outcome covers a missing file too. A stopped reading
    // returns the default ImportEnd, which is Completed.
    const ReadOutcome& outcome = reader.outcome();
    switch (outcome.status) {
    case ReadStatus::Completed:
    case ReadStatus::Stopped:
        return {};
    case ReadStatus::FileMissing:
        return {ImportEnd::Kind::FileMissing, outcome.description};
    case ReadStatus::SpacesOnlyLine:
        return {ImportEnd::Kind::InvalidFormat, outcome.description};
    default:
        return {ImportEnd::Kind::Failed, outcome.description};
    }
}

ImportEnd FileImport::readSheet(const QString& path, FileKind kind, const std::function<void()>& onSlice)
{
    std::unique_ptr<sheets::SheetReader> reader;
    if (kind == FileKind::Xlsx)
        reader = std::make_unique<sheets::XlsxReader>();
    else
        reader = std::make_unique<sheets::XlsReader>();
    // A workbook may take long before its first row (a large table of texts):
    // progress and a stop request count from the first bytes on.
    reader->setProgressHook([this, &onSlice](qint64 done, qint64 total) {
        advance(done, total, onSlice);
        return !stopRequested();
    });
    if (reader->open(path)) {
        // The first rows tell whether the sheet has more than one used column.
        std::vector<QStringList> sample;
        QStringList cells;
        qsizetype columns = 0;
        while (int(sample.size()) < kSampleRecords && !stopRequested() && reader->nextRow(cells)) {
            // Empty cells at the end of a row are cut off so they do not count as columns: a row
            // of "a", "", "" has one. The widest row of the sample decides.
            while (!cells.isEmpty() && cells.back().isEmpty())
                cells.removeLast();
            columns = std::max(columns, cells.size());
            sample.push_back(cells);
        }
        ImportEnd end;
        const bool several = columns > 1;
        if (several) {
            // Rows left empty say nothing about the columns.
            std::vector<QStringList> used;
            for (const QStringList& row : sample) {
                if (!row.isEmpty())
                    used.push_back(row);
            }
            if (!lay(used, true, end))
                return end;
        } else if (!lay(sample, false, end)) {
            return end;
        }
        // In a sheet of one column every row is offered, an empty one too.
        const auto take = [&](const QStringList& row) {
            if (!(several ? offerCell(row) : offer(row.value(0))))
                return false;
            tick(reader->progressDone(), reader->progressTotal(), onSlice);
            return true;
        };
        // The header is the first row with any cell, not simply the first row. With an empty row
        // on top, that row goes to take(), the next one is skipped as the header, and the rest are
        // data.
        bool headerLeft = layout_.header;
        for (const QStringList& row : sample) {
            if (headerLeft && !row.isEmpty()) {
                headerLeft = false;
                continue;
            }
            if (!take(row))
                return {ImportEnd::Kind::Failed, batch_.error()};
        }
        while (!stopRequested() && reader->nextRow(cells)) {
            if (!take(cells))
                return {ImportEnd::Kind::Failed, batch_.error()};
        }
    }
    // A reader that was stopped is not reported as failed, so a stop ends as Completed with the
    // rows read so far.
    if (reader->failed() && !reader->stopped())
        return {ImportEnd::Kind::Failed, reader->error()};
    return {};
}

} // namespace sollerin::import
