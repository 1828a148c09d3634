#include "sheets/XlsxReader.h"

#include "sheets/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QStringList>
#include <QXmlStreamReader>

#include <utility>
#include <vector>

namespace sollerin::sheets {

namespace {

constexpr qint64 kMaxSmallPart = 16 * 1024 * 1024; // workbook.xml and the relationships
constexpr qint64 kMaxRows = 1048576; // the format's own limit
// Bytes of XML between two '<' that the XML reader may have to hold at once:
// far more than the longest cell text takes, however it is written.
constexpr qsizetype kMaxRun = 4 * 1024 * 1024;

const QString kNotWorkbook =
    QStringLiteral("The file is not an Excel workbook (.xlsx), or it is damaged or truncated.");
const QString kDamaged = QStringLiteral("The workbook is damaged or truncated.");
const QString kProtected = QStringLiteral("The workbook is protected by a password.");
const QString kEntities =
    QStringLiteral("The workbook declares XML entities (a DTD), which workbooks never do; it is refused as hostile.");

QString number(qint64 n)
{
    return QLocale(QLocale::English).toString(n);
}

QString cellTooLong(const XlsxLimits& limits)
{
    return QStringLiteral("A text in the workbook is longer than %1 characters, the most one cell holds.")
        .arg(number(limits.cellChars));
}

bool isNamed(const QXmlStreamReader& xml, QStringView name)
{
    return xml.name() == name;
}

// The relationship id of a <sheet> element (r:id, whatever the prefix).
QString relationshipId(const QXmlStreamReader& xml)
{
    for (const QXmlStreamAttribute& a : xml.attributes()) {
        if (a.name() == u"id" && !a.namespaceUri().isEmpty())
            return a.value().toString();
    }
    return {};
}

// 0-based column of a reference such as "AB12"; -1 when it names none.
qint64 columnOf(QStringView ref)
{
    qint64 column = 0;
    qsizetype n = 0;
    for (; n < ref.size() && n < 4; ++n) {
        const char16_t c = ref[n].toUpper().unicode();
        if (c < u'A' || c > u'Z')
            break;
        column = column * 26 + (c - u'A' + 1);
    }
    return n == 0 ? -1 : column - 1;
}

QString numberText(const QString& raw)
{
    bool ok = false;
    const double v = raw.toDouble(&ok);
    return ok ? QString::number(v, 'g', 15) : raw;
}

// Texts of the format write characters XML cannot hold as _xHHHH_ (and a
// literal "_x" as _x005F_x).
QString decodeEscapes(const QString& s)
{
    qsizetype at = s.indexOf(u"_x");
    if (at < 0)
        return s;
    QString out;
    out.reserve(s.size());
    qsizetype from = 0;
    for (; at >= 0; at = s.indexOf(u"_x", at)) {
        bool ok = at + 7 <= s.size() && s[at + 6] == u'_';
        ushort code = 0;
        for (qsizetype i = at + 2; ok && i < at + 6; ++i) {
            const char16_t c = s[i].unicode();
            const char16_t lower = c | 0x20;
            const int digit = c >= u'0' && c <= u'9'           ? c - u'0'
                              : lower >= u'a' && lower <= u'f' ? lower - u'a' + 10
                                                               : -1;
            ok = digit >= 0;
            code = ushort(code * 16 + digit);
        }
        if (!ok) {
            at += 2;
            continue;
        }
        out += QStringView(s).mid(from, at - from);
        out += QChar(code);
        at += 7;
        from = at;
    }
    out += QStringView(s).mid(from);
    return out;
}

// A compound file (the container of .xls files and of password-protected
// .xlsx packages) starts with these bytes.
bool isCompoundFile(QFile& file)
{
    static const QByteArray magic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    return file.peek(8) == magic;
}

// Whether a compound file holds the stream of an encrypted package: its
// directory names it in UTF-16.
bool holdsEncryptedPackage(QFile& file)
{
    static const QByteArray name = QByteArray("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32);
    QByteArray carry;
    for (;;) {
        const QByteArray chunk = file.read(1024 * 1024);
        if (chunk.isEmpty())
            return false;
        if (QByteArray(carry + chunk).contains(name))
            return true;
        carry = chunk.right(name.size());
    }
}

struct Rel {
    QString type;
    QString target;
};

// A part name resolved against the folder of the part that names it.
QString resolvePart(const QString& folder, const QString& target)
{
    if (target.startsWith(u'/'))
        return QDir::cleanPath(target.mid(1));
    return QDir::cleanPath(folder.isEmpty() ? target : folder + u'/' + target);
}

QString folderOf(const QString& part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash);
}

// The relationships part of a part ("" for the package itself).
QString relsOf(const QString& part)
{
    if (part.isEmpty())
        return QStringLiteral("_rels/.rels");
    const QString folder = folderOf(part);
    const QString name = part.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    return (folder.isEmpty() ? QString() : folder + u'/') + QStringLiteral("_rels/") + name + QStringLiteral(".rels");
}

// One XML part of the package read as a stream of tokens within the bounds:
// its unpacked size, the run of bytes the XML reader may hold at once, and no
// entity declarations.
class PartStream {
public:
    PartStream(const ZipArchive& zip, qint64 limit) : entry_(zip), limit_(limit) { }

