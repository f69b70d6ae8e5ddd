#pragma once

// One refresh of the device state: the device sources of the tick and the process listing run
// side by side, so that a slow tool costs one run's time rather than two.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cmd/kestu/backend/main.h"
#include "gpu/hysmi.h"

namespace kestu::backend {

// A run of the tool that failed: its command line and why.
struct RunProblem {
  std::string run;  // "hy-smi --showpids"
  std::string why;  // "timed out after 10s"
  bool operator==(const RunProblem&) const = default;
};

struct Refreshed {
  std::map<int64_t, DCUInfo> devices;  // the device table after this refresh
  std::map<int64_t, std::vector<DCUProcessInfo>> processes;
  // Why the process listing failed: the lists are then unknown, not empty.
  std::optional<std::string> processListProblem;
  std::vector<RunProblem> problems;  // every run that failed, in a fixed order of sources
};

// Runs every device source (the full report and the ECC report too when `full`) and the
// process listing side by side, folds the devices into the device table and builds the
// process lists. Safe off the screen's thread; one refresh at a time.
Refreshed Refresh(bool full, const gpu::RunOptions& options = {});

}  // namespace kestu::backend
