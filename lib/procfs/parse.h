#pragma once

// Pure parsers for the proc files the statistics reader uses. Each takes the whole file text.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestu::procfs {

struct LoadAverages {
  double load1 = 0;
  double load5 = 0;
  double load15 = 0;
  bool operator==(const LoadAverages&) const = default;
};

// Cumulative times of all CPUs together, in seconds.
struct CPUTimes {
  double user = 0;
  double nice = 0;
  double system = 0;
  double idle = 0;
  double iowait = 0;
  double irq = 0;
  double softirq = 0;
  double steal = 0;
  double guest = 0;
  double guest_nice = 0;
  bool operator==(const CPUTimes&) const = default;
};

// Bytes.
struct MemInfo {
  uint64_t total = 0;
  uint64_t available = 0;
  bool operator==(const MemInfo&) const = default;
};

// The fields of <pid>/stat the reader needs; times in clock ticks, RSS in pages.
struct ProcStat {
  std::string comm;
  char state = '?';
  int64_t ppid = 0;
  uint64_t utime = 0;
  uint64_t stime = 0;
  uint64_t starttime = 0;
  int64_t rss_pages = 0;
  bool operator==(const ProcStat&) const = default;
};

struct ProcStatus {
  std::optional<uint32_t> real_uid;
  std::optional<uint64_t> vm_rss_bytes;
  bool operator==(const ProcStatus&) const = default;
};

// "loadavg": the first three fields.
std::expected<LoadAverages, std::string> ParseLoadAvg(std::string_view text);
// "stat": the aggregate "cpu " line, converted with `clock_ticks` ticks per second.
std::expected<CPUTimes, std::string> ParseCPUTimes(std::string_view text, long clock_ticks);
// "stat": the "btime" line, seconds since the epoch.
std::expected<int64_t, std::string> ParseBootTime(std::string_view text);
// "meminfo": MemTotal and MemAvailable, estimated from the free and reclaimable counters when
// the kernel does not report MemAvailable.
std::expected<MemInfo, std::string> ParseMemInfo(std::string_view text);
// "<pid>/stat". The command name may hold spaces and ")", so fields are counted from the last ")".
std::expected<ProcStat, std::string> ParseProcStat(std::string_view text);
// "<pid>/status": the real uid and VmRSS, each absent when its line is missing or malformed.
ProcStatus ParseProcStatus(std::string_view text);
// "<pid>/cmdline": the NUL-separated arguments, empty ones dropped.
std::vector<std::string> ParseCmdline(std::string_view text);
// "<pid>/cmdline": the first argument as it stands, empty or not: the text before the first NUL.
std::string_view FirstArgument(std::string_view text);
// The arguments joined with single spaces.
std::string JoinArgs(const std::vector<std::string>& args);

}  // namespace kestu::procfs
