#pragma once
// Conversion of message text into the character set chosen for a message.
// Every code of the character-set list is converted here rather than by the
// C library, which lacks several of them.
#include <QByteArray>
#include <QString>

#include <optional>

namespace sollerin::mail {

enum class Unmappable {
    Question, // characters the set cannot hold become '?'
    HtmlEscape, // ... become decimal character references (&#12345;)
};

// True when text can be converted into the named character set.
bool isKnownCharset(const QString& charset);

// The text in the named character set; nullopt for an unknown set.
std::optional<QByteArray> encodeText(const QString& text, const QString& charset,
                                     Unmappable unmappable = Unmappable::Question);

// The bytes read in the named character set; nullopt for an unknown set.
std::optional<QString> decodeText(const QByteArray& bytes, const QString& charset);

} // namespace sollerin::mail
