#pragma once

// For tests of the process table: a row built from the record the tool and the host would give.

#include <cstdint>
#include <optional>
#include <utility>

#include "cmd/kestu/backend/main.h"
#include "sources/processes.h"

namespace kestu::backend::testing {

// Process `pid` on device `dcu` with `mib` MiB of device memory as the tool printed it, and
// the bytes that order it, and `sdma`; each unknown where absent. `facts`, with `pid` set as
// its pid, are its host facts; absent, the process could not be opened.
inline DCUProcessInfo Row(int64_t dcu, int32_t pid, std::optional<uint64_t> mib,
                          std::optional<int64_t> sdma, std::optional<sources::ProcessFacts> facts) {
  sources::DeviceProcess r;
  r.dcu = dcu;
  r.pid = pid;
  if (mib) {
    r.deviceMemory = utils::MemorySize{*mib, utils::StorageCapacityUnit::MiB};
    r.deviceMemoryBytes = *mib << 20;
  }
  r.sdma = sdma;
  if (facts) facts->pid = pid;
  r.facts = std::move(facts);
  return DCUProcessInfo(std::move(r));
}

}  // namespace kestu::backend::testing
