#pragma once
// The font of the text of a message body that names none: the editor shows
// it, and every message built carries it around the body, so that a mail
// reader shows such text as it was written rather than at its own default.

#include <QString>
#include <QStringList>

namespace sollerin {

inline constexpr int kBodyFontPoints = 9;

// The first family a system has, in this order.
inline QStringList bodyFontFamilies()
{
    return {QStringLiteral("Arial"), QStringLiteral("Helvetica"), QStringLiteral("sans-serif")};
}

// The same as the declarations of a style attribute:
// "font-family:Arial, Helvetica, sans-serif; font-size:9pt".
inline QString bodyFontStyle()
{
    return QStringLiteral("font-family:") + bodyFontFamilies().join(QStringLiteral(", ")) +
           QStringLiteral("; font-size:") + QString::number(kBodyFontPoints) + QStringLiteral("pt");
}

} // namespace sollerin
