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

#include "gpu/version_info.h"
#include "utils/unit.h"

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
};

Result<HYVersionInfo> GetHYVersionInfo(const RunOptions& options = {});

// -a: the full report.
struct ClockInfo {
  int64_t Level = 0;
  std::string Freq;
  bool operator==(const ClockInfo&) const = default;
};

struct PcieClockInfo {
  int64_t Level = 0;
  std::string Freq;
  std::string BandWidth;
  std::string Times;
  bool operator==(const PcieClockInfo&) const = default;
};

struct SMIAllOutput {
  int64_t Id = 0;
  std::string DeviceId;
  std::string VBIOSVersion;
  float TempEdge = 0;
  float TempJunction = 0;
  float TempMem = 0;
  float TempCores = 0;
  std::optional<ClockInfo> FClock;
  std::optional<ClockInfo> MClock;
  std::optional<ClockInfo> SClock;
  std::optional<ClockInfo> SOCClock;
  std::optional<PcieClockInfo> PCIEClock;
  std::string PerLevel;
  float MaxPwr = 0;
  float AvgPwr = 0;
  float HCUUsage = 0;
  float HCUMemUsage = 0;
  std::string HCUMemVendor;
  int64_t PCIERelayCount = 0;
  std::string SerialNumber;
  float Voltage = 0;
  std::string PCIBus;
  std::string MECFWVersion;
  std::string MEC2FWVersion;
  std::string RLCFWVersion;
  std::string SDMAVersion;
  std::string SDMA2Version;
  std::string SMCVersion;
  std::string CardSeries;
  std::string CardVendor;
  bool operator==(const SMIAllOutput&) const = default;
};
Result<std::map<int64_t, SMIAllOutput>> GetSMIAllOutput(const RunOptions& options = {});
std::optional<SMIAllOutput> parseSMIAllOutput(int64_t id, std::string_view str);
// Gathers the tagged lines of a whole -a output by device and parses each device.
Result<std::map<int64_t, SMIAllOutput>> parseSMIAllReport(std::string_view output);

// No arguments: the status table.
struct DCURunningInfo {
  int64_t Id = 0;
  float Temp = 0;
  float AvgPower = 0;
  std::string PerformanceLevel;
  float MemPerc = 0;
  float HCUPerc = 0;
  std::string Mode;
  bool operator==(const DCURunningInfo&) const = default;
};
extern const std::map<std::string, std::string>& HeaderMap();
Result<std::map<int64_t, DCURunningInfo>> GetRunningInfo(const RunOptions& options = {});
Result<std::map<int64_t, DCURunningInfo>> parseRunningInfo(std::string_view info);

// --showpids: the processes that hold device resources.
struct DCUPidInfo {
  int32_t Pid = 0;
  uint64_t PASId = 0;
  std::vector<std::string> HCUNode;
  std::vector<std::string> HCUIndex;
  std::vector<std::string> GPUID;
  std::vector<std::string> PCIBus;
  utils::MemorySize VRamUsed;
  int64_t VRamUsedPercent = 0;
  int64_t SDMAUsed = 0;
  bool operator==(const DCUPidInfo&) const = default;
};
Result<std::vector<DCUPidInfo>> GetDCUPidInfo(const RunOptions& options = {});
Result<std::vector<DCUPidInfo>> parseDCUPidInfo(std::string_view s);

// --showecc and --showmeminfo vram.
struct DCUMemInfo {
  int64_t Id = 0;
  utils::MemorySize Total;
  utils::MemorySize Used;
  bool operator==(const DCUMemInfo&) const = default;
};
Result<std::map<int64_t, bool>> GetEccInfo(const RunOptions& options = {});
Result<std::map<int64_t, bool>> parseEccInfo(std::string_view str);
Result<std::map<int64_t, DCUMemInfo>> GetDCUMemInfo(const RunOptions& options = {});
Result<std::map<int64_t, DCUMemInfo>> parseDCUMemInfo(std::string_view str);

}  // namespace kestu::gpu
