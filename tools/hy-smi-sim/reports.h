#pragma once

// The text of each of the seven invocations, built from the model.

#include <cstdint>
#include <vector>

#include "tools/hy-smi-sim/model.h"
#include "tools/hy-smi-sim/output.h"
#include "tools/hy-smi-sim/settings.h"

namespace hysmi {

struct ReportInput {
  const Model& model;
  // One pid per process sample, used by --showpids only.
  const std::vector<int64_t>& pids;
  // Texts that reach the screen (series, vendors, performance level, mode, driver version)
  // carry escape sequences and C1 bytes.
  bool escapes = false;
};

Output Report(Invocation which, const ReportInput& in);

// The PCI bus id of a device, e.g. "0000:03:00.0".
std::string BusId(int64_t id);

}  // namespace hysmi
