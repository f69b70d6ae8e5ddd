/*
 * Turns a query function and a builder function into a Source. Collect passes the caller's
 * deadline to the query, times the run, then either returns the error or hands the records to the
 * builder. Collect stores nothing in the object, so one collection leaves no records behind for
 * the next.
 */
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
    Part part;
    auto start = Clock::now();
    auto records = query_(gpu::RunOptions{deadline});
    // Taken before success is checked, so a failed run reports its duration too. Building the
    // families is not counted.
    part.outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    part.outcome.success = records.has_value();
    if (!records) {
      part.error = records.error();
      return part;
    }
    part.families = build_(*records);
    // Decided at compile time: a map with keys 0 and 1 puts both in `devices`, while for a plain
    // struct the loop is not compiled.
    if constexpr (requires { records->begin()->first; }) {
      for (const auto& entry : *records) part.devices.insert(entry.first);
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
