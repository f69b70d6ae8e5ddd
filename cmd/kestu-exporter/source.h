#pragma once

// One source of the exporter's figures: a name (the `source` label), a schedule, and a run
// that gives the source's metric families (a device source: its records, which the collector
// merges with the other device sources' into the device families) and how the run went. The
// collector runs the sources; a source knows nothing of the others.

#include <prometheus/metric_family.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lib/exec/exec.h"
#include "sources/readings.h"

namespace kestu::exporter {

using Clock = std::chrono::steady_clock;
using Outcome = sources::Outcome;

// What one run of a source gave. A failed run gives no families.
struct Part {
  Outcome outcome;
  std::string error;  // why the run failed, for the log; never a command line
  std::vector<prometheus::MetricFamily> families;
  std::set<int64_t> devices;  // the devices the run reported
  // False when no run of the source ended for the collection (one still running, cut off
  // before it began, or a background source's first): it counts as failed and has no duration.
  bool answered = true;
  // A device source's records, for the collection's one merge of the device figures; the
  // source gives no families of its own.
  sources::DeviceReadings readings;
};

struct Schedule {
  // Zero: the source runs in every collection, within the scrape's deadline. Otherwise it
  // runs in the background at this interval, and again at once after a scrape found its last
  // run failed; a collection takes its last result and never waits for a run, except for its
  // very first run when `awaitFirst` is set.
  std::chrono::milliseconds every{};
  bool awaitFirst = true;
};

class Source {
 public:
  virtual ~Source() = default;
  virtual std::string_view Name() const = 0;
  virtual Schedule When() const { return {}; }
  // One run, ended by `deadline`. A run that throws has failed.
  virtual Part Collect(Clock::time_point deadline) = 0;
  // Adds to `part`, this source's last result, the series that need every source's result:
  // `devices` is every device some source of the collection reported.
  virtual void Complete(Part& part, const std::set<int64_t>& devices) const {
    (void)part;
    (void)devices;
  }
  // Ends a run in progress soon, from another thread: the program is stopping.
  virtual void Cancel() {}
  // For a source that runs the device tool: the tool's path (empty: "hy-smi" on PATH), given
  // before the first run.
  virtual void UseTool(const std::string& path) { (void)path; }
  // What the device tool's runs for this source have cost so far; null when it runs none.
  virtual const exec::ChildUsage* ToolUsage() const { return nullptr; }
};

// One run of `source`; a run that throws gives a failed part. When the deadline stands for the
// collection's time-out `timeout`, a run that it ended says so in those terms, not in what
// was left of it when the tool started ("timed out after 1999ms" of a 2s time-out).
Part RunSource(Source& source, Clock::time_point deadline,
               std::optional<std::chrono::milliseconds> timeout = std::nullopt);

}  // namespace kestu::exporter
