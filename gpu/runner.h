#pragma once

#include <string>
#include <vector>

#include "gpu/hysmi.h"

namespace kestu::gpu {

enum class Streams { StdoutOnly, Merged };

// Runs hy-smi (from PATH, or the tool `options` names) with `args`; the captured text, or the run's
// error (output dropped).
Result<std::string> runTool(const std::vector<std::string>& args, Streams streams,
                            const RunOptions& options = {});

}  // namespace kestu::gpu
