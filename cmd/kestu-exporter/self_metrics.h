#pragma once

// The exporter's own series, as every Prometheus exporter serves them: its process (CPU time,
// resident and virtual memory, open and maximum descriptors, start time) and its scrapes by
// status code. A figure that cannot be read leaves its series out.

#include <prometheus/metric_family.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestu::exporter {

// One reading of this process's figures.
struct SelfFigures {
  std::optional<double> cpuSeconds;
  std::optional<double> residentBytes;
  std::optional<double> virtualBytes;
  std::optional<double> openFds;
  std::optional<double> maxFds;
  std::optional<double> startTimeSeconds;
};

// This process, now.
SelfFigures ReadSelfFigures();

// The process_* families of a reading.
std::vector<prometheus::MetricFamily> ProcessFamilies(const SelfFigures& figures);

// Scrapes answered, by status code. Safe from several threads.
class ScrapeCounts {
 public:
  static constexpr std::array<int, 3> kCodes = {200, 500, 503};
  void Count(int status);
  // The counter family, one series per code (those never answered at 0, so rates start right).
  prometheus::MetricFamily Family() const;

 private:
  std::array<std::atomic<std::uint64_t>, kCodes.size()> counts_{};
};

}  // namespace kestu::exporter
