#pragma once

// The statistics reader: host-wide figures and per-process facts from a proc file system tree.
// The tree's root is a parameter so tests can point the reader at a small fixture tree.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "lib/procfs/cpu_percent.h"
#include "lib/procfs/parse.h"

namespace kestu::procfs {

// The host constants the figures are converted with.
struct Config {
  long clock_ticks = 100;
  long page_size = 4096;
};
// This host's clock tick rate and page size.
Config HostConfig();

// "/proc", or the directory that HOST_PROC names; the environment is read on the first call.
const std::string& DefaultRoot();

// Reads a whole file; proc files report no size, so it reads until end of file.
std::expected<std::string, std::string> ReadFile(const std::string& path);

// Bytes.
struct SwapInfo {
  uint64_t total = 0;
  uint64_t free = 0;
};

class Process;

class Reader {
 public:
  Reader();
  explicit Reader(std::string root, Config config = HostConfig());

  const std::string& Root() const { return root_; }
  const Config& Configuration() const { return config_; }

  // "loadavg", or the kernel's system-information loads when that file cannot be read.
  std::expected<LoadAverages, std::string> LoadAvg() const;
  std::expected<CPUTimes, std::string> TotalCPUTimes() const;
  std::expected<MemInfo, std::string> Memory() const;
  // From the kernel's system-information call; the tree is not consulted.
  std::expected<SwapInfo, std::string> Swap() const;
  // Seconds since the epoch; read once and then remembered by this reader and its copies.
  std::expected<int64_t, std::string> BootTime() const;
  // The numeric entries of the root, ascending.
  std::expected<std::vector<int32_t>, std::string> Pids() const;
  // Fails when <root>/<pid> does not exist.
  std::expected<Process, std::string> Open(int32_t pid) const;

 private:
  struct BootCache;
  std::string root_;
  Config config_;
  std::shared_ptr<BootCache> boot_;
};

}  // namespace kestu::procfs

// Open returns a Process, so the handle comes with the reader.
#include "lib/procfs/process.h"
