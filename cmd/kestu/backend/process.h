#pragma once

// The device process list built from records given, so it can be built without the device
// tool or the host's /proc.

#include <cstdint>
#include <map>
#include <vector>

#include "cmd/kestu/backend/main.h"
#include "sources/processes.h"

namespace kestu::backend {

// The process lists of a listing that succeeded: each process's host facts read from /proc,
// its container from the container set.
std::map<int64_t, std::vector<DCUProcessInfo>> processListsOf(
    const std::vector<gpu::DCUPidInfo>& listing);

// One list per device, in the records' order, each row holding its record.
std::map<int64_t, std::vector<DCUProcessInfo>> buildDCUProcessInfo(
    std::vector<sources::DeviceProcess> records);

}  // namespace kestu::backend
