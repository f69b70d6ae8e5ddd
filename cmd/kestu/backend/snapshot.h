#pragma once

// One reading of everything the screen shows, for a script or a bug report: the versions, every
// device with every figure, and the device processes with their facts and workloads, as JSON.

#include <chrono>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/version_info.h"
#include "sources/devices.h"
#include "sources/processes.h"

namespace kestu::backend {

// The version of the JSON's layout: raised when a field changes meaning or goes, not when one
// is added.
inline constexpr int kSnapshotSchema = 1;

struct Snapshot {
  std::chrono::system_clock::time_point time;
  std::string host;
  std::optional<gpu::HYVersionInfo> versions;  // absent when the tool's version query failed
  std::map<int64_t, sources::Device> devices;
  std::vector<sources::DeviceProcess> processes;
};

// Runs every device source once, side by side, and reads the listed processes' facts and
// workloads.
Snapshot ReadSnapshot();

// The snapshot as JSON, its fields in a fixed order; an unknown figure is null. `kestuVersion` is
// the program's own.
nlohmann::ordered_json SnapshotJson(const Snapshot& snapshot, std::string_view kestuVersion);

// The JSON text: indented, one field a line, and never failing on a text that is not UTF-8
// (such bytes become U+FFFD).
std::string SnapshotText(const nlohmann::ordered_json& json);

}  // namespace kestu::backend
