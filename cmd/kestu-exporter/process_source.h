#pragma once

// The device processes: the tool's process listing with the host facts of each process, and
// the container index that names their containers. Two sources: `pids`, in every collection,
// and `docker`, refreshed in the background where an engine can be there at all.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cmd/kestu-exporter/device_sources.h"
#include "cmd/kestu-exporter/source_log.h"
#include "sources/processes.h"

namespace kestu::exporter {

// One device process with what its series and labels carry (never its command line). A fact
// that could not be read is absent.
struct ProcessRecord {
  int64_t dcu = 0;
  int32_t pid = 0;
  std::optional<uint64_t> deviceMemoryBytes;
  std::optional<double> cpuSeconds;
  std::optional<uint64_t> residentBytes;
  std::string user;
  std::string command;    // the program's name only, never its arguments
  std::string container;  // the container's short id, or empty
  std::string podUid;     // the Kubernetes pod's UID, or empty
  std::string slurmJob;   // the Slurm job's id, or empty
};

// In device and pid order. The container label is the short id the process's control groups
// name, else the Docker Engine's for that process.
std::vector<ProcessRecord> ProcessRecords(const std::vector<sources::DeviceProcess>& processes);

// The container ids of the last refresh of the index, shared by the two sources.
class ContainerIndex {
 public:
  void Set(sources::ContainerIds ids);
  sources::ContainerIds Get() const;

 private:
  mutable std::mutex mu_;
  sources::ContainerIds ids_;
};

struct ProcessOptions {
  std::string procRoot;       // empty: "/proc" or HOST_PROC
  size_t max = 0;             // the most processes given series; 0: no limit
  bool processSeries = true;  // the per-process series and the per-device count
  bool jobSeries = false;     // kestu_dcu_job_info
};

std::unique_ptr<Source> NewProcessSource(const ProcessOptions& options,
                                         std::shared_ptr<const ContainerIndex> containers);

// The families of `records`. Past `max` processes (when it is not 0) the ones holding the
// least device memory are left out, and counted. The per-device process count counts every
// record; the source completes it with the devices that have none.
Families ProcessFamilies(const std::vector<ProcessRecord>& records, size_t max);
// One kestu_dcu_job_info series per device and Slurm job of the processes that `max` keeps (as
// in ProcessFamilies), whatever the number of the job's processes on the device.
Families JobFamilies(const std::vector<ProcessRecord>& records, size_t max);
// Adds a zero count for each of `devices` that has no processes.
void CountEveryDevice(Families& families, const std::set<int64_t>& devices);

// Whether a container engine can be there: DOCKER_HOST names one, or the default socket exists.
bool ContainerEngineConfigured();

// `procRoot` as for the process source: where the start of each process the engine names is
// read, so that a pid reused since is in no container. `log`, when given, is told once of each
// way an older libcurl degrades the queries.
std::unique_ptr<Source> NewDockerSource(std::chrono::milliseconds every,
                                        std::shared_ptr<ContainerIndex> containers,
                                        const std::string& procRoot, SourceLog* log = nullptr);

}  // namespace kestu::exporter
