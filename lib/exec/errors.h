#pragma once

#include <string>

namespace exec {

// The system's description of an errno value, starting in lower case ("permission denied").
// Unlike strerror, safe to call from several threads.
std::string ErrnoText(int err);

}  // namespace exec
