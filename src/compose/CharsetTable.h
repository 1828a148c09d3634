#pragma once
// The character sets a message can be written in: the display names of the
// "Encoding" list and the charset code each stands for, in list order.

#include <QString>

#include <array>

namespace sollerin::compose {

struct Charset {
    const char* displayName;
    const char* code;
};

// The charset a new SMTP session starts with; the "Encoding" list selects it at
// start. The sending component uses the same value as its default.
inline constexpr const char* kSmtpDefaultCharset = "utf-8";

class CharsetTable {
public:
    static constexpr int kRows = 28;
    // Selected when the component's default matches no code: "Western European(ISO)".
    static constexpr int kFallbackRow = 26;

    static const std::array<Charset, kRows>& rows();
    static int size() { return kRows; }
    // Empty text for a row outside the table (nothing selected).
    static QString displayName(int row);
    static QString code(int row);
    // The row whose code equals `code`, letter case ignored; -1 when none does.
    static int rowOfCode(const QString& code);
    // The row the list starts on for the component's default charset.
    static int defaultRow(const QString& componentDefault = QString::fromLatin1(kSmtpDefaultCharset));
};

} // namespace sollerin::compose
