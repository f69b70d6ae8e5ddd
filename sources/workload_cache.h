#pragma once

// The workload of each process, read from its "cgroup" (and maybe "environ") file at most once
// a minute: a scrape that meets the same processes again reads neither. A process is known by
// its pid and start time, so a new process under a reused pid is read afresh; a process moved
// to another group shows within a minute. Entries of processes not met for a minute are dropped.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "lib/procfs/process.h"
#include "sources/workload.h"

namespace kestu::sources {

class WorkloadCache {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  explicit WorkloadCache(Clock::duration keep = std::chrono::minutes(1), Now now = Clock::now)
      : keep_(keep), now_(std::move(now)) {}

  // The workload of `process` (see ReadWorkload). Safe for use from several threads.
  Workload Of(procfs::Process& process);

  // How many processes are kept.
  size_t Size();

 private:
  struct Known {
    Workload workload;
    Clock::time_point at;
  };
  void forgetOld(Clock::time_point now);

  Clock::duration keep_;
  Now now_;
  std::mutex mu_;
  std::map<std::pair<int32_t, uint64_t>, Known> known_;  // by pid and start time
  Clock::time_point lastSweep_{};
};

// The program's one cache.
WorkloadCache& Workloads();

}  // namespace kestu::sources
