#pragma once

// Device process records: each (device, pid) of the tool's process listing with the host facts
// of the process, read once per process however many devices it uses.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/hysmi.h"
#include "lib/procfs/reader.h"
#include "sources/owners.h"
#include "sources/program_cache.h"
#include "sources/workload.h"
#include "sources/workload_cache.h"
#include "utils/sysuser.h"

namespace kestu::sources {

// What the host says about one process. A fact that could not be read is absent.
struct ProcessFacts {
  int32_t pid = 0;
  std::optional<std::string> user = {};     // the account's name, or the uid when no account has it
  std::optional<double> cpuPercent = {};    // CPU time over the time since it started, times 100
  std::optional<float> memoryPercent = {};  // resident memory over the host's total, times 100
  std::optional<double> cpuSeconds = {};    // user plus system
  std::optional<uint64_t> residentBytes = {};
  std::optional<std::string> commandLine = {};  // the arguments joined by spaces, cleaned
  std::optional<std::string> program = {};  // ProgramName of the arguments and the kernel's name
  Workload workload = {};                   // read only when the view asks for it, else empty
  // Clock ticks from the boot to the start: with the pid, it names the process for its life.
  std::optional<uint64_t> startTicks = {};
  bool operator==(const ProcessFacts&) const = default;
};

// What a container engine said of a process: the container's id ("" when the engine gave
// none) and when the process started (clock ticks after boot) as the engine was asked. A pid
// that names another process since then, one with another start, is in no container of it.
struct EngineContainer {
  std::string id;
  std::optional<uint64_t> startTicks;
  bool operator==(const EngineContainer&) const = default;
};
using ContainerIds = std::map<int32_t, EngineContainer>;

// The engine's (pid, container id) pairs with each process's start read from `reader`; a pid
// whose start cannot be read is kept with none, and matches no process.
ContainerIds ContainersOfPids(const std::vector<std::pair<int32_t, std::string>>& byPid,
                              const procfs::Reader& reader);

// Where the host facts are read.
struct HostView {
  const procfs::Reader& reader;
  const ContainerIds& containers;
  std::chrono::system_clock::time_point now;
  utils::AccountNames& users;
  // Whether each process's workload (its cgroup file, and SLURM_JOB_ID where that names no
  // job) is read too.
  bool workloads = false;
  // Where owners are kept between refreshes; null: each refresh reads every status file.
  ProcessOwners* owners = nullptr;
  // Where workloads are kept between refreshes; null: each refresh reads every cgroup file.
  WorkloadCache* workloadCache = nullptr;
  // Where program names are kept between refreshes, for a program that shows no command line:
  // set, the command line is left unknown and "cmdline" is read only for the names; null:
  // each refresh reads every command line.
  ProgramCache* programs = nullptr;
};

// The facts of every pid of `pids` that can be opened, each read once.
std::map<int32_t, ProcessFacts> ReadProcessFacts(const std::vector<int32_t>& pids,
                                                 const HostView& host);

// One process on one device.
struct DeviceProcess {
  int64_t dcu = 0;
  int32_t pid = 0;
  std::optional<utils::MemorySize> deviceMemory;  // as the tool printed it
  std::optional<uint64_t> deviceMemoryBytes;
  std::optional<int64_t> sdma;
  std::optional<ProcessFacts> facts;     // absent: the process could not be opened
  std::optional<std::string> container;  // the engine's container of this process, if any
  bool operator==(const DeviceProcess&) const = default;
};

// One record per device index and pid of the listing, in the listing's order. A device index
// that is not a decimal integer is skipped; a (device, pid) listed twice keeps its first entry.
std::vector<DeviceProcess> BuildDeviceProcesses(const std::vector<gpu::DCUPidInfo>& listing,
                                                const HostView& host);
// The same, taking the facts of `known` (read meanwhile, e.g. of the last listing's pids while
// this listing ran) for the pids the listing holds and reading only the others'. A fact of
// `known` whose pid is not listed is dropped.
std::vector<DeviceProcess> BuildDeviceProcesses(const std::vector<gpu::DCUPidInfo>& listing,
                                                const HostView& host,
                                                std::map<int32_t, ProcessFacts> known);

// Whose container a device process runs in: what the process's own control groups say, else
// the engine's answer for it (its id cut to twelve characters); "" for none.
std::string ContainerOf(const DeviceProcess& process);

// The command line as ps shows it: the arguments joined by spaces; a process without
// arguments (a kernel thread) as its kernel name in brackets, and a zombie, whose arguments are
// gone, as "[name] <defunct>". Cleaned for display.
std::string CommandText(const std::vector<std::string>& args, std::string_view comm, char state);

// The most bytes of a program's name.
inline constexpr size_t kProgramNameMax = 64;

// The program's name, never any of its arguments: the last path element of the first word of
// `first` (the first argument as the process left it), unless that is empty, begins with '-',
// or holds '=', '@' or ':' (an option, an assignment, a URL or credentials: a program that
// rewrote its first argument); then the first word of `comm`, the kernel's name, unless it is
// empty, begins with '-' or holds '='; else empty. Cleaned for display and cut to
// kProgramNameMax bytes at the end of a character.
std::string ProgramName(std::string_view first, std::string_view comm);

}  // namespace kestu::sources
