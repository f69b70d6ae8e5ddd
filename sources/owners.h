#pragma once

// The real user of each process, read from its status file at most once a minute (see
// FactCache): of the files a refresh reads, the status file costs the kernel the most to
// write, and all it gives is the owner. An owner changed by a running process (setuid) shows
// within a minute.

#include <cstdint>
#include <optional>

#include "sources/fact_cache.h"

namespace kestu::sources {

// The real uid of `process`, or none when its status cannot be read.
std::optional<uint32_t> ReadOwner(procfs::Process& process);

class ProcessOwners : public FactCache<std::optional<uint32_t>> {
 public:
  explicit ProcessOwners(Clock::duration keep = std::chrono::minutes(1), Now now = Clock::now)
      : FactCache(ReadOwner, keep, std::move(now)) {}
};

// The program's one cache.
ProcessOwners& Owners();

}  // namespace kestu::sources
