#include "views/SendLogExport.h"

#include "core/SafeFiles.h"
#include "sheets/XlsxWriter.h"

#include <algorithm>

namespace sollerin::views {

namespace {

QString timeText(const QDateTime& at)
{
    return at.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

// The apostrophe goes in before the quoting, so it ends up inside the quotes: =A,"b" first becomes
// '=A,"b" and then "'=A,""b""". A cell with no quote, comma or line break stays unquoted. The
// emptiness test must come first, as front() needs a character.
QString csvCell(QString text)
{
    if (!text.isEmpty() && QStringLiteral("=+-@").contains(text.front()))
        text.prepend(QLatin1Char('\''));
    if (text.contains(QLatin1Char('"')) || text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('\n')) ||
        text.contains(QLatin1Char('\r')))
        text = QLatin1Char('"') + text.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return text;
}

QString csvLine(const QStringList& cells)
{
    QStringList quoted;
    quoted.reserve(cells.size());
    for (const QString& cell : cells)
        quoted << csvCell(cell);
    return quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

} // namespace

QStringList sendLogHeader()
{
    return {QStringLiteral("Address"), QStringLiteral("Time"),  QStringLiteral("User"),       QStringLiteral("Outcome"),
            QStringLiteral("Code"),    QStringLiteral("Reply"), QStringLiteral("Message-ID"), QStringLiteral("Run")};
}

QStringList sendLogCells(const store::SendLogEntry& e)
{
    return {e.address, timeText(e.at), e.user, store::shownOutcome(e), e.code ? QString::number(e.code) : QString(),
            e.reply,   e.messageId,    e.runId};
}

QByteArray sendLogCsv(const std::vector<store::SendLogEntry>& entries)
{
    QString text = csvLine(sendLogHeader());
    for (const store::SendLogEntry& e : entries)
        text += csvLine(sendLogCells(e));
    return text.toUtf8();
}

Result<qsizetype> exportSendLogFailures(const store::Db& owner, const store::SendLogSelection& selection,
                                        const QString& path)
{
    Result<std::unique_ptr<store::Db>> db = owner.openAnother();
    if (!db)
        return db.error();
    Result<std::vector<store::SendLogEntry>> entries = store::sendLogFailures(**db, selection);
    if (!entries)
        return entries.error();
    if (path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive)) {
        std::vector<QStringList> rows;
        rows.reserve(entries->size());
        for (const store::SendLogEntry& e : *entries)
            rows.push_back(sendLogCells(e));
        const sheets::XlsxWriteResult written =
            sheets::writeTable(path, sendLogHeader(), rows, QStringLiteral("Failures"));
        if (!written.ok)
            return Error::program(written.error);
    } else if (Status written = core::replaceFile(path, sendLogCsv(*entries)); !written) {
        return written.error();
    }
    return qsizetype(entries->size());
}

QString sendLogHistoryText(const std::vector<store::SendLogEntry>& entries, qsizetype shown)
{
    QStringList lines;
    const qsizetype earlier = std::max<qsizetype>(0, qsizetype(entries.size()) - shown);
    if (earlier > 0)
        lines << QStringLiteral("%1 earlier attempts").arg(earlier);
    for (auto it = entries.begin() + earlier; it != entries.end(); ++it) {
        const store::SendLogEntry& e = *it;
        QString line = timeText(e.at) + QLatin1Char(' ') + store::shownOutcome(e);
        if (e.code)
            line += QLatin1Char(' ') + QString::number(e.code);
        if (!e.reply.isEmpty())
            line += QStringLiteral(": ") + e.reply.simplified();
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace sollerin::views
