/*
 * Computes simulated devices and processes purely from the ids, the process count and the second,
 * so equal inputs give equal figures and separate runs agree without shared state. Processes are
 * built first because a device's used memory is summed from them. Other figures follow the id when
 * frozen, or a slow wave with small jitter when moving. Temperatures and powers are whole tenths
 * until Tenths prints them.
 */
#include "tools/hy-smi-sim/model.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace hysmi {
namespace {

constexpr uint64_t kVramTotalMiB = 65520;
constexpr uint64_t kVramBaseMiB = 512;
constexpr int kCapTenths = 3000;

// A small, well-mixed hash so that neighbouring seconds and devices get unrelated jitter.
uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// Gives -spread to spread: a spread of 3 takes the hash modulo 7 and subtracts 3. The salt keeps
// the figures of one device from moving together.
int jitter(int64_t second, int64_t id, uint64_t salt, int spread) {
  uint64_t h =
      mix(static_cast<uint64_t>(second) * 1000003ULL + static_cast<uint64_t>(id) * 7919ULL + salt);
  return static_cast<int>(h % static_cast<uint64_t>(2 * spread + 1)) - spread;
}

// A triangle wave between 0 and 100 with a period of 200 s, shifted per device.
int ramp(int64_t second, int64_t id) {
  // At second 130, device 1 has phase 153 and is on the way down, at 47.
  int64_t phase = (second + 23 * id) % 200;
  // The remainder keeps the sign of a negative clock, so it is moved back into the period.
  if (phase < 0) phase += 200;
  return static_cast<int>(phase < 100 ? phase : 200 - phase);
}

std::vector<ProcessSample> buildProcesses(const std::vector<int64_t>& ids, size_t count,
                                          int64_t second, bool frozen) {
  std::vector<ProcessSample> procs;
  if (ids.empty()) return procs;
  for (size_t k = 0; k < count; ++k) {
    ProcessSample p;
    p.index = k;
    p.devices.push_back(ids[k % ids.size()]);
    // Every third process spans two devices: with ids 0, 1 and 2, process 2 runs on 2 and 0.
    if (k % 3 == 2 && ids.size() >= 2) p.devices.push_back(ids[(k + 1) % ids.size()]);
    // Changes every 3 seconds in steps of 16 MiB. For a clock from zero up it reaches 1008 at
    // most, less than the 1024 between neighbouring sizes.
    uint64_t wobble =
        frozen ? 0 : static_cast<uint64_t>((second / 3 + 37 * static_cast<int64_t>(k)) % 64) * 16;
    p.vramMiB = 1024 * (k % 16 + 1) + wobble;
    p.percentUnknown = k % 5 == 4;
    p.sdma = k % 4 == 1 ? 2 : 0;
    p.pasid = 32768 + k;
    p.doubleQuotes = k % 2 == 1;
    procs.push_back(std::move(p));
  }
  return procs;
}

// A process on two devices counts with its full memory on both.
uint64_t vramOfProcessesOn(int64_t id, const std::vector<ProcessSample>& procs) {
  uint64_t sum = 0;
  for (const ProcessSample& p : procs) {
    if (std::find(p.devices.begin(), p.devices.end(), id) != p.devices.end()) sum += p.vramMiB;
  }
  return sum;
}

// Fixed figures that depend on the device id only, so that golden texts stay readable.
void fillFrozen(DeviceSample& d) {
  // Device 1 gets utilisation 32, temperature 46.0, power 130.5 and "Low Power".
  int n = static_cast<int>(d.id % 1000);
  d.util = (12 + 20 * n) % 100;
  d.tempTenths = 450 + 10 * n;
  d.powerTenths = 1205 + 100 * n;
  d.perfLevel = n % 3 == 2 ? "manual" : "auto";
  d.mode = n % 2 == 1 ? "Low Power" : "Normal";
}

void fillMoving(DeviceSample& d, int64_t second) {
  static constexpr std::array<const char*, 4> kLevels = {"auto", "high", "low", "manual"};
  // The jitter can push the ends of the wave past 0 or 100, hence the clamp.
  d.util = std::clamp(ramp(second, d.id) + jitter(second, d.id, 1, 3), 0, 100);
  // Temperature and power follow utilisation: 50 gives 55.0 and 155.0 before jitter.
  d.tempTenths = 350 + 4 * d.util + jitter(second, d.id, 2, 5);
  d.powerTenths = std::min(kCapTenths, 300 + 25 * d.util + jitter(second, d.id, 3, 20));
  int64_t level = (second / 60 + d.id) % static_cast<int64_t>(kLevels.size());
  // A negative clock gives a remainder of -3 to 0, which the sign change turns into a valid index.
  d.perfLevel = kLevels[static_cast<size_t>(level < 0 ? -level : level)];
  d.mode = d.util < 15 ? "Low Power" : "Normal";
}

}  // namespace

Model BuildModel(const std::vector<int64_t>& deviceIds, size_t procCount, int64_t second,
                 bool frozen) {
  Model m;
  m.processes = buildProcesses(deviceIds, procCount, second, frozen);
  for (size_t i = 0; i < deviceIds.size(); ++i) {
    DeviceSample d;
    d.id = deviceIds[i];
    if (frozen) {
      fillFrozen(d);
    } else {
      fillMoving(d, second);
    }
    d.capTenths = kCapTenths;
    d.vramTotalMiB = kVramTotalMiB;
    // Capped at the total, so many processes cannot push the percentage below past 100. One
    // process of 1024 MiB gives 1536 used, 2 percent after truncation.
    d.vramUsedMiB = std::min(kVramTotalMiB, kVramBaseMiB + vramOfProcessesOn(d.id, m.processes));
    d.memPercent = static_cast<int>(d.vramUsedMiB * 100 / d.vramTotalMiB);
    d.sclkLevel = d.util / 15;
    d.ecc = d.id % 4 != 3;
    m.devices.push_back(std::move(d));
  }
  return m;
}

std::string Tenths(int tenths) {
  char buf[32];
  int whole = tenths / 10;
  int frac = tenths % 10;
  if (frac < 0) frac = -frac;
  // Between -0.9 and -0.1 the whole part is 0 and loses the sign, so it is written separately: -5
  // gives "-0.5".
  std::snprintf(buf, sizeof buf, "%s%d.%d", tenths < 0 && whole == 0 ? "-" : "", whole, frac);
  return buf;
}

}  // namespace hysmi
