#include "import/FileImport.h"

#include "import/AddressFileReader.h"
#include "sheets/XlsReader.h"
#include "sheets/XlsxReader.h"

#include <memory>

namespace sollerin::import {

FileKind fileKindOf(const QString& path)
{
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

bool FileImport::offer(const QString& text)
{
    return batch_.add(rules::normalizeAddress(text, domains_));
}

void FileImport::tick(qint64 done, qint64 total, const std::function<void()>& onSlice)
{
    // The clock is read every few dozen addresses only.
    if (++sinceCheck_ < 64)
        return;
    sinceCheck_ = 0;
    advance(done, total, onSlice);
}

void FileImport::advance(qint64 done, qint64 total, const std::function<void()>& onSlice)
{
    if (slice_.elapsed() < kSliceMs)
        return;
    progress_ = total > 0 ? int(std::min<qint64>(100, done * 100 / total)) : 0;
    onSlice();
    slice_.restart();
}

ImportEnd FileImport::run(const QString& path, FileKind kind, const std::function<void()>& onSlice)
{
    batch_.clear();
    progress_ = 0;
    sinceCheck_ = 0;
    slice_.start();
    ImportEnd end = kind == FileKind::Text ? readText(path, onSlice) : readSheet(path, kind, onSlice);
    // Addresses still waiting for the table test were read before the end: they
    // belong in the list whatever ended the reading.
    if (!batch_.flush() && end.kind == ImportEnd::Kind::Completed)
        end = {ImportEnd::Kind::Failed, batch_.error()};
    progress_ = 100;
    onSlice();
    return end;
}

ImportEnd FileImport::readText(const QString& path, const std::function<void()>& onSlice)
{
    AddressFileReader reader;
    if (reader.open(path)) {
        QString line;
        while (!stopRequested() && reader.nextLine(line)) {
            if (!offer(line)) {
                reader.stop();
                return {ImportEnd::Kind::Failed, batch_.error()};
            }
            tick(reader.bytesRead(), reader.totalBytes(), onSlice);
        }
    }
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
        QString cell;
        while (!stopRequested() && reader->next(cell)) {
            if (!offer(cell))
                return {ImportEnd::Kind::Failed, batch_.error()};
            tick(reader->progressDone(), reader->progressTotal(), onSlice);
        }
    }
    if (reader->failed() && !reader->stopped())
        return {ImportEnd::Kind::Failed, reader->error()};
    return {};
}

} // namespace sollerin::import
