#include "core/ErrnoText.h"

#include <cstring>

namespace sollerin::core {

QString errnoText(int code)
{
    char buffer[256];
    // The GNU strerror_r returns the text: a constant string, or `buffer`.
    return QString::fromLocal8Bit(strerror_r(code, buffer, sizeof buffer));
}

} // namespace sollerin::core
