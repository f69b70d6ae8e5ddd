#pragma once

// A source that is one run of the device tool, bounded by the run's deadline: its records go
// to the collection's device merge, or to families of their own.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "cmd/kestu-exporter/source.h"
#include "gpu/hysmi.h"

namespace kestu::exporter {

template <typename T>
class ToolSource : public Source {
 public:
  using Query = std::function<gpu::Result<T>(const gpu::RunOptions&)>;
  // Where the records go in the part's readings.
  using Slot = std::optional<sources::Reading<T>> sources::DeviceReadings::*;
  using Build = std::function<std::vector<prometheus::MetricFamily>(const T&)>;

  ToolSource(std::string name, Schedule schedule, Query query, std::variant<Slot, Build> out)
      : name_(std::move(name)),
        schedule_(schedule),
        query_(std::move(query)),
        out_(std::move(out)) {}

  std::string_view Name() const override { return name_; }
  Schedule When() const override { return schedule_; }
  void UseTool(const std::string& path) override { tool_ = path; }
  const exec::ChildUsage* ToolUsage() const override { return &usage_; }
  Part Collect(Clock::time_point deadline) override {
    Part part;
    auto start = Clock::now();
    auto records = query_(gpu::RunOptions{deadline, tool_, &usage_});
    part.outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    part.outcome.success = records.has_value();
    if (!records) part.error = records.error();
    if constexpr (requires { records->begin()->first; }) {
      if (records) {
        for (const auto& entry : *records) part.devices.insert(entry.first);
      }
    }
    if (const Slot* slot = std::get_if<Slot>(&out_)) {
      // A failed run goes in too: its figures are unknown, not those of an earlier run.
      auto& reading = part.readings.*(*slot);
      reading.emplace();
      reading->outcome = part.outcome;
      if (records) reading->records = std::move(*records);
    } else if (records) {
      part.families = std::get<Build>(out_)(*records);
    }
    return part;
  }

 private:
  std::string name_;
  Schedule schedule_;
  Query query_;
  std::variant<Slot, Build> out_;
  std::string tool_;
  exec::ChildUsage usage_;
};

}  // namespace kestu::exporter
