#pragma once

// Building one metric family, shared by the sources: label values are cleaned, series keep the
// caller's order, and a family without series is left out.

#include <prometheus/metric_family.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestu::exporter {

using Labels = std::vector<prometheus::ClientMetric::Label>;

class Family {
 public:
  Family(std::string name, std::string help,
         prometheus::MetricType type = prometheus::MetricType::Gauge);
  void Add(Labels labels, double value);
  // Appends the family to `out` when it has series.
  void MoveInto(std::vector<prometheus::MetricFamily>& out);

 private:
  prometheus::MetricFamily f_;
};

inline std::string DcuLabel(int64_t id) { return std::to_string(id); }

// A figure the tool printed, read as a 32-bit float, as the double of its shortest decimal
// text: 45.3 stays 45.3 instead of becoming 45.29999923706055.
double Figure(float f);

}  // namespace kestu::exporter
