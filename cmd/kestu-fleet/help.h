#pragma once

// The help view that "h" opens over the fleet view: the keys, and what each part shows.

#include <cstdint>
#include <string>

namespace kestu::fleet {

std::string WithHelp(const std::string& screen, int64_t width);

}  // namespace kestu::fleet