    // False when the package has no such part.
    bool open(const QString& name)
    {
        name_ = name;
        if (!entry_.open(name))
            return false;
        entry_.setLimit(limit_);
        return true;
    }
    qint64 size() const { return entry_.size(); }
    qint64 done() const { return entry_.done(); }
    bool overLimit() const { return entry_.size() > limit_; }
    QString overLimitText() const
    {
        return QStringLiteral("A part of the workbook (%1) unpacks to more than %2 MB, the most the import reads.")
            .arg(name_)
            .arg(number(limit_ / (1024 * 1024)));
    }

    // Takes the next token. False on malformed XML, a damaged part or a
    // bound passed: error() says which. `fed` runs after each chunk unpacked
    // and may end the reading by answering false (error() stays empty).
    template <typename Fed> bool next(const XlsxLimits& limits, Fed&& fed)
    {
        for (;;) {
            xml.readNext();
            if (!xml.hasError()) {
                if (xml.isDTD())
                    return failWith(kEntities);
                return true;
            }
            if (xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || entryDone_)
                return failWith(kDamaged);
            QByteArray chunk;
            if (!entry_.read(chunk))
                return failWith(entry_.overLimit() ? overLimitText() : kDamaged);
            if (chunk.isEmpty()) {
                entryDone_ = true;
                continue;
            }
            const QByteArray probe = tail_ + chunk;
            if (probe.contains("<!DOCTYPE") || probe.contains("<!ENTITY"))
                return failWith(kEntities);
            tail_ = chunk.right(8);
            const qsizetype first = chunk.indexOf('<');
            if (first < 0 || run_ + first > kMaxRun) {
                run_ += chunk.size();
                if (run_ > kMaxRun)
                    return failWith(cellTooLong(limits));
            }
            if (first >= 0)
                run_ = chunk.size() - chunk.lastIndexOf('<') - 1;
            xml.addData(chunk);
            if (!fed())
                return false;
        }
    }

    const QString& error() const { return error_; }

    QXmlStreamReader xml;

private:
    bool failWith(const QString& why)
    {
        error_ = why;
        return false;
    }

    ZipEntry entry_;
    QString name_;
    qint64 limit_;
    bool entryDone_ = false;
    QByteArray tail_;
    qsizetype run_ = 0;
    QString error_;
};

} // namespace

struct XlsxReader::Impl {
    explicit Impl(const XlsxLimits& given) : limits(given) { }

    XlsxLimits limits;
    ZipArchive zip;
    std::unique_ptr<PartStream> sheet;
    bool inSheetData = false;
    qint64 cells = 0;
    qint64 sharedDone = 0; // unpacked bytes of the shared strings, for progress
    // The shared strings end to end: string i runs from sharedEnds[i - 1] to sharedEnds[i].
    QString sharedText;
    std::vector<quint32> sharedEnds;
    bool pending = false; // a row has been parsed but not handed out yet
    qint64 pendingRow = 0;
    QStringList pendingCells;

