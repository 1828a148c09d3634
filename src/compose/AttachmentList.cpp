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
    // Paths typed or stored on another system may use either separator.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? path : path.mid(cut + 1);
}

QString AttachmentList::entryText(const QString& path)
{
    return fileName(path) + QStringLiteral("; ");
}

} // namespace sollerin::compose
