#include "sheets/XlsxReader.h"

#include "sheets/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <QXmlStreamReader>

#include <vector>

namespace sollerin::sheets {

namespace {

constexpr qint64 kMaxSmallPart = 64 * 1024 * 1024; // workbook.xml and its relationships
constexpr qsizetype kMaxSharedStrings = 1 << 25;
constexpr qint64 kMaxRows = 1048576; // the format's own limit

const QString kNotWorkbook =
    QStringLiteral("The file is not an Excel workbook (.xlsx), or it is damaged or truncated.");
const QString kDamaged = QStringLiteral("The workbook is damaged or truncated.");

// Pulls the next XML token, feeding the reader from the entry as needed.
// False on malformed XML, a damaged entry or a premature end.
bool pull(QXmlStreamReader& xml, ZipEntry& entry, bool& entryDone)
{
    for (;;) {
        xml.readNext();
        if (!xml.hasError())
            return true;
        if (xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || entryDone)
            return false;
        QByteArray chunk;
        if (!entry.read(chunk))
            return false;
        if (chunk.isEmpty())
            entryDone = true;
        else
            xml.addData(chunk);
    }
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

// Column letters of a reference such as "AB12".
QStringView columnOf(QStringView ref)
{
    qsizetype n = 0;
    while (n < ref.size() && ref[n].isLetter())
        ++n;
    return ref.left(n);
}

QString numberText(const QString& raw)
{
    bool ok = false;
    const double v = raw.toDouble(&ok);
    return ok ? QString::number(v, 'g', 15) : raw;
}

struct Rel {
    QString type;
    QString target;
};

} // namespace

struct XlsxReader::Impl {
    ZipArchive zip;
    std::unique_ptr<ZipEntry> sheet;
    QXmlStreamReader xml;
    bool sheetDone = false;
    bool inSheetData = false;
    QStringList shared;
    bool pending = false; // a row has been parsed but not handed out yet
    qint64 pendingRow = 0;
    QString pendingText;

    bool readSmall(const QString& name, QByteArray& out)
    {
        ZipEntry entry(zip);
        if (!entry.open(name))
            return false;
        out.clear();
        for (;;) {
            QByteArray chunk;
            if (!entry.read(chunk))
                return false;
            if (chunk.isEmpty())
                return true;
            out += chunk;
            if (out.size() > kMaxSmallPart)
                return false;
        }
    }

    // Reads the shared string table: one entry per <si>, the text of its <t>
    // elements joined (phonetic runs left out).
    bool readShared(const QString& name, QString& error)
    {
        ZipEntry entry(zip);
        if (!entry.open(name)) {
            error = kDamaged;
            return false;
        }
        QXmlStreamReader x;
        bool done = false;
        bool inSi = false;
        int inT = 0;
        int inPhonetic = 0;
        QString current;
        while (pull(x, entry, done)) {
            if (x.isEndDocument())
                return true;
            if (x.isStartElement()) {
                if (isNamed(x, u"si")) {
                    inSi = true;
                    current.clear();
                } else if (isNamed(x, u"rPh")) {
                    ++inPhonetic;
                } else if (isNamed(x, u"t") && inSi) {
                    ++inT;
                }
            } else if (x.isEndElement()) {
                if (isNamed(x, u"si")) {
                    inSi = false;
                    if (shared.size() >= kMaxSharedStrings) {
                        error = QStringLiteral("The workbook holds too many texts.");
                        return false;
                    }
                    shared.append(current);
                } else if (isNamed(x, u"rPh")) {
                    --inPhonetic;
                } else if (isNamed(x, u"t") && inT > 0) {
                    --inT;
                }
            } else if (x.isCharacters() && inT > 0 && inPhonetic == 0) {
                current += x.text();
                if (current.size() > kMaxCellChars) {
                    error = kDamaged;
                    return false;
                }
            }
        }
        error = kDamaged;
        return false;
    }
};

XlsxReader::XlsxReader() : d(std::make_unique<Impl>())
{ }

XlsxReader::~XlsxReader()
{
    // The open entry must be closed before the archive.
    d->sheet.reset();
}

bool XlsxReader::open(const QString& path)
{
    d->sheet.reset();
    d = std::make_unique<Impl>();
    reset();
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("The file does not exist."));
    if (!d->zip.open(path))
        return fail(kNotWorkbook);

