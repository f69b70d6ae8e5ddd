#pragma once

// Pure parsers for the proc files the statistics reader uses. Each takes the whole file text.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace procfs {

struct LoadAverages {
  double Load1 = 0;
  double Load5 = 0;
  double Load15 = 0;
  bool operator==(const LoadAverages&) const = default;
};

// Cumulative times of all CPUs together, in seconds.
struct CPUTimes {
  double User = 0;
  double Nice = 0;
  double System = 0;
  double Idle = 0;
  double Iowait = 0;
  double Irq = 0;
  double Softirq = 0;
  double Steal = 0;
  double Guest = 0;
  double GuestNice = 0;
  bool operator==(const CPUTimes&) const = default;
};

// Bytes.
struct MemInfo {
  uint64_t Total = 0;
  uint64_t Available = 0;
  bool operator==(const MemInfo&) const = default;
};

// The fields of <pid>/stat the reader needs; times in clock ticks, RSS in pages.
struct ProcStat {
  std::string Comm;
  char State = '?';
  int64_t Ppid = 0;
  uint64_t Utime = 0;
  uint64_t Stime = 0;
  uint64_t Starttime = 0;
  int64_t RssPages = 0;
  bool operator==(const ProcStat&) const = default;
};

struct ProcStatus {
  std::optional<uint32_t> RealUid;
  std::optional<uint64_t> VmRSSBytes;
  bool operator==(const ProcStatus&) const = default;
};

// "loadavg": the first three fields.
std::expected<LoadAverages, std::string> ParseLoadAvg(std::string_view text);
// "stat": the aggregate "cpu " line, converted with `clockTicks` ticks per second.
std::expected<CPUTimes, std::string> ParseCPUTimes(std::string_view text, long clockTicks);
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
// The arguments joined with single spaces.
std::string JoinArgs(const std::vector<std::string>& args);

}  // namespace procfs
