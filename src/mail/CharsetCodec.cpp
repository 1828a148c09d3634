#include "mail/CharsetCodec.h"

#include <QList>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <memory>
#include <vector>

namespace sollerin::mail {
namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter openConverter(const QString& charset)
{
    if (charset.trimmed().isEmpty())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(charset.trimmed().toLatin1().constData(), &status));
    if (U_FAILURE(status))
        return {};
    return converter;
}

// The HZ converter may open its output with a stray "~}" and may leave it in
// GB mode at the end; rewrite the escapes so modes switch only when needed
// and the text ends in ASCII mode. In GB mode bytes come in pairs whose first
// byte is never '~', so a '~' at a pair boundary is always an escape.
QByteArray normaliseHz(const QByteArray& in)
{
    QByteArray out;
    out.reserve(in.size() + 2);
    bool gb = false;
    qsizetype i = 0;
    while (i < in.size()) {
        if (in.at(i) == '~' && i + 1 < in.size()) {
            const char next = in.at(i + 1);
            if (next == '{' || next == '}') {
                const bool toGb = next == '{';
                if (toGb != gb)
                    out.append(toGb ? "~{" : "~}");
                gb = toGb;
                i += 2;
                continue;
            }
            if (!gb) {
                out.append(in.mid(i, 2)); // "~~" or "~" + newline
                i += 2;
                continue;
            }
        }
        const qsizetype width = gb ? 2 : 1;
        out.append(in.mid(i, width));
        i += width;
    }
    if (gb)
        out.append("~}");
    return out;
}

// True when the converter, which stops at characters it cannot take (see
// checkerFor), takes every character of text.
bool holds(UConverter* converter, const QString& text)
{
    ucnv_reset(converter);
    UErrorCode status = U_ZERO_ERROR;
    const auto length = static_cast<int32_t>(text.size());
    std::vector<char> out(static_cast<size_t>(UCNV_GET_MAX_BYTES_FOR_STRING(length, ucnv_getMaxCharSize(converter))) +
                          16);
    ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                    reinterpret_cast<const UChar*>(text.utf16()), length, &status);
    ucnv_reset(converter);
    return U_SUCCESS(status);
}

Converter checkerFor(const QString& charset)
{
    Converter checker = openConverter(charset);
    UErrorCode status = U_ZERO_ERROR;
    if (checker)
        ucnv_setFromUCallBack(checker.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    return U_SUCCESS(status) ? std::move(checker) : Converter();
}

bool isMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

// A letter with its accents in a form the set holds: as typed, or (as for
// windows-1258, which carries Vietnamese letters partly precomposed and the
// tone marks as combining characters) the base letter joined with one of its
// marks where the set has that letter, the other marks following, or the
// base letter and every mark apart. Empty when no form fits.
QString heldForm(UConverter* converter, const QString& cluster)
{
    if (holds(converter, cluster))
        return cluster;
    const QString decomposed = cluster.normalized(QString::NormalizationForm_D);
    const QList<uint> points = decomposed.toUcs4();
    if (points.isEmpty())
        return {};
    const QString base = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), 1);
    for (qsizetype i = 1; i < points.size(); ++i) {
        const QString pair = base + QString::fromUcs4(reinterpret_cast<const char32_t*>(&points[i]), 1);
        const QString joined = pair.normalized(QString::NormalizationForm_C);
        if (joined.toUcs4().size() != 1)
            continue;
        QString form = joined;
        for (qsizetype j = 1; j < points.size(); ++j)
            if (j != i)
                form += QString::fromUcs4(reinterpret_cast<const char32_t*>(&points[j]), 1);
        if (holds(converter, form))
            return form;
    }
    if (holds(converter, decomposed))
        return decomposed;
    return {};
}

// The text with each letter the set does not hold as typed put in a form it
// holds, where there is one; other characters are left for the converter's
// substitution.
QString inHeldForms(UConverter* converter, const QString& text)
{
    if (holds(converter, text))
        return text;
    const QList<uint> points = text.toUcs4();
    QString out;
    out.reserve(text.size() + 8);
    qsizetype i = 0;
    while (i < points.size()) {
        qsizetype end = i + 1;
        while (end < points.size() && isMark(points[end]))
            ++end;
        const QString cluster = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData() + i), end - i);
        const QString form = heldForm(converter, cluster);
        out += form.isEmpty() ? cluster : form;
        i = end;
    }
    return out;
}

} // namespace

bool isKnownCharset(const QString& charset)
{
    return openConverter(charset) != nullptr;
}

std::optional<QByteArray> encodeText(const QString& text, const QString& charset, Unmappable unmappable)
{
    Converter converter = openConverter(charset);
    if (!converter)
        return std::nullopt;
    const Converter checker = checkerFor(charset);
    const QString prepared = checker ? inHeldForms(checker.get(), text) : text;
    UErrorCode status = U_ZERO_ERROR;
    if (unmappable == Unmappable::HtmlEscape) {
        ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_ESCAPE_XML_DEC, nullptr, nullptr,
                              &status);
    } else {
        ucnv_setSubstChars(converter.get(), "?", 1, &status);
    }
    if (U_FAILURE(status))
        return std::nullopt;
    const auto* source = reinterpret_cast<const UChar*>(prepared.utf16());
    const auto length = static_cast<int32_t>(prepared.size());
    // Escapes can grow one character to "&#1114111;", so leave room for that.
    QByteArray out(static_cast<qsizetype>(UCNV_GET_MAX_BYTES_FOR_STRING(length, ucnv_getMaxCharSize(converter.get()))) +
                       10 * static_cast<qsizetype>(length) + 16,
                   Qt::Uninitialized);
    int32_t written =
        ucnv_fromUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()), source, length, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.resize(written);
        written =
            ucnv_fromUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()), source, length, &status);
    }
    if (U_FAILURE(status))
        return std::nullopt;
    out.resize(written);
    if (qstrcmp(ucnv_getName(converter.get(), &status), "HZ") == 0)
        return normaliseHz(out);
    return out;
}

std::optional<QString> decodeText(const QByteArray& bytes, const QString& charset)
{
    Converter converter = openConverter(charset);
    if (!converter)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    QString out(bytes.size() * 2 + 16, Qt::Uninitialized);
    int32_t written =
        ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                      bytes.constData(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    out.resize(written);
    return out;
}

} // namespace sollerin::mail
