#pragma once

// The device process list with its sources given: a proc tree, the container set and the
// tool's records, so the list can be built without the device tool or the host's /proc.

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include "cmd/kestu/backend/main.h"
#include "lib/procfs/reader.h"
#include "sources/processes.h"

namespace kestu::backend {

// Host facts of every pid that can be opened in `reader`'s tree; each process is read once.
// `containers` may be null (no container set).
std::map<int32_t, ProcessInfo> getProcessInfo(const std::vector<int32_t>& pids,
                                              const procfs::Reader& reader,
                                              const DockerProcessMap* containers,
                                              std::chrono::system_clock::time_point now);

// One list per device, in the records' order; a process without facts gets an all-zero
// ProcessInfo.
std::map<int64_t, std::vector<DCUProcessInfo>> buildDCUProcessInfo(
    const std::vector<sources::DeviceProcess>& records);

}  // namespace kestu::backend
