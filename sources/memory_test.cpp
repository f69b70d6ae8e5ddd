/*
 * Checks the conversion to bytes, with the amounts and units it must refuse, and the rounding down
 * to MiB.
 */
#include "sources/memory.h"

#include <gtest/gtest.h>

namespace kestu::sources {
namespace {

using utils::StorageCapacityUnit;

TEST(BytesOf, EveryUnitAndWhatDoesNotFit) {
  // The casts make values that are no listed unit: 0, and 2048, which is refused though it is a
  // multiple of KiB.
  const std::pair<utils::MemorySize, std::optional<uint64_t>> cases[] = {
      {{65520, StorageCapacityUnit::MiB}, 65520ULL << 20},
      {{64, StorageCapacityUnit::GiB}, 64ULL << 30},
      {{5, StorageCapacityUnit::KB}, 5000},
      {{0, StorageCapacityUnit::Byte}, 0},
      {{1ULL << 54, StorageCapacityUnit::KiB}, std::nullopt},  // past 2^64 bytes
      {{1, static_cast<StorageCapacityUnit>(0)}, std::nullopt},
      {{1, static_cast<StorageCapacityUnit>(2048)}, std::nullopt},
  };
  for (const auto& [size, want] : cases) EXPECT_EQ(BytesOf(size), want) << size.Num;
}

TEST(MiBOf, WholeMiB) {
  EXPECT_EQ(MiBOf(64ULL << 30), 65536);
  // One byte short of a MiB counts as none.
  EXPECT_EQ(MiBOf((1ULL << 20) - 1), 0);
}

}  // namespace
}  // namespace kestu::sources
