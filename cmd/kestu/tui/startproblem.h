#pragma once

// The one line that tells the user why kestu ended at start instead of drawing, and what to do
// about it. The texts that come from outside are cleaned of control characters.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestu::tui {

std::string NarrowTerminalProblem(int64_t width);

// The version query failed with `error`; `found` tells whether hy-smi lies on PATH at all.
std::string DeviceToolProblem(bool found, std::string_view error);

std::string HostStatisticsProblem(std::string_view error);

}  // namespace kestu::tui
