// Every parser against inputs far from real output: they must return without reading out of
// bounds (the sanitizer builds check that part).

#include <gtest/gtest.h>

#include <string>

#include "gpu/hysmi.h"
#include "utils/init.h"

namespace kestu::gpu {
namespace {

std::string repeat(const std::string& unit, size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// One tagged line per device, from HCU[0] to HCU[9999], all with the same text.
std::string manyDevices(const std::string& item) {
  std::string out;
  for (int d = 0; d < 10000; ++d) out += "HCU[" + std::to_string(d) + "]: " + item + "\n";
  return out;
}

TEST(HostileInput, ParsersReturn) {
  utils::initUnitPatterns();
  Init();
  const std::string megaLine = "HCU[0]: Card Series: " + repeat("x", 1 << 20);
  const std::string binary = [] {
    std::string s;
    // 131 is odd, so each run of 256 steps gives every byte value once, line feeds and zero bytes
    // included: 0, 131, 6, 137 and so on.
    for (int i = 0; i < 1 << 16; ++i) s += static_cast<char>((i * 131) & 0xff);
    return s;
  }();
  const std::string inputs[] = {
      "",
      binary,
      megaLine,
      repeat("\n", 1 << 20),
      repeat("HCU[0]: ", 1 << 16),
      manyDevices("Card Series: K100"),
      manyDevices("vram Total Memory (MiB): 1"),
      "HCU Temp AvgPwr Perf VRAM% HCU% Mode\n" + repeat("0 1 1 a 1 1 m\n", 10000),
      repeat(
          "PID: 1\nPASID: 1\nVRAM USED(MiB): 1\nSDMA USED: 1\nPCI BUS: ['b']\nHCU Index: ['1']\n",
          10000),
      "PCI BUS: " + repeat("[", 100000),
      "HCU[0]: Total Memory (" + repeat("(", 100000) + "): 1",
  };
  for (const std::string& in : inputs) {
    // Some inputs exceed a megabyte, so a failure shows only their first 40 bytes.
    SCOPED_TRACE(in.substr(0, 40));
    (void)parseSMIAllReport(in);
    (void)parseRunningInfo(in);
    (void)parseDCUPidInfo(in);
    (void)parseEccInfo(in);
    (void)parseDCUMemInfo(in);
    (void)utils::ParseUnit(in);
  }
  // Returning is not enough for these two: no device may be lost among 10000, and the long line
  // must keep its full text of 1048576 bytes.
  auto devices = parseSMIAllReport(manyDevices("Card Series: K100"));
  ASSERT_TRUE(devices.has_value());
  EXPECT_EQ(devices->size(), 10000u);
  auto big = parseSMIAllReport(megaLine);
  ASSERT_TRUE(big.has_value());
  // A missing series counts as length 0 here, so it fails the comparison instead of reading an
  // empty optional.
  EXPECT_EQ(big->at(0).CardSeries.value_or("").size(), size_t{1} << 20);
}

}  // namespace
}  // namespace kestu::gpu
