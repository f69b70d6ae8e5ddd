#pragma once

// The one conversion of device memory amounts: whatever unit the tool printed, an amount is
// carried in bytes, and shown in MiB where a panel labels it so.

#include <cstdint>
#include <optional>

#include "utils/unit.h"

namespace kestu::sources {

// The amount in bytes; nothing when the unit is not a unit or the amount does not fit.
std::optional<uint64_t> BytesOf(const utils::MemorySize& m);

// Whole MiB of `bytes`, rounded down.
int64_t MiBOf(uint64_t bytes);

}  // namespace kestu::sources
