#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kestu::utils {

// A storage unit; its value is the number of bytes in one unit. Other values are not units.
enum class StorageCapacityUnit : uint64_t {
  Byte = 1ULL,
  KB = 1000ULL,
  KiB = 1024ULL,
  MB = 1000000ULL,
  MiB = 1048576ULL,
  GB = 1000000000ULL,
  GiB = 1073741824ULL,
  TB = 1000000000000ULL,
  TiB = 1099511627776ULL,
  PB = 1000000000000000ULL,
  PiB = 1125899906842624ULL,
};

// The unit's text ("Byte", "KiB", …), or "unknow unit" for a value that is not a unit.
std::string String(StorageCapacityUnit unit);

struct MemorySize {
  uint64_t Num = 0;
  StorageCapacityUnit Unit = static_cast<StorageCapacityUnit>(0);

  // The amount in the largest binary unit not larger than it, with `i` decimals (0, 1, 2,
  // otherwise 3): "1.5KiB". A zero amount prints as 0 in "Byte".
  std::string HumanReadStr(int64_t i) const;

  bool operator==(const MemorySize&) const = default;
};

// Reads a unit text such as "MiB", "kb" or "B"; fails with "invalid storage size unit: %s".
std::expected<StorageCapacityUnit, std::string> ParseUnit(std::string_view s);

}  // namespace kestu::utils
