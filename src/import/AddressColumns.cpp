#include "import/AddressColumns.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace sollerin::import {

namespace {

// Header keys (see headerKey) of the address column in the languages of our users.
const std::set<QString>& addressHeaders()
{
    // Built once, at the first call. The lookup is exact, so each entry has to be written as
    // headerKey would return it: lower case, no accents, spaces or hyphens. An entry such as
    // "e-mail" would never match.
    static const std::set<QString> keys = {
        QStringLiteral("email"),
        QStringLiteral("emailaddress"),
        QStringLiteral("emailadress"),
        QStringLiteral("mail"),
        QStringLiteral("mailaddress"),
        QStringLiteral("emailaddress1"),
        QStringLiteral("email1address"),
        QStringLiteral("email1value"),
        QStringLiteral("courriel"),
        QStringLiteral("adressecourriel"),
        QStringLiteral("adressedecourriel"),
        QStringLiteral("adresseemail"),
        QStringLiteral("adressemail"),
        QStringLiteral("adresseelectronique"),
        QStringLiteral("emailadresse"),
        QStringLiteral("mailadresse"),
        QStringLiteral("correo"),
        QStringLiteral("correoelectronico"),
        QStringLiteral("direcciondecorreo"),
        QStringLiteral("direcciondecorreoelectronico"),
        QStringLiteral("postaelettronica"),
        QStringLiteral("indirizzoemail"),
        QStringLiteral("indirizzodipostaelettronica"),
        QStringLiteral("enderecodeemail"),
        QStringLiteral("enderecoemail"),
        QStringLiteral("correioeletronico"),
        QStringLiteral("enderecodecorreioeletronico"),
        QStringLiteral("epost"),
        QStringLiteral("epostadres"),
        QStringLiteral("epostadresse"),
        QStringLiteral("eposta"),
        QStringLiteral("sahkoposti"),
    };
    return keys;
}

} // namespace

ColumnRequest ColumnRequest::parse(const QString& text)
{
    bool number = false;
    const int n = text.trimmed().toInt(&number);
    // Columns are counted from 1 by the operator and from 0 here: "3" gives index 2. "0" and "-2"
    // name no column and are kept as header texts.
    if (number && n >= 1)
        return {n - 1, {}};
    return {-1, text.trimmed()};
}

bool CsvRecords::split(const QString& text, QStringList& fields) const
{
    fields.clear();
    QString field;
    bool quoted = false; // inside a field that started with a quote
    bool atStart = true; // nothing of the field read yet
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c != u'"') {
                // Inside quotes a separator or line break is ordinary text; only a quote can
                // change the state.
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == u'"') {
                // A doubled quote stands for one, and its second half is skipped so that it does
                // not close the field: "a""b" in quotes gives a"b.
                field += c;
                ++i;
            } else {
                quoted = false;
            }
            continue;
        }
        if (c == separator_) {
            fields.append(field);
            field.clear();
            atStart = true;
            continue;
        }
        // A quote opens a field only at its start; in 5"x it is kept as a plain character.
        if (c == u'"' && atStart) {
            quoted = true;
            atStart = false;
            continue;
        }
        // Spaces before an opening quote do not make the field plain.
        if (c != u' ')
            atStart = false;
        // Leading spaces are dropped from plain fields too, while spaces after the first character
        // stay.
        if (atStart)
            continue;
        field += c;
    }
    // The last field has no separator behind it. So "a," gives two fields, the second empty, and
    // an empty text gives one empty field.
    fields.append(field);
    return !quoted;
}

bool CsvRecords::add(const QString& line, QStringList& fields)
{
    if (pendingLines_ > 0)
        pending_ += u'\n';
    pending_ += line;
    ++pendingLines_;
    // The gathered text is split again from its start with each line, so `fields` holds a partial
    // record whenever this returns false. The split comes before the limit is tested, which leaves
    // the fields filled when the hundredth line forces the record to end.
    if (!split(pending_, fields) && pendingLines_ < kMaxLines)
        return false;
    pending_.clear();
    pendingLines_ = 0;
    return true;
}

bool CsvRecords::finish(QStringList& fields)
{
    // To be called after the last line; without it a record with an unclosed quote would be lost.
    if (pendingLines_ == 0)
        return false;
    split(pending_, fields);
    pending_.clear();
    pendingLines_ = 0;
    return true;
}

