#pragma once

// The collector: runs the device sources side by side for a scrape, bounded by its deadline.
// Concurrent scrapes share one collection, and scrapes close together share its result. The
// full report, the ECC report and the version query run at most once a minute; the container
// index is refreshed at most once a minute on a thread of its own.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "cmd/kestu-exporter/collection.h"
#include "docker/find.h"
#include "lib/procfs/reader.h"

namespace kestu::exporter {

struct CollectorOptions {
  bool processes = false;
  std::chrono::milliseconds timeout = std::chrono::seconds(5);
  std::chrono::milliseconds slowEvery = std::chrono::minutes(1);
  std::chrono::milliseconds containersEvery = std::chrono::minutes(1);
  std::chrono::milliseconds shareWithin = std::chrono::seconds(1);
  std::string procRoot;  // empty: "/proc" or HOST_PROC
};

class Collector {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Collector(CollectorOptions options);
  ~Collector();
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  // The newest collection: a fresh one, bounded by `deadline` and the collection time-out,
  // unless one finished within the sharing window or one is in flight (then its result, or
  // the last one when the deadline comes first). Never throws.
  std::shared_ptr<const Collection> Collect(Clock::time_point deadline);

 private:
  struct SlowSources {
    Clock::time_point lastRun{};
    bool ran = false;
    std::optional<std::map<int64_t, gpu::SMIAllOutput>> all;
    std::optional<std::map<int64_t, bool>> ecc;
    std::optional<gpu::HYVersionInfo> version;
    Outcome allOutcome, eccOutcome;
  };
  struct Containers {
    bool ready = false;
    std::map<int32_t, std::string> byPid;
    Outcome outcome;
    Clock::time_point refreshed{};
  };

  Collection run(Clock::time_point deadline);
  void copySlow(Collection& c) const;
  void containerLoop(std::stop_token stop);
  // The container index of the last refresh, asking for a new one when it is due.
  Containers containers();

  CollectorOptions options_;
  procfs::Reader reader_;

  std::mutex mu_;
  std::condition_variable done_;
  bool inFlight_ = false;
  std::shared_ptr<const Collection> latest_;
  Clock::time_point latestAt_{};
  SlowSources slow_;  // used only by the collection in flight

  std::mutex containerMu_;
  std::condition_variable_any containerWake_;
  bool containerWanted_ = false;
  Containers containers_;
  std::unique_ptr<docker::ContainersInfo> index_;
  std::jthread containerThread_;
};

}  // namespace kestu::exporter
