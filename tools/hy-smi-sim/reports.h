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
  // Some figures printed as "N/A", as a tool that cannot reach the management interface does.
  bool notAvailable = false;
  // The naming of older releases: "DCU" for "HCU", and the eight-column status table.
  bool older = false;
  // The status table of the oldest releases: a fan column, no power cap, no power mode, and
  // temperatures with a lowercase "c".
  bool fanTable = false;
  // Lines of the full report that some devices and releases lack: the core temperature, the
  // power cap and the bus id.
  bool missingLines = false;
};

Output Report(Invocation which, const ReportInput& in);

// The PCI bus id of a device, e.g. "0000:03:00.0".
std::string BusId(int64_t id);

}  // namespace hysmi
