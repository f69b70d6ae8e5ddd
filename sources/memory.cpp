/*
 * Converts memory amounts to bytes and bytes to MiB, using each unit's enum value as its size in
 * bytes.
 */
#include "sources/memory.h"

#include <algorithm>
#include <array>
#include <limits>

namespace kestu::sources {
namespace {

using utils::StorageCapacityUnit;

constexpr std::array kUnits{
    StorageCapacityUnit::Byte, StorageCapacityUnit::KB,  StorageCapacityUnit::KiB,
    StorageCapacityUnit::MB,   StorageCapacityUnit::MiB, StorageCapacityUnit::GB,
    StorageCapacityUnit::GiB,  StorageCapacityUnit::TB,  StorageCapacityUnit::TiB,
    StorageCapacityUnit::PB,   StorageCapacityUnit::PiB,
};

}  // namespace

std::optional<uint64_t> BytesOf(const utils::MemorySize& m) {
  // This also keeps a zero unit from reaching the division below.
  if (std::find(kUnits.begin(), kUnits.end(), m.Unit) == kUnits.end()) return std::nullopt;
  auto unit = static_cast<uint64_t>(m.Unit);
  // Dividing the limit keeps the check itself from overflowing: 2^54 KiB would be 2^64 bytes, one
  // too many.
  if (m.Num > std::numeric_limits<uint64_t>::max() / unit) return std::nullopt;
  return m.Num * unit;
}

int64_t MiBOf(uint64_t bytes) {
  return static_cast<int64_t>(bytes / static_cast<uint64_t>(StorageCapacityUnit::MiB));
}

}  // namespace kestu::sources
