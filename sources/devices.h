#pragma once

// One record per device, merged from the sources of one reading. A figure no source gave in
// this reading is absent.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "sources/readings.h"

namespace kestu::sources {

struct Device {
  int64_t id = 0;
  bool inFullReport = false;                    // the full report of this reading listed the device
  std::optional<std::string> name;              // full report
  std::optional<std::string> performanceLevel;  // full report, then status table
  std::optional<std::string> busId;             // full report
  std::optional<float> temperature;             // status table
  std::optional<float> powerAverage;            // full report, then status table
  std::optional<float> powerCap;                // full report, else status table (PwrCap)
  std::optional<uint64_t> memoryTotalBytes;     // memory report
  std::optional<uint64_t> memoryUsedBytes;      // memory report
  std::optional<float> memoryUsedPercent;       // full report, then status table
  std::optional<float> utilization;             // full report, then status table
  std::optional<bool> ecc;                      // ECC report
  std::optional<bool> mig;                      // no MIG query exists: always absent
  std::optional<std::string> powerMode;         // status table
  bool operator==(const Device&) const = default;
};

// Every device that a succeeded source of `r` reports. Where two sources give a figure, the
// later one in the list above wins when it knows the figure.
std::map<int64_t, Device> MergeDevices(const DeviceReadings& r);

}  // namespace kestu::sources
