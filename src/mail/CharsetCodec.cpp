#include "mail/CharsetCodec.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <memory>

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
    UErrorCode status = U_ZERO_ERROR;
    if (unmappable == Unmappable::HtmlEscape) {
        ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_ESCAPE_XML_DEC, nullptr, nullptr,
                              &status);
    } else {
        ucnv_setSubstChars(converter.get(), "?", 1, &status);
    }
    if (U_FAILURE(status))
        return std::nullopt;
    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    const auto length = static_cast<int32_t>(text.size());
    // Escapes can grow one character to "&#1114111;", so leave room for that.
    QByteArray out(static_cast<qsizetype>(UCNV_GET_MAX_BYTES_FOR_STRING(length, ucnv_getMaxCharSize(converter.get()))) +
                       10 * length + 16,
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
