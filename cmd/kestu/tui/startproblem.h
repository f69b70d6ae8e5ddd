#pragma once

// The one line that tells the user why kestu ended at start instead of drawing, and what to do
// about it, and the screen shown while a slow start waits for the tool. The texts that come
// from outside are cleaned of control characters.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/runs.h"
#include "utils/cmd.h"

namespace kestu::tui {

std::string NarrowTerminalProblem(int64_t width);

// The version query failed with `error`; `tool` is where hy-smi lies on PATH, if anywhere.
std::string DeviceToolProblem(const utils::CommandLocation& tool, std::string_view error);

std::string HostStatisticsProblem(std::string_view error);

// The screen of a start that has waited `waited` for the runs under way, `width` columns wide.
std::string StartWaiting(const std::vector<gpu::RunTracker::Run>& running,
                         std::chrono::steady_clock::duration waited, int64_t width);

}  // namespace kestu::tui
