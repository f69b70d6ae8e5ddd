#pragma once

// Device state: the device table kept for the whole run, and the per-device process lists.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "sources/devices.h"
#include "sources/memory.h"
#include "sources/processes.h"
#include "sources/workload.h"

namespace kestu::backend {

// One device as the device table and the load panel read it: a view of the merged record
// (sources::Device), under the names the panels use. It holds no figure of its own.
class DCUInfo {
 public:
  DCUInfo() = default;
  DCUInfo(sources::Device record) : d_(std::move(record)) {}

  const sources::Device& Record() const { return d_; }
  int64_t Id() const { return d_.id; }
  const std::optional<std::string>& Name() const { return d_.identity.series; }
  const std::optional<std::string>& PerformanceLevel() const { return d_.performanceLevel; }
  const std::optional<float>& Fan() const { return d_.fanPercent; }
  const std::optional<float>& Temp() const { return d_.temperature; }
  const std::optional<float>& PwrAvg() const { return d_.powerAverage; }
  const std::optional<float>& PwrCap() const { return d_.powerCap; }
  const std::optional<std::string>& BusId() const { return d_.identity.busId; }
  std::optional<int64_t> MemTotal() const { return mib(d_.memoryTotalBytes); }
  std::optional<int64_t> MemUsed() const { return mib(d_.memoryUsedBytes); }
  const std::optional<float>& MemUsedPerent() const { return d_.memoryUsedPercent; }
  bool Mig() const { return d_.mig.value_or(false); }
  const std::optional<float>& DCUUTil() const { return d_.utilization; }
  const std::optional<bool>& Ecc() const { return d_.ecc; }
  const std::optional<std::string>& PwrMode() const { return d_.powerMode; }
  bool operator==(const DCUInfo&) const = default;

 private:
  static std::optional<int64_t> mib(const std::optional<uint64_t>& bytes) {
    return bytes ? std::optional(sources::MiBOf(*bytes)) : std::nullopt;
  }
  sources::Device d_;
};

// Refreshes the device table: every source when `full`, the memory report and the status
// table otherwise. Reports no error.
void UpdateDCUInfo(bool full);
// Refreshes the device table from a reading made elsewhere.
void UpdateDCUInfo(const sources::DeviceReadings& readings);
// A copy, by value, of every record of the device table.
std::map<int64_t, DCUInfo> GetDCUInfo();

// One row of the device process table: a view of the process record (sources::DeviceProcess),
// under the names the panels use. It holds no figure of its own; a fact the host could not
// give is unknown, and a text of it empty. The record is taken whole and never changes: the
// copies of a row share it, so that ordering and filtering the table each frame copy no text.
class DCUProcessInfo {
 public:
  DCUProcessInfo(sources::DeviceProcess record)
      : r_(std::make_shared<const sources::DeviceProcess>(std::move(record))) {}

  const sources::DeviceProcess& Record() const { return *r_; }
  int64_t DCU() const { return r_->dcu; }
  int32_t Pid() const { return r_->pid; }
  const std::string& User() const { return text(facts().user); }
  const std::optional<double>& CPU() const { return facts().cpuPercent; }
  const std::optional<float>& Mem() const { return facts().memoryPercent; }
  const std::optional<double>& CPUSeconds() const { return facts().cpuSeconds; }
  // The CPU time as h:mm:ss, whole seconds; "" when unknown.
  std::string Time() const;
  const std::string& Cmd() const { return text(facts().commandLine); }
  bool InDocker() const { return r_->container.has_value(); }
  // Whose work it is: the container of any runtime (the process's own control groups', else
  // the engine's), the pod's UID and the Slurm job; "" for none.
  std::string Container() const { return sources::ContainerOf(*r_); }
  const std::string& Pod() const { return facts().workload.pod_uid; }
  const std::string& Job() const { return facts().workload.slurm_job; }
  // With the pid, names the process for its life: a signal goes only to the process listed.
  const std::optional<uint64_t>& StartTicks() const { return facts().startTicks; }
  // The device memory as the tool printed it, one decimal; "N/A" when it gave no amount.
  std::string DCUMem() const;
  const std::optional<uint64_t>& DCUMemBytes() const { return r_->deviceMemoryBytes; }
  const std::optional<int64_t>& SDMA() const { return r_->sdma; }
  bool operator==(const DCUProcessInfo& other) const { return *r_ == *other.r_; }

 private:
  // A process that could not be opened has every fact unknown.
  const sources::ProcessFacts& facts() const {
    static const sources::ProcessFacts none;
    return r_->facts ? *r_->facts : none;
  }
  static const std::string& text(const std::optional<std::string>& s) {
    static const std::string empty;
    return s ? *s : empty;
  }
  std::shared_ptr<const sources::DeviceProcess> r_;
};

// The set of processes that ran in a container at start. It is filled once, by the start's
// container query, while the screen already reads it.
class DockerProcessMap {
 public:
  sources::ContainerIds GetPidInfo() const;
  // Replaces the whole set at once, so that no reader sees part of it.
  void Set(sources::ContainerIds fresh);

 private:
  mutable std::shared_mutex lock;
  sources::ContainerIds pids;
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
std::string durationStr(std::chrono::nanoseconds d);

}  // namespace kestu::backend
