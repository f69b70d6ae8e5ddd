#pragma once

// The real user of each process, read from its status file at most once a minute: a refresh
// that meets the same processes again reads only their stat and command line. Of the files a
// refresh reads, the status file costs the kernel the most to write, and all it gives is the
// owner. A process is known by its pid and start time, so a new process under a reused pid is
// read afresh; an owner changed by a running process (setuid) shows within a minute.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "lib/procfs/process.h"

namespace kestu::sources {

class ProcessOwners {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ProcessOwners(Clock::duration keep = std::chrono::minutes(1)) : keep_(keep) {}

  // The real uid of `process`, or none when neither its stat nor its status can be read.
  // Safe for use from several threads.
  std::optional<uint32_t> Of(procfs::Process& process);

 private:
  struct Known {
    uint32_t uid = 0;
    Clock::time_point at;
  };
  void forgetOld(Clock::time_point now);

  Clock::duration keep_;
  std::mutex mu_;
  std::map<std::pair<int32_t, uint64_t>, Known> known_;  // by pid and start time
  Clock::time_point lastSweep_{};
};

// The program's one cache.
ProcessOwners& Owners();

}  // namespace kestu::sources
