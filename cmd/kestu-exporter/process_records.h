#pragma once

// The device process records of one listing, with each process's host facts.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cmd/kestu-exporter/collection.h"
#include "gpu/hysmi.h"
#include "lib/procfs/reader.h"

namespace kestu::exporter {

// The program's name from its arguments: the last path element of the first one.
std::string CommandName(const std::vector<std::string>& args);

// One record per device and pid named by the listing (a pid listed twice for one device keeps
// its first entry), in device and pid order. `containers` maps a pid to its container's id.
std::vector<ProcessRecord> BuildProcessRecords(const std::vector<gpu::DCUPidInfo>& listing,
                                               const procfs::Reader& reader,
                                               const std::map<int32_t, std::string>& containers);

}  // namespace kestu::exporter
