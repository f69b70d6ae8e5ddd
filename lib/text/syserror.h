#pragma once

#include <string>

namespace text {

// The system's description of an errno value, starting in lower case ("permission denied",
// "remote I/O error"); "unknown error N" for a value it has no text for. Unlike strerror, safe
// to call from several threads.
std::string ErrnoText(int err);

}  // namespace text
