#pragma once

// The device tool's sources (source_devices.cpp, source_version.cpp) and the families of what
// they give (device_families.cpp), which the tests build from hand-made records.

#include <prometheus/metric_family.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "cmd/kestu-exporter/source.h"
#include "gpu/hysmi.h"
#include "sources/devices.h"

namespace kestu::exporter {

// The names of the sources, as the `source` label gives them.
inline constexpr const char* kSourceAll = "all";
inline constexpr const char* kSourceStatus = "status";
inline constexpr const char* kSourceMeminfo = "meminfo";
inline constexpr const char* kSourceEcc = "ecc";
inline constexpr const char* kSourceVersion = "version";
inline constexpr const char* kSourcePids = "pids";
inline constexpr const char* kSourceDocker = "docker";

using Families = std::vector<prometheus::MetricFamily>;

// The device sources give records, not families: the collection merges them into one record
// a device (sources::MergeDevices, as kestu does) and builds the device families from that.
std::unique_ptr<Source> NewStatusSource();   // in every collection
std::unique_ptr<Source> NewMeminfoSource();  // in every collection
// The full report (identity, sensors, power cap, clocks) and the ECC report, refreshed in the
// background every `every`: they are the slowest runs of the tool.
std::unique_ptr<Source> NewFullReportSource(std::chrono::milliseconds every);
std::unique_ptr<Source> NewEccSource(std::chrono::milliseconds every);

// The families of the merged device records: a figure a record lacks leaves its series out.
Families DeviceFamilies(const std::map<int64_t, sources::Device>& devices);

// The driver's and the tool's versions, refreshed every `every`.
std::unique_ptr<Source> NewVersionSource(std::chrono::milliseconds every);
Families VersionFamilies(const gpu::HYVersionInfo& version);

}  // namespace kestu::exporter
