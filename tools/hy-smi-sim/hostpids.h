#pragma once

// Picks the pids that --showpids reports from the processes that really run on the host, so the
// process table shows real users and commands.

#include <cstdint>
#include <string>
#include <vector>

namespace hysmi {

// `want` pids from the numeric entries of `procRoot`: the lowest pids of non-system users
// (owner uid 1000 or more) with a non-empty command line first, then the lowest other pids with
// one. The choice is the same on every run while the processes live. When fewer exist the list
// repeats; when none is found (an unreadable root) pid 1 stands in.
std::vector<int64_t> ChooseHostPids(const std::string& procRoot, size_t want);

// `explicitPids` repeated or cut to `want` entries.
std::vector<int64_t> RepeatTo(const std::vector<int64_t>& pids, size_t want);

}  // namespace hysmi
