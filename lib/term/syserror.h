#pragma once

#include <string>

namespace term {

// The system's text for `err` (an errno value), in lower case: "bad file descriptor".
std::string SystemError(int err);

}  // namespace term
