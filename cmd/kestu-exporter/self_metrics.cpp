/*
 * Reads the exporter's own process figures from system calls and the proc tree, and turns them and
 * the scrape counts into metric families. Reading and formatting are separate steps:
 * ReadSelfFigures fills optionals, and ProcessFamilies works only on what it is given. A figure
 * that could not be read stays empty down to AddGauge, which then adds no family, so a failure
 * never appears as zero.
 */
#include "cmd/kestu-exporter/self_metrics.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "lib/procfs/parse.h"
#include "lib/procfs/process.h"
#include "lib/procfs/reader.h"

namespace kestu::exporter {
namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

// Listing the directory takes a descriptor of its own, which is listed too: with three others open
// the loop counts four, and the result is three.
std::optional<double> OpenDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return std::nullopt;
  double n = 0;
  while (const dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') ++n;
  closedir(dir);
  return n - 1;  // the directory's own descriptor
}

struct Memory {
  std::optional<double> virtualBytes;
  std::optional<double> residentBytes;
};

// The first two fields of statm: the sizes of the address space and of its resident part, in
// pages.
Memory ReadMemory() {
  auto statm = procfs::ReadFile("/proc/self/statm");
  if (!statm) return {};
  std::istringstream in(*statm);
  uint64_t size = 0;
  uint64_t resident = 0;
  const auto page = static_cast<double>(sysconf(_SC_PAGESIZE));
  Memory m;
  // A failed first read leaves the stream failed, so the second figure stays empty as well. With
  // 4096-byte pages, a size of 1000 becomes 4096000 bytes.
  if (in >> size) m.virtualBytes = static_cast<double>(size) * page;
  if (in >> resident) m.residentBytes = static_cast<double>(resident) * page;
  return m;
}

std::optional<double> CpuSeconds() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return std::nullopt;
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The start never changes: it is read once, the first time it is asked for.
std::optional<double> StartTime() {
  // The static's initialisation runs once even when several threads arrive together. An empty
  // result is kept like any other.
  static const std::optional<double> start = [] {
    procfs::Process self(procfs::Reader("/proc"), static_cast<int32_t>(getpid()));
    auto created = self.CreateTime();
    return created ? std::optional<double>(*created) : std::nullopt;
  }();
  return start;
}

// Writes counters as well as gauges: the type decides which member of the metric receives the
// value.
void AddGauge(std::vector<MetricFamily>& out, const char* name, const char* help,
              const std::optional<double>& value, MetricType type = MetricType::Gauge) {
  if (!value) return;
  MetricFamily f;
  f.name = name;
  f.help = help;
  f.type = type;
  ClientMetric m;
  if (type == MetricType::Counter)
    m.counter.value = *value;
  else
    m.gauge.value = *value;
  f.metric.push_back(m);
  out.push_back(std::move(f));
}

}  // namespace

// A scrape reads two proc files: a proc file costs the kernel more than the system calls.
SelfFigures ReadSelfFigures() {
  SelfFigures f;
  f.cpuSeconds = CpuSeconds();
  const Memory memory = ReadMemory();
  f.residentBytes = memory.residentBytes;
  f.virtualBytes = memory.virtualBytes;
  f.startTimeSeconds = StartTime();
  f.openFds = OpenDescriptors();
  rlimit limit{};
  // The soft limit is the one in force. An unlimited one has no useful number, so it leaves the
  // figure empty, as a failed call does.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    f.maxFds = static_cast<double>(limit.rlim_cur);
  return f;
}

std::vector<MetricFamily> ProcessFamilies(const SelfFigures& figures) {
  std::vector<MetricFamily> out;
  AddGauge(out, "process_cpu_seconds_total", "Total user and system CPU time spent in seconds.",
           figures.cpuSeconds, MetricType::Counter);
  AddGauge(out, "process_max_fds", "Maximum number of open file descriptors.", figures.maxFds);
  AddGauge(out, "process_open_fds", "Number of open file descriptors.", figures.openFds);
  AddGauge(out, "process_resident_memory_bytes", "Resident memory size in bytes.",
           figures.residentBytes);
  AddGauge(out, "process_start_time_seconds",
           "Start time of the process since unix epoch in seconds.", figures.startTimeSeconds);
  AddGauge(out, "process_virtual_memory_bytes", "Virtual memory size in bytes.",
           figures.virtualBytes);
  return out;
}

// A status outside kCodes, such as 404, changes nothing. Relaxed order is enough because no other
// data is published through these counters.
void ScrapeCounts::Count(int status) {
  for (std::size_t i = 0; i < kCodes.size(); ++i)
    if (kCodes[i] == status) counts_[i].fetch_add(1, std::memory_order_relaxed);
}

// The counters are loaded one after another, so scrapes that finish meanwhile may show in one
// series and not yet in another.
MetricFamily ScrapeCounts::Family() const {
  MetricFamily f;
  f.name = "promhttp_metric_handler_requests_total";
  f.help = "Total number of scrapes by HTTP status code.";
  f.type = MetricType::Counter;
  for (std::size_t i = 0; i < kCodes.size(); ++i) {
    ClientMetric m;
    m.label = {{"code", std::to_string(kCodes[i])}};
    m.counter.value = static_cast<double>(counts_[i].load(std::memory_order_relaxed));
    f.metric.push_back(m);
  }
  return f;
}

}  // namespace kestu::exporter
