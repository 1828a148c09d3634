/*
 * Converts text to and from the bytes of a named charset through ICU. Each call opens its own
 * converter, which the smart pointer closes on every return path, so calls share no converter
 * state. An unknown charset or a failed conversion gives nullopt, never partial output.
 */
#include "platform/CharsetCodec.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <memory>

namespace sollerin::platform {
namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter openConverter(const QString& charset) {
  // ICU opens its default converter for an empty name, so a blank charset has to be turned away
  // here or it would pass as known.
  if (charset.trimmed().isEmpty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(charset.trimmed().toLatin1().constData(), &status));
  if (U_FAILURE(status)) return {};
  return converter;
}

}  // namespace

bool isKnownCharset(const QString& charset) { return openConverter(charset) != nullptr; }

std::optional<QByteArray> encodeText(const QString& text, const QString& charset,
                                     Unmappable unmappable) {
  Converter converter = openConverter(charset);
  if (!converter) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // The choice matters only for characters the charset lacks: in ISO-8859-1 the euro sign, U+20AC,
  // becomes "&#8364;" with HtmlEscape and "?" otherwise.
  if (unmappable == Unmappable::HtmlEscape) {
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_ESCAPE_XML_DEC,
                          nullptr, nullptr, &status);
  } else {
    ucnv_setSubstChars(converter.get(), "?", 1, &status);
  }
  if (U_FAILURE(status)) return std::nullopt;
  const auto* source = reinterpret_cast<const UChar*>(text.utf16());
  const auto length = static_cast<int32_t>(text.size());
  // Escapes can grow one character to "&#1114111;", so leave room for that.
  QByteArray out(static_cast<qsizetype>(UCNV_GET_MAX_BYTES_FOR_STRING(length, ucnv_getMaxCharSize(converter.get()))) + 10 * length + 16,
                 Qt::Uninitialized);
  int32_t written = ucnv_fromUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()),
                                    source, length, &status);
  // On overflow ICU still returns the full length needed, so the second call gets a buffer of
  // exactly that size. The status must be reset first, because ICU functions return at once when
  // handed a failure code.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.resize(written);
    written = ucnv_fromUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()), source,
                              length, &status);
  }
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(written);
  return out;
}

std::optional<QString> decodeText(const QByteArray& bytes, const QString& charset) {
  Converter converter = openConverter(charset);
  if (!converter) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // Two UTF-16 units for each byte plus 16, so 10 bytes get room for 36. There is no second try as
  // in encodeText: an overflow gives nullopt. Malformed bytes do not fail, as ICU's default is to
  // substitute U+FFFD.
  QString out(bytes.size() * 2 + 16, Qt::Uninitialized);
  int32_t written = ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(out.data()),
                                  static_cast<int32_t>(out.size()), bytes.constData(),
                                  static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(written);
  return out;
}

}  // namespace sollerin::platform
