/*
 * Gets the raw workbook bytes out of a file, or an error text that tells the user what is wrong
 * with it. The first bytes of the file decide the path: the compound-file signature leads to a
 * search of the container's streams through libgsf, a plausible BOF record means the whole file is
 * the stream, and anything else is only described. The signature has to be tested first, since a
 * container passes neither of the other checks. Both successful paths refuse more than
 * XlsLimits::kMaxStreamBytes before the workbook is loaded into memory.
 */
#include "sheets/XlsContainer.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>

#include <QFile>

#include <memory>
#include <utility>

namespace sollerin::sheets {

namespace {

const QByteArray kCompoundMagic = QByteArrayLiteral("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
// The checks on the file's kind see only this much, so markup that names itself further in gets
// the more general description.
constexpr qsizetype kSniffBytes = 8192;

struct Unref {
    // libgsf objects are reference-counted GObjects: the reference is dropped, not deleted.
    // unique_ptr skips this call for null, so a failed constructor call needs no extra care.
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GsfPtr = std::unique_ptr<T, Unref>;

Error failure(const QString& text)
{
    return Error::program(text, 1);
}

// `what` lands in the middle of the sentence, so it needs its article and a small first letter;
// `advice` is a full sentence of its own.
QString notAWorkbook(const QString& what, const QString& advice)
{
    return QStringLiteral("This file is %1, not an Excel 97-2003 workbook, although its name ends in .xls. %2")
        .arg(what, advice);
}

QString saveAsWorkbook()
{
    return QStringLiteral("Open it in a spreadsheet program and save it as an Excel workbook to import it.");
}

// UTF-16 text: a byte-order mark, or an ASCII character followed by a zero byte.
bool isUtf16(const QByteArray& head)
{
    return head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF") ||
           (head.size() > 1 && head[0] != 0 && head[1] == 0);
}

// The start of a file as text, for telling markup and plain text apart.
QString headText(const QByteArray& head)
{
    if (!isUtf16(head))
        return QString::fromUtf8(head.startsWith("\xEF\xBB\xBF") ? head.mid(3) : head);
    const bool bigEndian = head.startsWith("\xFE\xFF");
    QByteArray units = head.startsWith("\xFF\xFE") || bigEndian ? head.mid(2) : head;
    // fromUtf16 takes whole 16-bit units, so an odd last byte is dropped: 5 bytes become 4, giving
    // 2 units.
    units.truncate(units.size() & ~qsizetype(1));
    if (bigEndian) {
        // Swaps each pair into little-endian order, so 00 3C becomes 3C 00, which a little-endian
        // machine reads as '<'.
        for (qsizetype i = 0; i < units.size(); i += 2)
            std::swap(units[i], units[i + 1]);
    }
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(units.constData()), units.size() / 2);
}

// What a file that is neither a compound file nor a bare workbook stream is.
QString whatItIs(const QByteArray& head)
{
    if (head.isEmpty())
        return QStringLiteral("The file is empty.");
    if (head.startsWith("PK\x03\x04"))
        return notAWorkbook(
            QStringLiteral("a newer Excel workbook (.xlsx) or another zip package"),
            QStringLiteral("If it is an Excel workbook, rename it to end in .xlsx and import it again."));
    const QString text = headText(head).trimmed().toLower();
    // Goes from the narrowest description to the widest, because a spreadsheet or an XHTML page
    // would also pass as an XML document. The text is in lower case by now, so the patterns must
    // be too.
    if (text.startsWith(u'<')) {
        if (text.contains(QLatin1String("<workbook")) &&
            text.contains(QLatin1String("urn:schemas-microsoft-com:office:spreadsheet")))
            return notAWorkbook(QStringLiteral("an XML Spreadsheet 2003"), saveAsWorkbook());
        if (text.contains(QLatin1String("<html")) || text.contains(QLatin1String("<!doctype html")) ||
            text.contains(QLatin1String("<table")))
            return notAWorkbook(QStringLiteral("a web page (HTML)"), saveAsWorkbook());
        return notAWorkbook(QStringLiteral("an XML document"), saveAsWorkbook());
    }
    // UTF-16 text is full of zero bytes by nature, so the raw bytes are checked for them only in
    // 8-bit text; a zero character after decoding rules out text in both.
    if (!text.contains(QChar(0)) && (isUtf16(head) || !head.contains('\0')))
        return notAWorkbook(QStringLiteral("plain text"),
                            QStringLiteral("If it holds one address per line, rename it to end in .txt or .csv and "
                                           "import it again."));
    return QStringLiteral("The file is not an Excel 97-2003 workbook.");
}

// A workbook stream without a container starts with a BOF record (Excel 2.x to 97).
bool bareWorkbookStream(const QByteArray& head)
{
    if (head.size() < 8)
        return false;
    // Record type and length are little-endian: 09 08 10 00 gives type 0x0809 and length 16, which
    // is accepted.
    const int type = quint8(head[0]) | (quint8(head[1]) << 8);
    const int length = quint8(head[2]) | (quint8(head[3]) << 8);
    return (type == 0x0809 || type == 0x0009 || type == 0x0209 || type == 0x0409) && length >= 4 && length <= 20;
}

Result<QByteArray> tooLarge()
{
    return failure(QStringLiteral("The workbook is larger than %1 MB, more than can be read.")
                       .arg(XlsLimits::kMaxStreamBytes / (1024 * 1024)));
}

Result<QByteArray> fromCompoundFile(const QString& path)
{
    GError* err = nullptr;
    GsfPtr<GsfInput> input(gsf_input_stdio_new(QFile::encodeName(path).constData(), &err));
    if (!input) {
        // The message is copied before g_clear_error frees it.
        const QString why = err ? QString::fromUtf8(err->message) : QString();
        g_clear_error(&err);
        return failure(QStringLiteral("The file cannot be opened: %1").arg(why));
    }
    GsfPtr<GsfInfile> container(gsf_infile_msole_new(input.get(), &err));
    if (!container) {
        g_clear_error(&err);
        return failure(QStringLiteral("The workbook is damaged: its container cannot be read."));
    }
    // -1 stands for not found; the first stream of each name wins.
    int workbook = -1;
    int book = -1;
    bool encrypted = false;
    const int children = gsf_infile_num_children(container.get());
    for (int i = 0; i < children; ++i) {
        const char* raw = gsf_infile_name_by_index(container.get(), i);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        if (workbook < 0 && name.compare(u"Workbook", Qt::CaseInsensitive) == 0)
            workbook = i;
        else if (book < 0 && name.compare(u"Book", Qt::CaseInsensitive) == 0)
            book = i;
        else if (name == u"EncryptedPackage" || name == u"EncryptionInfo")
            encrypted = true;
    }
    // Excel 97 may save both; the newer stream is the one to read.
    const int chosen = workbook >= 0 ? workbook : book;
    // Encryption is reported only when no workbook stream exists. A workbook stream that is itself
    // encrypted is still returned, and its protection is for the reader of the records to notice.
    if (chosen < 0) {
        if (encrypted)
            return failure(QStringLiteral("The workbook is protected by a password."));
        return failure(QStringLiteral("The file is an Office document without a workbook (perhaps a text or "
                                      "presentation document), not an Excel workbook."));
    }
    GsfPtr<GsfInput> stream(gsf_infile_child_by_index(container.get(), chosen));
    if (!stream)
        return failure(QStringLiteral("The workbook is damaged: its workbook stream cannot be opened."));
    const gsf_off_t size = gsf_input_size(stream.get());
    // Checked before the allocation below, because the size comes from the file.
    if (size > XlsLimits::kMaxStreamBytes)
        return tooLarge();
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    // An empty stream skips the read and comes back as an empty array, not as an error.
    if (size > 0 && !gsf_input_read(stream.get(), size_t(size), reinterpret_cast<guint8*>(bytes.data())))
        return failure(QStringLiteral("The workbook is damaged or truncated: its workbook stream cannot be read."));
    return bytes;
}

} // namespace

Result<QByteArray> readWorkbookStream(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("The file cannot be opened: %1").arg(file.errorString()));
    const QByteArray head = file.read(kSniffBytes);
    if (head.startsWith(kCompoundMagic))
        return fromCompoundFile(path);
    if (!bareWorkbookStream(head))
        return failure(whatItIs(head));
    if (file.size() > XlsLimits::kMaxStreamBytes)
        return tooLarge();
    // The sniffing moved the position by up to kSniffBytes; without going back, readAll would
    // return the stream without its beginning.
    if (!file.seek(0))
        return failure(QStringLiteral("The file cannot be read: %1").arg(file.errorString()));
    QByteArray bytes = file.readAll();
    // readAll has no failure value of its own: it returns what it got, so only error() tells a
    // broken read from a complete one.
    if (file.error() != QFileDevice::NoError)
        return failure(QStringLiteral("The file cannot be read: %1").arg(file.errorString()));
    return bytes;
}

} // namespace sollerin::sheets
