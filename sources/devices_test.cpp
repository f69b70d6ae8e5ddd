#include "sources/devices.h"

#include <gtest/gtest.h>

namespace kestu::sources {
namespace {

using utils::StorageCapacityUnit;

template <typename T>
std::optional<Reading<T>> succeeded(T records) {
  return Reading<T>{std::move(records), {true, 0}};
}
template <typename T>
std::optional<Reading<T>> failed() {
  return Reading<T>{std::nullopt, {false, 0}};
}

gpu::SMIAllOutput report(int64_t id) {
  gpu::SMIAllOutput a;
  a.Id = id;
  a.CardSeries = "K100";
  a.PerLevel = "auto";
  a.MaxPwr = 300;
  a.AvgPwr = 50;
  a.PCIBus = "0000:43:00.0";
  a.HCUMemUsage = 11;
  a.HCUUsage = 22;
  return a;
}

gpu::DCURunningInfo status(int64_t id) { return {id, 45, 40, "manual", 5, 6, "Normal", 400}; }

DeviceReadings every(int64_t id) {
  DeviceReadings r;
  r.all = succeeded(std::map<int64_t, gpu::SMIAllOutput>{{id, report(id)}});
  r.ecc = succeeded(std::map<int64_t, bool>{{id, true}});
  r.meminfo = succeeded(
      std::map<int64_t, gpu::DCUMemInfo>{{id,
                                          {id, utils::MemorySize{64, StorageCapacityUnit::GiB},
                                           utils::MemorySize{16, StorageCapacityUnit::GiB}}}});
  r.status = succeeded(std::map<int64_t, gpu::DCURunningInfo>{{id, status(id)}});
  return r;
}

// The record of device 0 when every source answers.
Device full() {
  Device d;
  d.inFullReport = true;
  d.name = "K100";
  d.performanceLevel = "manual";
  d.busId = "0000:43:00.0";
  d.temperature = 45;
  d.powerAverage = 40;
  d.powerCap = 300;
  d.memoryTotalBytes = 64ULL << 30;
  d.memoryUsedBytes = 16ULL << 30;
  d.memoryUsedPercent = 5;
  d.utilization = 6;
  d.ecc = true;
  d.powerMode = "Normal";
  return d;
}

TEST(MergeDevices, WhichSourceGivesEachFigure) {
  struct Case {
    std::string name;
    DeviceReadings readings;
    std::map<int64_t, Device> want;
  };
  std::vector<Case> cases;
  cases.push_back({"every source answers: the status table wins", every(0), {{0, full()}}});
  {
    DeviceReadings r = every(0);
    r.status = failed<std::map<int64_t, gpu::DCURunningInfo>>();
    Device d = full();
    d.performanceLevel = "auto";
    d.powerAverage = 50;
    d.memoryUsedPercent = 11;
    d.utilization = 22;
    d.temperature.reset();
    d.powerMode.reset();
    cases.push_back({"a failed status table leaves the full report's figures", r, {{0, d}}});
  }
  {
    DeviceReadings r = every(0);
    r.all.reset();
    r.ecc.reset();
    Device d = full();
    d.inFullReport = false;
    d.name.reset();
    d.busId.reset();
    d.powerCap = 400;
    d.ecc.reset();
    cases.push_back(
        {"a partial reading knows no name, bus id or ECC, and takes the table's cap", r, {{0, d}}});
  }
  {
    DeviceReadings r = every(0);
    r.ecc = failed<std::map<int64_t, bool>>();
    Device d = full();
    d.ecc.reset();
    cases.push_back({"a failed ECC report leaves ECC unknown", r, {{0, d}}});
  }
  {
    DeviceReadings r;
    r.meminfo = every(1).meminfo;
    r.all = failed<std::map<int64_t, gpu::SMIAllOutput>>();
    Device d;
    d.id = 1;
    d.memoryTotalBytes = 64ULL << 30;
    d.memoryUsedBytes = 16ULL << 30;
    cases.push_back({"a device only the memory report names", r, {{1, d}}});
  }
  {
    DeviceReadings r = every(0);
    (*r.all->records)[0].MaxPwr.reset();
    (*r.status->records)[0].Temp.reset();
    (*r.status->records)[0].HCUPerc.reset();
    Device d = full();
    d.powerCap = 400;
    d.temperature.reset();
    d.utilization = 22;
    cases.push_back(
        {"an unknown cell: the full report's figure, or the table's cap for a missing cap line",
         r,
         {{0, d}}});
  }
  cases.push_back({"nothing answers", DeviceReadings{}, {}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MergeDevices(c.readings), c.want);
  }
}

}  // namespace
}  // namespace kestu::sources
