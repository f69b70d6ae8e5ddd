#pragma once

// The device tool: runs hy-smi with its seven argument lists and turns each output into records.
// Init() compiles the patterns and must run before any other call.

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/runs.h"
#include "gpu/version_info.h"
#include "lib/exec/exec.h"
#include "utils/unit.h"

namespace kestu::exec {
class ChildUsage;
}

namespace kestu::gpu {

using Error = std::string;
template <typename T>
using Result = std::expected<T, Error>;

// Package start-up: compiles every pattern and builds HeaderMap.
void Init();

// How the Get… queries run hy-smi. Every run has a time-out of 10 seconds; a deadline shortens
// it, and a run that would start past the deadline fails without starting.
struct RunOptions {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::string tool;                   // the tool's path; empty: "hy-smi" searched on PATH
  exec::ChildUsage* usage = nullptr;  // when set, told what each run's child cost
  // Null, or the canceller that ends the run at once (exec::Canceller).
  const exec::Canceller* cancel = nullptr;
  // Null, or where the run is listed while it is under way.
  RunTracker* tracker = nullptr;
};

Result<HYVersionInfo> GetHYVersionInfo(const RunOptions& options = {});

// Every figure and text below is optional: a tool prints no line, "N/A" or "not supported"
// for what a device or release cannot give, and such a figure is unknown, never 0 or empty.

// -a: the full report.
struct ClockInfo {
  std::optional<int64_t> Level;
  std::string Freq;
  bool operator==(const ClockInfo&) const = default;
};

struct PcieClockInfo {
  std::optional<int64_t> Level;
  std::string Freq;
  std::string BandWidth;
  std::string Times;
  bool operator==(const PcieClockInfo&) const = default;
};

struct SMIAllOutput {
  int64_t Id = 0;
  std::optional<std::string> DeviceId;
  std::optional<std::string> VBIOSVersion;
  std::optional<float> TempEdge;
  std::optional<float> TempJunction;
  std::optional<float> TempMem;
  std::optional<float> TempCores;
  std::optional<ClockInfo> FClock;
  std::optional<ClockInfo> MClock;
  std::optional<ClockInfo> SClock;
  std::optional<ClockInfo> SOCClock;
  std::optional<PcieClockInfo> PCIEClock;
  std::optional<std::string> PerLevel;
  std::optional<float> MaxPwr;
  std::optional<float> AvgPwr;
  std::optional<float> HCUUsage;
  std::optional<float> HCUMemUsage;
  std::optional<std::string> HCUMemVendor;
  std::optional<int64_t> PCIERelayCount;
  std::optional<std::string> SerialNumber;
  std::optional<float> Voltage;
  std::optional<std::string> PCIBus;
  std::optional<std::string> MECFWVersion;
  std::optional<std::string> MEC2FWVersion;
  std::optional<std::string> RLCFWVersion;
  std::optional<std::string> SDMAVersion;
  std::optional<std::string> SDMA2Version;
  std::optional<std::string> SMCVersion;
  std::optional<std::string> CardSeries;
  std::optional<std::string> CardVendor;
  bool operator==(const SMIAllOutput&) const = default;
};
Result<std::map<int64_t, SMIAllOutput>> GetSMIAllOutput(const RunOptions& options = {});
std::optional<SMIAllOutput> parseSMIAllOutput(int64_t id, std::string_view str);
// Gathers the tagged lines of a whole -a output by device and parses each device.
Result<std::map<int64_t, SMIAllOutput>> parseSMIAllReport(std::string_view output);

// No arguments: the status table. `PwrCap` comes from a column that older tables lack, `Fan`
// (the fan's share of its top speed, in percent) from one that only older tables have; the
// oldest have no `Mode` column.
struct DCURunningInfo {
  int64_t Id = 0;
  std::optional<float> Temp;
  std::optional<float> AvgPower;
  std::optional<std::string> PerformanceLevel;
  std::optional<float> MemPerc;
  std::optional<float> HCUPerc;
  std::optional<std::string> Mode;
  std::optional<float> PwrCap;
  std::optional<float> Fan;
  bool operator==(const DCURunningInfo&) const = default;
};
extern const std::map<std::string, std::string>& HeaderMap();
Result<std::map<int64_t, DCURunningInfo>> GetRunningInfo(const RunOptions& options = {});
Result<std::map<int64_t, DCURunningInfo>> parseRunningInfo(std::string_view info);

// --showpids: the processes that hold device resources. A record always has its pid and at
// least one bus id; the figures may be unknown.
struct DCUPidInfo {
  int32_t Pid = 0;
  std::optional<uint64_t> PASId;
  std::vector<std::string> HCUNode;
  std::vector<std::string> HCUIndex;
  std::vector<std::string> GPUID;
  std::vector<std::string> PCIBus;
  std::optional<utils::MemorySize> VRamUsed;
  std::optional<int64_t> VRamUsedPercent;  // also unknown when the tool prints "inf"
  std::optional<int64_t> SDMAUsed;
  bool operator==(const DCUPidInfo&) const = default;
};
Result<std::vector<DCUPidInfo>> GetDCUPidInfo(const RunOptions& options = {});
Result<std::vector<DCUPidInfo>> parseDCUPidInfo(std::string_view s);

// --showecc and --showmeminfo vram. Each amount keeps the unit the tool printed it in.
struct DCUMemInfo {
  int64_t Id = 0;
  std::optional<utils::MemorySize> Total;
  std::optional<utils::MemorySize> Used;
  bool operator==(const DCUMemInfo&) const = default;
};
Result<std::map<int64_t, bool>> GetEccInfo(const RunOptions& options = {});
Result<std::map<int64_t, bool>> parseEccInfo(std::string_view str);
Result<std::map<int64_t, DCUMemInfo>> GetDCUMemInfo(const RunOptions& options = {});
Result<std::map<int64_t, DCUMemInfo>> parseDCUMemInfo(std::string_view str);

}  // namespace kestu::gpu
