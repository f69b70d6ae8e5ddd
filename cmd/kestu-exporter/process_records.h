#pragma once

// The exporter's device process records, from the data layer's: what the series and labels of
// one process carry, and nothing more (never its command line).

#include <vector>

#include "cmd/kestu-exporter/collection.h"
#include "sources/processes.h"

namespace kestu::exporter {

// In device and pid order. The container label is the short id.
std::vector<ProcessRecord> ProcessRecords(const std::vector<sources::DeviceProcess>& processes);

}  // namespace kestu::exporter
