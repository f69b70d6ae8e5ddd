#pragma once

// A source that is one run of the device tool: its query, bounded by the run's deadline, and
// the families of the records it gave.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "cmd/kestu-exporter/source.h"
#include "gpu/hysmi.h"

namespace kestu::exporter {

template <typename T>
class ToolSource : public Source {
 public:
  using Query = std::function<gpu::Result<T>(const gpu::RunOptions&)>;
  using Build = std::function<std::vector<prometheus::MetricFamily>(const T&)>;

  ToolSource(std::string name, Schedule schedule, Query query, Build build)
      : name_(std::move(name)),
        schedule_(schedule),
        query_(std::move(query)),
        build_(std::move(build)) {}

  std::string_view Name() const override { return name_; }
  Schedule When() const override { return schedule_; }
  Part Collect(Clock::time_point deadline) override {
    auto reading = sources::Timed([&] { return query_(gpu::RunOptions{deadline}); });
    Part part;
    part.outcome = reading.outcome;
    if (!reading.records) return part;
    part.families = build_(*reading.records);
    if constexpr (requires { reading.records->begin()->first; }) {
      for (const auto& entry : *reading.records) part.devices.insert(entry.first);
    }
    return part;
  }

 private:
  std::string name_;
  Schedule schedule_;
  Query query_;
  Build build_;
};

}  // namespace kestu::exporter
