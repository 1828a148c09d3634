#include "compose/AttachmentList.h"

namespace sollerin::compose {

void AttachmentList::add(const QString& path)
{
    if (path.isEmpty())
        return;
    slots_.last() = path;
    slots_.append(QString());
}

QString AttachmentList::fileName(const QString& path)
{
    // A path of this system ends at its last "/"; a backslash there is part
    // of the name. Only a path stored on a system that separates with
    // backslashes (C:\Offers\..., \\server\share\...) is cut at its last backslash.
    const bool backslashes =
        !path.contains(QLatin1Char('/')) &&
        (path.startsWith(QLatin1String("\\\\")) || (path.size() > 2 && path.at(0).isLetter() &&
                                                    path.at(1) == QLatin1Char(':') && path.at(2) == QLatin1Char('\\')));
    const qsizetype cut = path.lastIndexOf(backslashes ? QLatin1Char('\\') : QLatin1Char('/'));
    return cut < 0 ? path : path.mid(cut + 1);
}

QString AttachmentList::entryText(const QString& path)
{
    return fileName(path) + QStringLiteral("; ");
}

} // namespace sollerin::compose