    QByteArray workbook;
    if (!d->readSmall(QStringLiteral("xl/workbook.xml"), workbook))
        return fail(kNotWorkbook);
    QStringList sheetIds;
    {
        QXmlStreamReader x(workbook);
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement() && isNamed(x, u"sheet"))
                sheetIds.append(relationshipId(x));
        }
        if (x.hasError())
            return fail(kDamaged);
    }
    if (sheetIds.isEmpty())
        return fail(QStringLiteral("The workbook has no worksheet."));

    QByteArray relsXml;
    if (!d->readSmall(QStringLiteral("xl/_rels/workbook.xml.rels"), relsXml))
        return fail(kDamaged);
    QHash<QString, Rel> rels;
    QString sharedTarget;
    {
        QXmlStreamReader x(relsXml);
        while (!x.atEnd()) {
            x.readNext();
            if (!x.isStartElement() || !isNamed(x, u"Relationship"))
                continue;
            const auto attrs = x.attributes();
            if (attrs.value(QLatin1StringView("TargetMode")) == u"External")
                continue;
            QString target = attrs.value(QLatin1StringView("Target")).toString();
            target = target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target;
            target = QDir::cleanPath(target);
            const QString type = attrs.value(QLatin1StringView("Type")).toString();
            rels.insert(attrs.value(QLatin1StringView("Id")).toString(), Rel{type, target});
            if (type.endsWith(u"/sharedStrings"))
                sharedTarget = target;
        }
        if (x.hasError())
            return fail(kDamaged);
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

    if (!sharedTarget.isEmpty()) {
        QString why;
        if (!d->readShared(sharedTarget, why))
            return fail(why);
    }

    d->sheet = std::make_unique<ZipEntry>(d->zip);
    if (!d->sheet->open(sheetTarget))
        return fail(kDamaged);
    total_ = d->sheet->size();
    return true;
}

bool XlsxReader::next(QString& text)
{
    if (failed_)
        return false;
    // Rows the sheet leaves out come back as empty rows, as in the program that wrote it.
    if (d->pending) {
        ++row_;
        if (row_ < d->pendingRow) {
            text.clear();
            return true;
        }
        d->pending = false;
        text = d->pendingText;
        return true;
    }
    if (!d->sheet)
        return false;
    auto& x = d->xml;
    bool inRow = false;
    qint64 rowNo = 0;
    qsizetype cellIndex = 0; // position of the cell within its row, for cells without a reference
    bool inA = false; // inside the <c> of column A
    QString type;
    QString value;
    QString result;
    int inValue = 0; // inside <v> or the <t> of an inline string
    int inPhonetic = 0;
    for (;;) {
        if (!pull(x, *d->sheet, d->sheetDone)) {
            d->sheet.reset();
            return fail(kDamaged);
        }
        done_ = d->sheet->done();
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
                cellIndex = 0;
                result.clear();
                bool ok = false;
                const qint64 r = x.attributes().value(QLatin1StringView("r")).toLongLong(&ok);
                rowNo = ok && r > row_ ? r : row_ + 1;
                if (rowNo > kMaxRows) {
                    d->sheet.reset();
                    return fail(kDamaged);
                }
            } else if (name == u"c" && inRow) {
                ++cellIndex;
                const auto attrs = x.attributes();
                const QStringView ref = attrs.value(QLatin1StringView("r"));
                inA = ref.isEmpty() ? cellIndex == 1 : columnOf(ref) == u"A";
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
                if (value.size() > kMaxCellChars) {
                    d->sheet.reset();
                    return fail(kDamaged);
                }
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
                if (type == u"s") {
                    bool ok = false;
                    const qsizetype i = value.trimmed().toLongLong(&ok);
                    if (!ok || i < 0 || i >= d->shared.size()) {
                        d->sheet.reset();
                        return fail(kDamaged);
                    }
                    result = d->shared.at(i);
                } else if (type == u"b") {
                    result = value.trimmed() == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
                } else if (type.isEmpty() || type == u"n") {
                    result = value.isEmpty() ? QString() : numberText(value.trimmed());
                } else {
                    result = value; // inline, formula text, error code, ISO date
                }
            } else if (name == u"row" && inRow) {
                d->pending = true;
                d->pendingRow = rowNo;
                d->pendingText = result;
                return next(text);
            }
        }
    }
}

} // namespace sollerin::sheets
