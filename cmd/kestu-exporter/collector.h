#pragma once

// The collector: runs the sources for a scrape. A source run in every collection runs side by
// side with the others, bounded by the scrape's deadline and the collection time-out; a slow
// source refreshes in the background (see background_source.h) and the collection takes its
// last result. Concurrent scrapes share one collection, and scrapes close together share its
// result, but a collection that a scrape's own short deadline cut short is neither shared nor
// kept: a scrape with a later deadline runs its own. A scrape may ask for some sources only.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cmd/kestu-exporter/background_source.h"
#include "cmd/kestu-exporter/collection.h"
#include "cmd/kestu-exporter/source_log.h"
#include "sources/devices.h"

namespace kestu::exporter {

struct CollectorOptions {
  bool processes = false;
  size_t processesMax = 0;  // 0: no limit
  // The Slurm jobs that hold devices; the process listing runs for them alone when the
  // processes are not collected.
  bool jobs = false;
  std::chrono::milliseconds timeout = std::chrono::seconds(5);
  std::chrono::milliseconds slowEvery = std::chrono::minutes(1);
  std::chrono::milliseconds containersEvery = std::chrono::minutes(1);
  std::chrono::milliseconds shareWithin = std::chrono::seconds(1);
  std::string procRoot;       // empty: "/proc" or HOST_PROC
  std::set<std::string> off;  // the sources left out, by name
  std::string toolPath;       // the device tool; empty: "hy-smi" searched on PATH
  SourceLog* log = nullptr;   // told how every run of every source went
};

// The exporter's sources for `options`, in the order of the exposition: the full report, the
// status table, the memory report, the ECC report, the device processes and the container
// index (with processes; the index only where an engine can be there), and the versions; none
// of those `options.off` names.
std::vector<std::unique_ptr<Source>> DefaultSources(const CollectorOptions& options);

class Collector {
 public:
  Collector(std::vector<std::unique_ptr<Source>> sources, CollectorOptions options);
  explicit Collector(const CollectorOptions& options)
      : Collector(DefaultSources(options), options) {}
  ~Collector();
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  // The newest collection of the sources `only` names: a fresh one, unless one of them all
  // finished within the sharing window or is in flight (then its result). A scrape whose
  // deadline passes while it waits for another scrape's collection gets the background
  // sources' last results and every other source as failed, without figures: serving an older
  // result would repeat its figures as new. Every source asked for has its part. Never throws.
  std::shared_ptr<const Collection> Collect(Clock::time_point deadline,
                                            const SourceNames& only = {});

  // The names of the sources, in their order.
  std::vector<std::string> Names() const;

 private:
  struct Slot {
    std::unique_ptr<Source> source;
    std::unique_ptr<BackgroundSource> background;  // for a slow source
    double lastSeconds = 0;  // its last run's wall time; written only by the collection in flight
  };
  // The slots of the sources `only` names, in their order.
  std::vector<size_t> wanted(const SourceNames& only) const;
  // A collection of the slots `want`, and whether the caller's deadline cut it short.
  std::pair<Collection, bool> run(Clock::time_point deadline, const std::vector<size_t>& want);
  // The slots `want` without a run of their own: the background sources' last results when
  // `background` is set, every other source failed and unanswered.
  Collection unanswered(const std::vector<size_t>& want, bool background);
  // `c` held to the slots `want`, when it holds them all; else null.
  std::shared_ptr<const Collection> narrowed(const std::shared_ptr<const Collection>& c,
                                             const std::vector<size_t>& want);
  // Adds each part of `parts` (the slots `want`) to `c`, completed with their devices, and
  // the devices merged from their records.
  void complete(Collection& c, std::vector<std::optional<Part>>& parts,
                const std::vector<size_t>& want);

  CollectorOptions options_;
  std::vector<Slot> slots_;
  // The devices' identities from collection to collection.
  sources::DeviceIdentities identities_;
  // The devices of the last status table that succeeded, or -1 before the first.
  std::atomic<int64_t> listed_{-1};

  std::mutex mu_;
  std::condition_variable done_;
  bool inFlight_ = false;
  uint64_t shared_ = 0;  // how many results were kept to share
  std::shared_ptr<const Collection> latest_;
  Clock::time_point latestAt_{};
};

}  // namespace kestu::exporter
