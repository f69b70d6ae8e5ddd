#pragma once

// The workload of each process, read from its "cgroup" (and maybe "environ") file at most once
// a minute (see FactCache): a process moved to another group shows within a minute.

#include "sources/fact_cache.h"
#include "sources/workload.h"

namespace kestu::sources {

class WorkloadCache : public FactCache<Workload> {
 public:
  explicit WorkloadCache(Clock::duration keep = std::chrono::minutes(1), Now now = Clock::now)
      : FactCache(ReadWorkload, keep, std::move(now)) {}
};

// The program's one cache.
WorkloadCache& Workloads();

}  // namespace kestu::sources
