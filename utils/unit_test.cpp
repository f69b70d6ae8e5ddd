/*
 * Checks unit parsing, unit naming and size formatting with tables of inputs and expected texts.
 * Each table row is run in a loop under a trace that identifies it, so a new case is normally just
 * a new row. The tests share one suite-wide initialisation and no other state.
 */
#include "utils/unit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "utils/init.h"

namespace kestu::utils {
namespace {

class UnitTest : public ::testing::Test {
 protected:
  // GoogleTest runs this once, before the suite's first test, so the tests may run in any order or
  // alone.
  static void SetUpTestSuite() { initUnitPatterns(); }
};

// The rows pin down which spellings count: "mib" parses but "KIB" and "pIb" don't, as the "i" must
// be lower case. Spaces vanish even inside the text, so " E B " is reported as "EB", while an
// inner newline stays and makes the text invalid.
TEST_F(UnitTest, ParseUnit) {
  struct Case {
    std::string in;
    StorageCapacityUnit want;  // 0 when an error is expected
    // Empty means the parse must succeed; the loop picks its branch by this.
    std::string error;
  } cases[] = {
      {"B", StorageCapacityUnit::Byte, ""},
      {"b", StorageCapacityUnit::Byte, ""},
      {"iB", StorageCapacityUnit::Byte, ""},
      {"MiB", StorageCapacityUnit::MiB, ""},
      {"mib", StorageCapacityUnit::MiB, ""},
      {" M i B ", StorageCapacityUnit::MiB, ""},
      {"Mb", StorageCapacityUnit::MB, ""},
      {"GiB\n", StorageCapacityUnit::GiB, ""},
      {"\n\t kB \n", StorageCapacityUnit::KB, ""},
      {"Kb", StorageCapacityUnit::KB, ""},
      {"tib", StorageCapacityUnit::TiB, ""},
      {"PB", StorageCapacityUnit::PB, ""},
      {"pIb", static_cast<StorageCapacityUnit>(0), "invalid storage size unit: pIb"},
      {"", static_cast<StorageCapacityUnit>(0), "invalid storage size unit: "},
      {"bytes", static_cast<StorageCapacityUnit>(0), "invalid storage size unit: bytes"},
      {"KIB", static_cast<StorageCapacityUnit>(0), "invalid storage size unit: KIB"},
      {" E B ", static_cast<StorageCapacityUnit>(0), "invalid storage size unit: EB"},
      {"MiB\nMiB", static_cast<StorageCapacityUnit>(0), "invalid storage size unit: MiB\nMiB"},
      {std::string("M\0B", 3), static_cast<StorageCapacityUnit>(0),
       "invalid storage size unit: " + std::string("M\0B", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.in + "'");
    auto got = ParseUnit(c.in);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(String(*got), String(c.want));
    } else {
      // A failed ASSERT leaves the whole test, so later rows don't run; it also keeps error() from
      // being called on a success.
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

TEST_F(UnitTest, StringOfValuesOutsideTheTable) {
  EXPECT_EQ(String(StorageCapacityUnit::KiB), "KiB");
  EXPECT_EQ(String(StorageCapacityUnit::PB), "PB");
  for (uint64_t v : {0ULL, 2ULL, 2048ULL, ~0ULL}) {
    EXPECT_EQ(String(static_cast<StorageCapacityUnit>(v)), "unknow unit") << v;
  }
}

// With 0 decimals the fraction is cut, otherwise the last digit is rounded: 5 KB is 5000 / 1024 =
// 4.88, printed "4.9KiB". In the last row exact integer division would give 16777215, not the
// expected 16777216.
TEST_F(UnitTest, HumanReadStr) {
  using U = StorageCapacityUnit;
  struct Case {
    uint64_t num;
    U unit;
    int64_t decimals;
    std::string want;
  } cases[] = {
      {1536, U::Byte, 0, "1KiB"},
      {1536, U::Byte, 1, "1.5KiB"},
      {1234, U::MiB, 1, "1.2GiB"},
      {512, U::MiB, 1, "512.0MiB"},
      {1023, U::Byte, 2, "1023.00Byte"},
      {1024, U::Byte, 1, "1.0KiB"},
      {1048575, U::Byte, 0, "1023KiB"},
      {1048576, U::Byte, 0, "1MiB"},
      {5, U::KB, 1, "4.9KiB"},
      {1, U::PB, 1, "909.5TiB"},
      {3, U::PiB, 1, "3.0PiB"},
      {5, U::MiB, 7, "5.000MiB"},
      {5, U::MiB, -1, "5.000MiB"},
      {1999, U::Byte, 0, "1KiB"},  // truncated, not rounded
      // A zero amount, whether the count or the unit is zero.
      {0, U::MiB, 0, "0Byte"},
      {0, U::MiB, 1, "0.0Byte"},
      {0, U::MiB, 2, "0.00Byte"},
      {7, static_cast<U>(0), 3, "0.000Byte"},
      // 2^64 bytes and more can't be counted in 64 bits; they must not wrap to small amounts.
      {16384, U::PiB, 1, "16384.0PiB"},
      {~0ULL, U::KiB, 0, "16777216PiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((MemorySize{c.num, c.unit}.HumanReadStr(c.decimals)), c.want);
  }
}

}  // namespace
}  // namespace kestu::utils