    qsizetype sharedCount() const { return qsizetype(sharedEnds.size()); }
    QString shared(qsizetype i) const
    {
        const quint32 from = i == 0 ? 0 : sharedEnds[std::size_t(i - 1)];
        return sharedText.mid(from, sharedEnds[std::size_t(i)] - from);
    }

    // Relationships of a part by id, targets resolved; false when the part
    // holding them is damaged (a missing one is no relationships).
    template <typename Fed> bool readRels(const QString& part, QHash<QString, Rel>& out, QString& error, Fed&& fed)
    {
        PartStream x(zip, kMaxSmallPart);
        if (!x.open(relsOf(part)))
            return true;
        if (x.overLimit()) {
            error = x.overLimitText();
            return false;
        }
        const QString folder = folderOf(part);
        while (x.next(limits, fed)) {
            if (x.xml.isEndDocument())
                return true;
            if (!x.xml.isStartElement() || !isNamed(x.xml, u"Relationship"))
                continue;
            const auto attrs = x.xml.attributes();
            if (attrs.value(QLatin1StringView("TargetMode")) == u"External")
                continue;
            out.insert(attrs.value(QLatin1StringView("Id")).toString(),
                       Rel{attrs.value(QLatin1StringView("Type")).toString(),
                           resolvePart(folder, attrs.value(QLatin1StringView("Target")).toString())});
        }
        error = x.error();
        return false;
    }

