#pragma once

// A fact of each process that seldom changes, read from its files at most once per keep (a
// minute): a scrape that meets the same processes again reads none of them. A process is known
// by its pid and start time, so a new process under a reused pid is read afresh; a change of
// the fact shows within a keep. A fact that could not be read (an empty optional) is not kept:
// it is read again next time. Entries of processes not met for a keep are dropped.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "lib/procfs/process.h"

namespace kestu::sources {

template <typename T>
class FactCache {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;
  using Read = T (*)(procfs::Process&);

  explicit FactCache(Read read, Clock::duration keep = std::chrono::minutes(1),
                     Now now = Clock::now)
      : read_(read), keep_(keep), now_(std::move(now)) {}

  // The fact of `process`, read when it is not known (or without a start time, each time).
  // Safe for use from several threads.
  T Of(procfs::Process& process) {
    const auto start = process.StartTicks();
    if (!start) return read_(process);
    const auto key = std::make_pair(process.Pid(), *start);
    const auto now = now_();
    {
      std::lock_guard lock(mu_);
      if (auto it = known_.find(key); it != known_.end() && now - it->second.at < keep_)
        return it->second.fact;
    }
    T fact = read_(process);
    if constexpr (requires { fact.has_value(); }) {
      if (!fact.has_value()) return fact;
    }
    std::lock_guard lock(mu_);
    known_[key] = Known{fact, now};
    forgetOld(now);
    return fact;
  }

  // How many processes are kept.
  size_t Size() {
    std::lock_guard lock(mu_);
    return known_.size();
  }

 private:
  struct Known {
    T fact;
    Clock::time_point at;
  };

  // Processes that ended leave their entries behind: swept once per keep, not per lookup, so
  // the cache holds at most the processes met within the last two keeps.
  void forgetOld(Clock::time_point now) {
    if (now - lastSweep_ < keep_) return;
    lastSweep_ = now;
    std::erase_if(known_, [&](const auto& entry) { return now - entry.second.at >= keep_; });
  }

  Read read_;
  Clock::duration keep_;
  Now now_;
  std::mutex mu_;
  std::map<std::pair<int32_t, uint64_t>, Known> known_;  // by pid and start time
  Clock::time_point lastSweep_{};
};

}  // namespace kestu::sources
