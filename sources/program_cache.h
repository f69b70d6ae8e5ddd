#pragma once

// The program's name of each process (see ProgramName), read from its "cmdline" at most once a
// minute (see FactCache): a program that rewrites its first argument shows its new name within
// a minute, and a refresh that meets the same processes again reads no command line at all.

#include <optional>
#include <string>

#include "sources/fact_cache.h"

namespace kestu::sources {

// The name of `process`'s program from its arguments and the kernel's name for it; none when
// neither can be read.
std::optional<std::string> ReadProgram(procfs::Process& process);

class ProgramCache : public FactCache<std::optional<std::string>> {
 public:
  explicit ProgramCache(Clock::duration keep = std::chrono::minutes(1), Now now = Clock::now)
      : FactCache(ReadProgram, keep, std::move(now)) {}
};

// The program's one cache.
ProgramCache& Programs();

}  // namespace kestu::sources
