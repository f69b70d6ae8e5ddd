#pragma once

// One record per device, for both programs: every figure the device tool's parsers read,
// merged from the sources of a reading by one rule. A figure no source gave is absent.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "sources/readings.h"

namespace kestu::sources {

struct DeviceClock {
  std::optional<int64_t> level;
  std::optional<double> hertz;
  bool operator==(const DeviceClock&) const = default;
};

// The PCIe link as the full report's clock line gives it: "level 1 (16.0GT/s, x16 619Mhz)".
struct PcieLink {
  std::optional<int64_t> level;
  std::optional<int64_t> width;              // lanes
  std::optional<double> transfersPerSecond;  // per lane
  std::optional<double> hertz;               // the link's clock
  bool operator==(const PcieLink&) const = default;
};

struct Firmware {
  std::optional<std::string> mec, mec2, rlc, sdma, sdma2, smc;
  bool operator==(const Firmware&) const = default;
};

// The texts that name a device rather than measure it. They come from the full report only,
// and outlive a failed one.
struct DeviceIdentity {
  std::optional<std::string> series;  // the card series, the name the screen shows
  std::optional<std::string> vendor;
  std::optional<std::string> busId;
  std::optional<std::string> serialNumber;
  std::optional<std::string> deviceId;
  std::optional<std::string> vbiosVersion;
  std::optional<std::string> memoryVendor;
  Firmware firmware;
  bool operator==(const DeviceIdentity&) const = default;
};

struct SensorTemperatures {
  std::optional<float> edge, junction, memory, core;
  bool operator==(const SensorTemperatures&) const = default;
};

// Where a figure comes from when several sources give it is decided in MergeDevices alone.
struct Device {
  int64_t id = 0;
  DeviceIdentity identity;                      // full report
  std::optional<std::string> performanceLevel;  // status table, else full report
  std::optional<float> temperature;             // status table
  SensorTemperatures sensors;                   // full report
  std::optional<float> powerAverage;            // status table, else full report
  std::optional<float> powerCap;                // full report, else status table
  std::optional<float> voltageMillivolts;       // full report
  std::optional<uint64_t> memoryTotalBytes;     // memory report
  std::optional<uint64_t> memoryUsedBytes;      // memory report
  std::optional<float> memoryUsedPercent;       // status table, else full report
  std::optional<float> utilization;             // percent; status table, else full report
  std::optional<std::string> powerMode;         // status table
  std::optional<float> fanPercent;              // status table (older releases' Fan column)
  DeviceClock sclk, mclk, fclk, socclk;         // full report
  PcieLink pcie;                                // full report
  std::optional<int64_t> pcieReplays;           // full report
  std::optional<bool> ecc;                      // ECC report
  std::optional<bool> mig;                      // no MIG query exists: always absent
  bool operator==(const Device&) const = default;
};

// Every device that a succeeded source of `r` reports, each figure from the first source of
// its comment above that knows it. Where the full report of `r` ran and failed, `identity`
// stands in for what it would have said of each device.
std::map<int64_t, Device> MergeDevices(const DeviceReadings& r,
                                       const std::map<int64_t, DeviceIdentity>& identity = {});

// Each device source (full report, ECC, memory, status) that ran in `from` replaces its run in
// `into`.
void KeepDeviceReadings(DeviceReadings& into, const DeviceReadings& from);

// Merges readings in turn, keeping each device's identity from the last full report that
// succeeded until another says otherwise: a failed full report costs its readings, not the
// device's name. Safe for use from several threads.
class DeviceIdentities {
 public:
  std::map<int64_t, Device> Merge(const DeviceReadings& r);

 private:
  std::mutex mu_;
  std::map<int64_t, DeviceIdentity> kept_;
};

// The devices of a run, from reading to reading, for a program that reads the slow sources
// (the full report, the ECC report) less often than the others: a reading that did not run a
// source counts with that source's last run, identities are kept as DeviceIdentities keeps
// them, and a device once seen stays, with every figure no source gives any more unknown.
// Safe for use from several threads.
class DeviceTable {
 public:
  // Takes one reading and returns every device seen so far.
  std::map<int64_t, Device> Update(const DeviceReadings& r);
  // What the last Update returned.
  std::map<int64_t, Device> Devices() const;

 private:
  mutable std::mutex mu_;
  DeviceReadings last_;  // each source's last run
  DeviceIdentities identities_;
  std::map<int64_t, Device> devices_;
};

}  // namespace kestu::sources
