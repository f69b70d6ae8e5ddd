#pragma once

// The simulated devices and processes at one second. Every figure is a pure function of the
// second and the device (or process) number, so all invocations run in the same second agree,
// and a frozen model gives the same figures at any time.

#include <cstdint>
#include <string>
#include <vector>

namespace hysmi {

struct ProcessSample {
  size_t index = 0;              // position in the process listing
  std::vector<int64_t> devices;  // one or two device ids
  uint64_t vramMiB = 0;
  bool percentUnknown = false;  // "VRAM USED(%)" printed as "inf"
  int64_t sdma = 0;
  uint64_t pasid = 0;
  bool doubleQuotes = false;  // list values written with " instead of '
};

struct DeviceSample {
  int64_t id = 0;
  int util = 0;         // HCU use, percent
  int tempTenths = 0;   // edge temperature, tenths of a degree C
  int powerTenths = 0;  // average power, tenths of a watt
  int capTenths = 0;    // power cap, tenths of a watt
  uint64_t vramTotalMiB = 0;
  uint64_t vramUsedMiB = 0;
  int memPercent = 0;  // vramUsed / vramTotal, rounded down
  int sclkLevel = 0;
  std::string perfLevel;  // one word
  std::string mode;       // "Normal" or "Low Power"
  bool ecc = false;
};

struct Model {
  std::vector<DeviceSample> devices;
  std::vector<ProcessSample> processes;
};

// `second` is ignored when `frozen`.
Model BuildModel(const std::vector<int64_t>& deviceIds, size_t procCount, int64_t second,
                 bool frozen);

// "120.5" for 1205 tenths.
std::string Tenths(int tenths);

}  // namespace hysmi