QChar guessSeparator(const QStringList& lines, const std::function<bool(const QString&)>& passes)
{
    // Per candidate: the records that share the most common field count, the
    // cells of those records that pass as an address, and that field count.
    // A comma inside a name ("Dupont, Jean;jean@x.fr" on every line) splits
    // every line alike too, but leaves no cell that passes.
    using Score = std::tuple<qsizetype, qsizetype, qsizetype>;
    QChar best;
    Score bestScore{0, 0, 0};
    for (const QChar candidate : {QChar(u','), QChar(u';'), QChar(u'\t'), QChar(u'|')}) {
        CsvRecords records(candidate);
        std::vector<QStringList> split;
        QStringList fields;
        for (const QString& line : lines) {
            if (records.add(line, fields))
                split.push_back(fields);
        }
        if (records.finish(fields))
            split.push_back(fields);
        std::map<qsizetype, qsizetype> byCount; // fields per record -> records
        for (const QStringList& record : split)
            ++byCount[record.size()];
        // The field count most records share.
        qsizetype alike = 0;
        qsizetype count = 0;
        for (const auto& [n, howMany] : byCount) {
            if (howMany >= alike) {
                alike = howMany;
                count = n;
            }
        }
        const auto total = qsizetype(split.size());
        if (count < 2 || alike * 2 < total)
            continue;
        qsizetype passing = 0;
        for (const QStringList& record : split) {
            if (passes && record.size() == count)
                passing += std::count_if(record.begin(), record.end(), passes);
        }
        const Score score{alike, passing, count};
        if (score > bestScore) {
            best = candidate;
            bestScore = score;
        }
    }
    return best;
}

QString headerKey(const QString& title)
{
    // The KD form breaks an accented letter into the letter and a combining mark. The mark is
    // neither letter nor number, so the loop below drops it: "é" becomes "e".
    const QString folded = title.toCaseFolded().normalized(QString::NormalizationForm_KD);
    QString key;
    key.reserve(folded.size());
    for (const QChar c : folded) {
        if (c.isLetterOrNumber())
            key += c;
    }
    return key;
}

int addressHeaderRank(const QString& title)
{
    const QString key = headerKey(title);
    if (key.isEmpty())
        return 0;
    // Tested before the parts below, since "emailaddress" also contains "email" and would
    // otherwise rank only 1.
    if (addressHeaders().count(key) > 0)
        return 2;
    for (const char* part : {"email", "courriel", "correo", "epost"}) {
        if (key.contains(QLatin1StringView(part)))
            return 1;
    }
    return 0;
}

bool layColumns(const std::vector<QStringList>& sample, const ColumnRequest& request,
                const std::function<bool(const QString&)>& passes, ColumnLayout& layout, QString& error)
{
    // An empty sample succeeds with these defaults, before the request is looked at. The separator
    // is left as the caller set it.
    layout.header = false;
    layout.address = 0;
    layout.titles.clear();
    if (sample.empty())
        return true;
    // Records may differ in length; the widest one sets the number of columns.
    qsizetype columns = 0;
    for (const QStringList& record : sample)
        columns = std::max(columns, record.size());
    const QStringList& first = sample.front();

    // Per column: how often its cells pass, below the first record.
    std::vector<qsizetype> passing(std::size_t(columns), 0);
    bool laterPasses = false;
    for (std::size_t r = 1; r < sample.size(); ++r) {
        for (qsizetype c = 0; c < sample[r].size(); ++c) {
            if (passes(sample[r][c])) {
                ++passing[std::size_t(c)];
                laterPasses = true;
            }
        }
    }
    const bool firstPasses = std::any_of(first.begin(), first.end(), passes);
    int bestRank = 0;
    for (const QString& title : first)
        bestRank = std::max(bestRank, addressHeaderRank(title));
    layout.header = !firstPasses && (laterPasses || bestRank > 0);
    if (!layout.header) {
        // Without a header the first record is data, so its cells count as well.
        for (qsizetype c = 0; c < first.size(); ++c)
            passing[std::size_t(c)] += passes(first[c]) ? 1 : 0;
    }
    for (qsizetype c = 0; c < columns; ++c)
        layout.titles.append(c < first.size() ? first[c] : QString());

    if (request.index >= 0) {
        layout.address = request.index;
        if (request.index >= columns) {
            error = QStringLiteral("The file has no column %1: it has %2.").arg(request.index + 1).arg(columns);
            return false;
        }
        return true;
    }
    if (!request.name.isEmpty()) {
        const QString wanted = headerKey(request.name);
        // Without a header the titles are mere values of the first record, so the loop does not
        // search them.
        for (qsizetype c = 0; layout.header && c < columns; ++c) {
            if (headerKey(layout.titles[c]) == wanted) {
                layout.address = int(c);
                return true;
            }
        }
        error = layout.header ? QStringLiteral("The file has no column named \"%1\".").arg(request.name)
                              : QStringLiteral("The file has no header row naming its columns.");
        return false;
    }
    // The best-named header; among equally named ones, and without a name,
    // the column whose cells pass most often.
    int chosen = 0;
    // Pairs compare by rank first, then by passing cells: {2, 0} beats {1, 50}. The start value
    // lies below any real score, and the strict comparison keeps the leftmost of equals.
    std::pair<int, qsizetype> best{-1, -1};
    for (qsizetype c = 0; c < columns; ++c) {
        const int rank = layout.header ? addressHeaderRank(layout.titles[c]) : 0;
        const std::pair<int, qsizetype> score{rank, passing[std::size_t(c)]};
        if (score > best) {
            best = score;
            chosen = int(c);
        }
    }
    layout.address = chosen;
    return true;
}

} // namespace sollerin::import
