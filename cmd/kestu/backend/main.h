#pragma once

// Device state: the device table kept for the whole run, and the per-device process lists.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "sources/workload.h"

namespace kestu::backend {

// One device's merged row. A figure the tool did not give in the refresh that last read it is
// absent (unknown), never 0.
struct DCUInfo {
  int64_t Id = 0;
  std::optional<std::string> Name;
  std::optional<std::string> PerformanceLevel;
  std::string Fan = "N/A";  // the tool reports no fan
  std::optional<float> Temp;
  std::optional<float> PwrAvg;
  std::optional<float> PwrCap;
  std::optional<std::string> BusId;
  std::optional<int64_t> MemTotal;  // MiB
  std::optional<int64_t> MemUsed;   // MiB
  std::optional<float> MemUsedPerent;
  bool Mig = false;  // no MIG query exists
  std::optional<float> DCUUTil;
  std::optional<bool> Ecc;
  std::optional<std::string> PwrMode;
  bool operator==(const DCUInfo&) const = default;
};

// Refreshes the device table: every source when `full`, the memory report and the status
// table otherwise. Reports no error.
void UpdateDCUInfo(bool full);
// A copy, by value, of every record of the device table.
std::map<int64_t, DCUInfo> GetDCUInfo();

// Facts about one host process.
struct ProcessInfo {
  int32_t Pid = 0;
  std::string User;
  // Unknown when the process's facts could not be read: a share is never made up as 0.
  std::optional<double> CPU;
  std::optional<float> Mem;
  std::string Time;
  std::string Cmd;
  bool InDocker = false;
  std::optional<double> CPUSeconds = {};  // what Time shows, for ordering
  // Whose work it is: the container (of any runtime), the pod and the Slurm job.
  sources::Workload Workload = {};
  // With the pid, names the process for its life: a signal goes only to the process listed.
  std::optional<uint64_t> StartTicks = {};
  bool operator==(const ProcessInfo&) const = default;
};

// One row of the device process table.
struct DCUProcessInfo {
  int64_t DCU = 0;
  std::string DCUMem;           // "N/A" when the tool gave no amount
  std::optional<int64_t> SDMA;  // unknown when the tool gave none
  ProcessInfo Info;
  std::optional<uint64_t> DCUMemBytes = {};  // what DCUMem shows, for ordering
  bool operator==(const DCUProcessInfo&) const = default;
};

// The set of processes that ran in a container at start. It is filled once, by the start's
// container query, while the screen already reads it.
class DockerProcessMap {
 public:
  std::map<int32_t, bool> GetPidInfo() const;
  void Add(int32_t pid);
  // Replaces the whole set at once, so that no reader sees part of it.
  void Set(std::map<int32_t, bool> fresh);

 private:
  mutable std::shared_mutex lock;
  std::map<int32_t, bool> pids;
};

// Package start-up: records the host name and the user, and starts the one query of the
// container index, which fills DockerPidInfo beside the screen: no frame waits for the engine.
void Init();
// Ends the container query if it still runs, at once, and waits for its task. Called before
// the program exits; Init may be called again afterwards.
void Stop();

// Set by Init, only read afterwards.
extern const DockerProcessMap* DockerPidInfo;
extern std::string HostName;
extern std::string User;

std::map<int64_t, std::vector<DCUProcessInfo>> GetDCUProcessInfo();
std::map<int32_t, ProcessInfo> getProcessInfo(const std::vector<int32_t>& pids);
std::string durationStr(std::chrono::nanoseconds d);

}  // namespace kestu::backend
