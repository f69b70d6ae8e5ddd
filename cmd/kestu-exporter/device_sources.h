#pragma once

// The device tool's sources, one file each (source_<name>.cpp): a factory for the source and
// the families of its records, which the tests build from hand-made records.

#include <prometheus/metric_family.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "cmd/kestu-exporter/source.h"
#include "gpu/hysmi.h"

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

// The power cap is the full report's, else the status table's (kestu takes it the same way):
// both sources give the family, the full report first in the sources' order.
inline constexpr const char* kPowerCapFamily = "kestu_dcu_power_cap_watts";
inline constexpr const char* kPowerCapHelp =
    "Package power cap of the DCU in watts; from the full device report, read at most once a "
    "minute, or the status table where the report gives none.";

// The status table, in every collection.
std::unique_ptr<Source> NewStatusSource();
Families StatusFamilies(const std::map<int64_t, gpu::DCURunningInfo>& status);

// The memory report, in every collection.
std::unique_ptr<Source> NewMeminfoSource();
Families MeminfoFamilies(const std::map<int64_t, gpu::DCUMemInfo>& meminfo);

// The full report (identity, sensors, power cap, clocks), refreshed every `every`.
std::unique_ptr<Source> NewFullReportSource(std::chrono::milliseconds every);
Families FullReportFamilies(const std::map<int64_t, gpu::SMIAllOutput>& all);

// The ECC report, refreshed every `every`.
std::unique_ptr<Source> NewEccSource(std::chrono::milliseconds every);
Families EccFamilies(const std::map<int64_t, bool>& ecc);

// The driver's and the tool's versions, refreshed every `every`.
std::unique_ptr<Source> NewVersionSource(std::chrono::milliseconds every);
Families VersionFamilies(const gpu::HYVersionInfo& version);

// A clock frequency text of the tool ("1600Mhz", "1.2GHz") in hertz, or nothing.
std::optional<double> ParseFrequency(std::string_view text);

}  // namespace kestu::exporter
