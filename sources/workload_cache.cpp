#include "sources/workload_cache.h"

namespace kestu::sources {

Workload WorkloadCache::Of(procfs::Process& process) {
  const auto start = process.StartTicks();
  if (!start) return ReadWorkload(process);
  const auto key = std::make_pair(process.Pid(), *start);
  const auto now = now_();
  {
    std::lock_guard lock(mu_);
    if (auto it = known_.find(key); it != known_.end() && now - it->second.at < keep_)
      return it->second.workload;
  }
  auto workload = ReadWorkload(process);
  std::lock_guard lock(mu_);
  known_[key] = Known{workload, now};
  forgetOld(now);
  return workload;
}

size_t WorkloadCache::Size() {
  std::lock_guard lock(mu_);
  return known_.size();
}

// Processes that ended leave their entries behind: swept once per keep, not per lookup, so the
// cache holds at most the processes met within the last two keeps.
void WorkloadCache::forgetOld(Clock::time_point now) {
  if (now - lastSweep_ < keep_) return;
  lastSweep_ = now;
  std::erase_if(known_, [&](const auto& entry) { return now - entry.second.at >= keep_; });
}

WorkloadCache& Workloads() {
  static WorkloadCache workloads;
  return workloads;
}

}  // namespace kestu::sources