    // Reads the shared string table: one entry per <si>, the text of its <t>
    // elements joined (phonetic runs left out).
    template <typename Fed> bool readShared(PartStream& x, QString& error, Fed&& fed)
    {
        bool inSi = false;
        int inT = 0;
        int inPhonetic = 0;
        QString current;
        // Escapes shrink a text to a seventh at most: the raw text may run that much longer.
        const qsizetype rawLimit = limits.cellChars * 7;
        while (x.next(limits, fed)) {
            sharedDone = x.done();
            if (x.xml.isEndDocument())
                return true;
            if (x.xml.isStartElement()) {
                if (isNamed(x.xml, u"si")) {
                    inSi = true;
                    current.clear();
                } else if (isNamed(x.xml, u"rPh")) {
                    ++inPhonetic;
                } else if (isNamed(x.xml, u"t") && inSi) {
                    ++inT;
                }
            } else if (x.xml.isEndElement()) {
                if (isNamed(x.xml, u"si")) {
                    inSi = false;
                    const QString text = decodeEscapes(current);
                    if (text.size() > limits.cellChars) {
                        error = cellTooLong(limits);
                        return false;
                    }
                    if (sharedCount() >= limits.sharedStrings) {
                        error = QStringLiteral("The workbook holds more than %1 different texts, the most the "
                                               "import reads.")
                                    .arg(number(limits.sharedStrings));
                        return false;
                    }
                    if (sharedText.size() + text.size() > limits.sharedChars) {
                        error = QStringLiteral("The texts of the workbook come to more than %1 characters, the "
                                               "most the import reads.")
                                    .arg(number(limits.sharedChars));
                        return false;
                    }
                    sharedText += text;
                    sharedEnds.push_back(quint32(sharedText.size()));
                } else if (isNamed(x.xml, u"rPh")) {
                    --inPhonetic;
                } else if (isNamed(x.xml, u"t") && inT > 0) {
                    --inT;
                }
            } else if (x.xml.isCharacters() && inT > 0 && inPhonetic == 0) {
                current += x.xml.text();
                if (current.size() > rawLimit) {
                    error = cellTooLong(limits);
                    return false;
                }
            }
        }
        error = x.error();
        return false;
    }
};

XlsxReader::XlsxReader(const XlsxLimits& limits) : d(std::make_unique<Impl>(limits)), limits_(limits)
{ }

XlsxReader::~XlsxReader()
{
    // The open part must be closed before the archive.
    d->sheet.reset();
}

bool XlsxReader::open(const QString& path)
{
    d->sheet.reset();
    d = std::make_unique<Impl>(limits_);
    reset();
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("The file does not exist."));
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && isCompoundFile(file))
            return fail(holdsEncryptedPackage(file) ? kProtected : kNotWorkbook);
    }
    if (!d->zip.open(path))
        return fail(kNotWorkbook);
    const auto fed = [this] { return report(); };
    QString why;

    // The workbook part, as the package relationships name it.
    QHash<QString, Rel> packageRels;
    if (!d->readRels(QString(), packageRels, why, fed))
        return failed_ ? false : fail(why);
    QString workbookPart = QStringLiteral("xl/workbook.xml");
    for (const Rel& rel : std::as_const(packageRels)) {
        if (rel.type.endsWith(u"/officeDocument")) {
            workbookPart = rel.target;
            break;
        }
    }

    QStringList sheetIds;
    {
        PartStream x(d->zip, kMaxSmallPart);
        if (!x.open(workbookPart))
            return fail(kNotWorkbook);
        if (x.overLimit())
            return fail(x.overLimitText());
        while (x.next(limits_, fed) && !x.xml.isEndDocument()) {
            if (x.xml.isStartElement() && isNamed(x.xml, u"sheet"))
                sheetIds.append(relationshipId(x.xml));
        }
        if (!x.xml.isEndDocument())
            return failed_ ? false : fail(x.error());
    }
    if (sheetIds.isEmpty())
        return fail(QStringLiteral("The workbook has no worksheet."));

    QHash<QString, Rel> rels;
    if (!d->readRels(workbookPart, rels, why, fed))
        return failed_ ? false : fail(why);
    QString sharedTarget;
    for (const Rel& rel : std::as_const(rels)) {
        if (rel.type.endsWith(u"/sharedStrings"))
            sharedTarget = rel.target;
    }
    QString sheetTarget;
    for (const QString& id : sheetIds) {
        const auto it = rels.constFind(id);
        if (it != rels.constEnd() && it->type.endsWith(u"/worksheet")) {
            sheetTarget = it->target;
            break;
        }
    }
    if (sheetTarget.isEmpty())
        return fail(QStringLiteral("The workbook has no worksheet."));

    d->sheet = std::make_unique<PartStream>(d->zip, limits_.partBytes);
    if (!d->sheet->open(sheetTarget))
        return fail(kDamaged);
    if (d->sheet->overLimit())
        return fail(d->sheet->overLimitText());
    const qint64 sheetSize = d->sheet->size();
    d->sheet.reset(); // one part of the archive open at a time

    if (!sharedTarget.isEmpty()) {
        PartStream x(d->zip, limits_.partBytes);
        if (!x.open(sharedTarget))
            return fail(kDamaged);
        if (x.overLimit())
            return fail(x.overLimitText());
        total_ = x.size() + sheetSize;
        const auto sharedFed = [this, &x] {
            done_ = x.done();
            return report();
        };
        if (!d->readShared(x, why, sharedFed))
            return failed_ ? false : fail(why);
    }

    d->sheet = std::make_unique<PartStream>(d->zip, limits_.partBytes);
    if (!d->sheet->open(sheetTarget))
        return fail(kDamaged);
    total_ = d->sharedDone + d->sheet->size();
    done_ = d->sharedDone;
    return report();
}

