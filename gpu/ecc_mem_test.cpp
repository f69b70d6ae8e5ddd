/*
 * Runs parseEccInfo and parseDCUMemInfo on literal tool output, using tables of cases that give
 * the text, the expected map and the expected error. The suite's set-up comes before all cases,
 * because both parsers return an error until the patterns are compiled. Each loop passes the parse
 * result to ExpectResult with both expectations; rows that expect an error leave the map empty.
 */
#include <gtest/gtest.h>

#include <string>

#include "gpu/hysmi.h"
#include "gpu/testing.h"
#include "utils/init.h"

namespace kestu::gpu {
namespace {

using utils::MemorySize;
using utils::StorageCapacityUnit;

class EccMemTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    utils::initUnitPatterns();
    Init();
  }
};

// Each tagged line overwrites its device's flag with whether "ecc", optional spaces and "on" occur
// in the rest of the line, so "enabled" reads as false and a later "ECC off" replaces "ECC on".
// The header pattern is anchored at the line start, which is why the indented HCU[1] line gives no
// entry. The number 9223372036854775808 is one past the int64_t maximum and fails the whole
// output, although HCU[0] was already read.
TEST_F(EccMemTest, EccFlags) {
  struct Case {
    std::string name;
    std::string text;
    std::map<int64_t, bool> want;
    // Left empty in the rows that expect a map.
    std::string error;
  } cases[] = {
      {"empty", "", {}, ""},
      {"on in any case and spacing",
       "HCU[0]: ECC on\nHCU[1]: eccON\nHCU[2]: Ecc   On\nHCU[3]: ECC off\nHCU[4]: enabled",
       {{0, true}, {1, true}, {2, true}, {3, false}, {4, false}},
       ""},
      {"the older tag", "DCU[0]: ECC on\nDCU[1]: ECC off", {{0, true}, {1, false}}, ""},
      {"the last line of a device decides", "HCU[0]: ECC on\nHCU[0]: ECC off", {{0, false}}, ""},
      {"headings and banners are ignored",
       "==== ECC ====\nECC on\n  HCU[1]: ECC on\nHCU[2]: ECC on",
       {{2, true}},
       ""},
      {"a device number out of range",
       "HCU[0]: ECC on\nHCU[9223372036854775808]: ECC on",
       {},
       "parsing \"9223372036854775808\": value out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectResult(parseEccInfo(c.text), c.want, c.error);
  }
}

// Total and Used are matched separately on each tagged line. The total pattern needs "total"
// directly before "memory", so "Total Used Memory (MiB): 12" sets Used alone. An empty count is
// unknown only if the text after the last colon is a mark such as "N/A"; with nothing there, the
// empty count goes to the number parser and fails the whole output, dropping devices already read.
TEST_F(EccMemTest, MemoryFigures) {
  const std::optional<MemorySize> none;  // no figure given
  auto mib = [](uint64_t n) { return MemorySize{n, StorageCapacityUnit::MiB}; };
  struct Case {
    std::string name;
    std::string text;
    std::map<int64_t, DCUMemInfo> want;
    std::string error;
  } cases[] = {
      {"empty", "", {}, ""},
      {"total and used on separate lines",
       "============ Memory Usage ============\n"
       "HCU[0]\t\t: vram Total Memory (MiB): 65520\n"
       "HCU[0]\t\t: vram Total Used Memory (MiB): 12\n"
       "HCU[1]\t\t: vram Total Memory (GiB): 64\n",
       {{0, {0, mib(65520), mib(12)}}, {1, {1, MemorySize{64, StorageCapacityUnit::GiB}, none}}},
       ""},
      {"a tagged line with neither figure",
       "HCU[0]: Total Memory (MiB): 1\nHCU[3]: nothing here",
       {{0, {0, mib(1), none}}, {3, {3, none, none}}},
       ""},
      {"banners only: no devices", "=== System Management Interface ===\n\n=====\n", {}, ""},
      // Text that is no report must not read as devices without memory figures.
      {"no memory line", "segmentation fault\n\x1b[2J\xff\n", {}, "unrecognised output"},
      {"tagged lines without a memory figure",
       "HCU[0]\t\t: \x01garbage\nHCU[1]: VRAM USED(MiB): 5",
       {},
       "unrecognised output"},
      {"a later figure replaces the earlier",
       "HCU[0]: Total Memory (MiB): 1\nHCU[0]: Total Memory (MiB): 2",
       {{0, {0, mib(2), none}}},
       ""},
      {"a missing count fails all",
       "HCU[0]: Total Memory (MiB): 1\nHCU[1]: Used Memory (MiB):",
       {},
       "parsing \"\": invalid syntax"},
      {"the real format: padded tags, total used memory, trailing spaces",
       "============================ System Management Interface =============================\n"
       "======================================================================================\n"
       "HCU[0]          : vram Total Memory (MiB): 65520          \n"
       "HCU[0]          : vram Total Used Memory (MiB): 283          \n"
       "======================================================================================\n"
       "=================================== End of SMI Log ===================================\n",
       {{0, {0, mib(65520), mib(283)}}},
       ""},
      {"the unit of the report is kept",
       "HCU[0] : vram Total Memory (GiB): 64\nHCU[0] : vram Total Used Memory (GiB): 16",
       {{0,
         {0, MemorySize{64, StorageCapacityUnit::GiB}, MemorySize{16, StorageCapacityUnit::GiB}}}},
       ""},
      {"the older tag",
       "DCU[0] : vram Total Memory (MiB): 65520\nDCU[1] : vram Total Memory (MiB): 32752",
       {{0, {0, mib(65520), none}}, {1, {1, mib(32752), none}}},
       ""},
      {"N/A leaves the amount unknown",
       "HCU[0] : vram Total Memory (MiB): 65520\nHCU[0] : vram Total Used Memory (MiB): N/A\n"
       "HCU[1] : vram Total Memory (MiB): not supported",
       {{0, {0, mib(65520), none}}, {1, {1, none, none}}},
       ""},
      {"an unknown unit fails all",
       "HCU[0]: Total Memory (pages): 1",
       {},
       "invalid storage size unit: pages"},
  };
  for (const Case& c : cases) {
    // Adds the row's name to failure messages, since all rows share one assertion.
    SCOPED_TRACE(c.name);
    ExpectResult(parseDCUMemInfo(c.text), c.want, c.error);
  }
}

}  // namespace
}  // namespace kestu::gpu
