#pragma once
// The system's text for an errno value, from any thread.

#include <QString>

namespace sollerin::core {

// What strerror() says of `code`, without its buffer shared by every thread.
QString errnoText(int code);

} // namespace sollerin::core
