#pragma once

// What one collection read from the host: each source's records, present only when the source
// succeeded, and every source's outcome.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gpu/hysmi.h"
#include "sources/readings.h"

namespace kestu::exporter {

// The sources of a collection, as the `source` label names them.
inline constexpr const char* kSourceAll = "all";
inline constexpr const char* kSourceStatus = "status";
inline constexpr const char* kSourceMeminfo = "meminfo";
inline constexpr const char* kSourceEcc = "ecc";
inline constexpr const char* kSourcePids = "pids";
inline constexpr const char* kSourceDocker = "docker";

using Outcome = sources::Outcome;

// One device process with its host facts. A fact that could not be read is absent.
struct ProcessRecord {
  int64_t dcu = 0;
  int32_t pid = 0;
  std::optional<uint64_t> deviceMemoryBytes;
  std::optional<double> cpuSeconds;
  std::optional<uint64_t> residentBytes;
  std::string user;
  std::string command;    // the program's name only, never its arguments
  std::string container;  // the container's short id, or empty
};

struct Collection {
  std::optional<std::map<int64_t, gpu::SMIAllOutput>> all;
  std::optional<std::map<int64_t, gpu::DCURunningInfo>> status;
  std::optional<std::map<int64_t, gpu::DCUMemInfo>> meminfo;
  std::optional<std::map<int64_t, bool>> ecc;
  std::optional<gpu::HYVersionInfo> version;
  // Set only when processes are collected and the process listing succeeded.
  std::optional<std::vector<ProcessRecord>> processes;
  std::map<std::string, Outcome> outcomes;  // by source
};

}  // namespace kestu::exporter