bool XlsxReader::nextRow(QStringList& cells)
{
    if (failed_)
        return false;
    // Rows the sheet leaves out come back as empty rows, as in the program that wrote it.
    if (d->pending) {
        ++row_;
        if (row_ < d->pendingRow) {
            cells.clear();
            return true;
        }
        d->pending = false;
        cells = std::move(d->pendingCells);
        d->pendingCells.clear();
        return true;
    }
    if (!d->sheet)
        return false;
    PartStream& s = *d->sheet;
    auto& x = s.xml;
    const auto fed = [this, &s] {
        done_ = d->sharedDone + s.done();
        return report();
    };
    const auto failSheet = [this](const QString& why) {
        d->sheet.reset();
        return failed_ ? false : fail(why);
    };
    bool inRow = false;
    qint64 rowNo = 0;
    qint64 column = -1; // of the cell at hand, for cells without a reference
    bool inA = false; // inside the <c> of a column handed out
    QString type;
    QString value;
    QStringList result;
    int inValue = 0; // inside <v> or the <t> of an inline string
    int inPhonetic = 0;
    const qsizetype rawLimit = limits_.cellChars * 7;
    for (;;) {
        if (!s.next(limits_, fed))
            return failSheet(s.error());
        if (x.isEndDocument()) {
            d->sheet.reset();
            if (inRow || d->inSheetData)
                return fail(kDamaged);
            return false;
        }
        if (x.isStartElement()) {
            const QStringView name = x.name();
            if (name == u"sheetData") {
                d->inSheetData = true;
            } else if (!d->inSheetData) {
                continue;
            } else if (name == u"row") {
                inRow = true;
                column = -1;
                result.clear();
                bool ok = false;
                const qint64 r = x.attributes().value(QLatin1StringView("r")).toLongLong(&ok);
                rowNo = ok && r > row_ ? r : row_ + 1;
                if (rowNo > kMaxRows)
                    return failSheet(kDamaged);
            } else if (name == u"c" && inRow) {
                if (++d->cells > limits_.cells)
                    return failSheet(QStringLiteral("The worksheet holds more than %1 cells, the most the import "
                                                    "reads.")
                                         .arg(number(limits_.cells)));
                const auto attrs = x.attributes();
                const QStringView ref = attrs.value(QLatin1StringView("r"));
                column = ref.isEmpty() ? column + 1 : columnOf(ref);
                // A cell goes where its reference puts it, also when it comes
                // after a cell to its right.
                inA = column >= 0 && column < kMaxColumns;
                type = attrs.value(QLatin1StringView("t")).toString();
                value.clear();
            } else if (inA && (name == u"v" || (name == u"t" && type == u"inlineStr"))) {
                ++inValue;
            } else if (inA && name == u"rPh") {
                ++inPhonetic;
            }
        } else if (x.isCharacters()) {
            if (inA && inValue > 0 && inPhonetic == 0) {
                value += x.text();
                if (value.size() > rawLimit)
                    return failSheet(cellTooLong(limits_));
            }
        } else if (x.isEndElement()) {
            const QStringView name = x.name();
            if (name == u"sheetData") {
                d->inSheetData = false;
            } else if (inA && (name == u"v" || name == u"t") && inValue > 0) {
                --inValue;
            } else if (inA && name == u"rPh") {
                --inPhonetic;
            } else if (name == u"c" && inA) {
                inA = false;
                const QString trimmed = value.trimmed();
                QString text;
                if (type == u"s") {
                    // An empty <v/> is an empty cell.
                    bool ok = true;
                    const qsizetype i = trimmed.isEmpty() ? -1 : trimmed.toLongLong(&ok);
                    if (!ok || i >= d->sharedCount() || (i < 0 && !trimmed.isEmpty()))
                        return failSheet(kDamaged);
                    text = i < 0 ? QString() : d->shared(i);
                } else if (type == u"b") {
                    text = trimmed == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
                } else if (type.isEmpty() || type == u"n") {
                    text = value.isEmpty() ? QString() : numberText(trimmed);
                } else if (type == u"inlineStr" || type == u"str") {
                    text = decodeEscapes(value);
                } else {
                    text = value; // error code, ISO date
                }
                if (text.size() > limits_.cellChars)
                    return failSheet(cellTooLong(limits_));
                // A cell named twice keeps what it held first.
                while (result.size() <= column)
                    result.append(QString());
                if (result[column].isEmpty())
                    result[column] = std::move(text);
            } else if (name == u"row" && inRow) {
                d->pending = true;
                d->pendingRow = rowNo;
                d->pendingCells = std::move(result);
                return nextRow(cells);
            }
        }
    }
}

} // namespace sollerin::sheets
