#pragma once

// One process of a reader's tree. Each of the process's files is read at most once per handle,
// on first use, and every fact derived from it comes from that one reading. A handle is not
// safe for concurrent use.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/procfs/cgroup.h"
#include "lib/procfs/parse.h"
#include "lib/procfs/reader.h"

namespace kestu::procfs {

// Seconds of CPU time.
struct ProcessTimes {
  double user = 0;
  double system = 0;
  // User plus system, the clock ticks added before the division: user + system would carry
  // the rounding of two divisions (9.370000000000001 for 5 and 932 ticks at 100 a second).
  double total = 0;
};

class Process {
 public:
  Process(Reader reader, int32_t pid) : reader_(std::move(reader)), pid_(pid) {}

  int32_t Pid() const { return pid_; }
  std::expected<uint32_t, std::string> Uid();
  // Seconds since the epoch.
  std::expected<double, std::string> CreateTime();
  // Clock ticks from the boot to the start: with the pid, it names one process for its life.
  std::expected<uint64_t, std::string> StartTicks();
  std::expected<ProcessTimes, std::string> Times();
  // CPU time over the time since the process started, times 100 (a lifetime average).
  std::expected<double, std::string> CPUPercent(std::chrono::system_clock::time_point now);
  std::expected<double, std::string> CPUPercent();
  // Resident memory in bytes: from "stat", or from "status" when "stat" has no figure.
  std::expected<uint64_t, std::string> ResidentBytes();
  // Resident memory as a share of `mem_total` bytes, times 100.
  std::expected<float, std::string> MemoryPercent(uint64_t mem_total);
  // The same against the tree's MemTotal.
  std::expected<float, std::string> MemoryPercent();
  std::expected<std::vector<std::string>, std::string> CmdlineArgs();
  // The first argument as the process left it, empty when it is (CmdlineArgs drops empty ones).
  std::expected<std::string, std::string> FirstArgument();
  std::expected<std::string, std::string> Cmdline();
  // The kernel's name for the process (the name in "stat"), raw: at most 15 bytes, any of them.
  std::expected<std::string, std::string> Comm();
  // The state letter of "stat": 'R', 'S', 'Z' for a zombie, ...
  std::expected<char, std::string> State();
  // The lines of "cgroup".
  std::expected<std::vector<CgroupLine>, std::string> Cgroups();
  // One variable of "environ", read afresh on each call and nothing else of it kept; none when
  // the process has no such entry, an error when the file cannot be read.
  std::expected<std::optional<std::string>, std::string> EnvironValue(std::string_view name);

 private:
  std::string Path(const char* file) const;
  const std::expected<ProcStat, std::string>& Stat();
  const std::expected<ProcStatus, std::string>& Status();

  Reader reader_;
  int32_t pid_;
  std::optional<std::expected<ProcStat, std::string>> stat_;
  std::optional<std::expected<ProcStatus, std::string>> status_;
  const std::expected<std::string, std::string>& CmdlineText();
  std::optional<std::expected<std::string, std::string>> cmdline_;
  std::optional<std::expected<std::vector<std::string>, std::string>> args_;
};

}  // namespace kestu::procfs
