/*
 * Checks the merging of device reports by comparing whole records, so a figure that should be
 * absent fails a test just as a wrong one does. Helper functions build readings from fixed figures
 * and, separately, the records expected from them. The table-driven tests feed these through the
 * stateless merge, then through the table that remembers earlier readings; the last two cover
 * identity keeping on its own and copies taken while another thread updates.
 */
#include "sources/devices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace kestu::sources {
namespace {

using utils::StorageCapacityUnit;

// A source that ran and gave records. Together with the helper below and an unset optional, this
// covers the three states the merge tells apart: succeeded, failed and not run.
template <typename T>
std::optional<Reading<T>> succeeded(T records) {
  return Reading<T>{std::move(records), {true, 0}};
}
// The optional is set but holds no records. That differs from an unset one: a failed run replaces
// the earlier run in the table, an unset one does not.
template <typename T>
std::optional<Reading<T>> failed() {
  return Reading<T>{std::nullopt, {false, 0}};
}

using AllRecords = std::map<int64_t, gpu::SMIAllOutput>;
using StatusRecords = std::map<int64_t, gpu::DCURunningInfo>;
using MemoryRecords = std::map<int64_t, gpu::DCUMemInfo>;

// Where the full report and the status table share a figure, the two helpers give different
// values: power 50 against 40, memory use 11 against 5, utilization 22 against 6, cap 300 against
// 400. The merged number therefore shows which source it came from.
gpu::SMIAllOutput report(int64_t id) {
  gpu::SMIAllOutput a;
  a.Id = id;
  a.CardSeries = "K100";
  a.CardVendor = "Vendor";
  a.PerLevel = "auto";
  a.MaxPwr = 300;
  a.AvgPwr = 50;
  a.PCIBus = "0000:4" + std::to_string(id) + ":00.0";
  a.HCUMemUsage = 11;
  a.HCUUsage = 22;
  a.TempEdge = 40;
  a.SClock = gpu::ClockInfo{3, "1100Mhz"};
  a.PCIEClock = gpu::PcieClockInfo{1, "619Mhz", "16.0GT/s", "x16"};
  a.PCIERelayCount = 0;
  a.Voltage = 806;
  a.SMCVersion = "55.45.0";
  return a;
}

// The fields are filled by position. The default level "manual" differs from the full report's
// "auto" for the same reason as the numbers do.
gpu::DCURunningInfo status(int64_t id, float temp = 45, const std::string& level = "manual") {
  return {id, temp, 40, level, 5, 6, "Normal", 400, std::nullopt};
}

// The total is fixed at 64 GiB; the used size can be changed to tell a newer memory report from an
// older one.
gpu::DCUMemInfo memory(int64_t id, uint64_t usedGiB = 16) {
  return {id, utils::MemorySize{64, StorageCapacityUnit::GiB},
          utils::MemorySize{usedGiB, StorageCapacityUnit::GiB}};
}

// A reading of the sources that run on every refresh; `full` adds the full and ECC reports.
DeviceReadings reading(std::vector<int64_t> ids, bool full, float temp = 45,
                       const std::string& level = "manual") {
  DeviceReadings r;
  AllRecords all;
  std::map<int64_t, bool> ecc;
  MemoryRecords mem;
  StatusRecords st;
  for (int64_t id : ids) {
    all[id] = report(id);
    ecc[id] = true;
    mem[id] = memory(id);
    st[id] = status(id, temp, level);
  }
  // Without the flag both optionals stay unset, which means not run rather than failed.
  if (full) {
    r.all = succeeded(all);
    r.ecc = succeeded(ecc);
  }
  r.meminfo = succeeded(mem);
  r.status = succeeded(st);
  return r;
}

// Must agree with the texts set in the full report helper. The id is part of the bus id, so device
// 1 gets "0000:41:00.0" and a mix-up between devices shows.
DeviceIdentity identity(int64_t id) {
  DeviceIdentity i;
  i.series = "K100";
  i.vendor = "Vendor";
  i.busId = "0000:4" + std::to_string(id) + ":00.0";
  i.firmware.smc = "55.45.0";
  return i;
}

// The full report's readings of `report(id)`.
void fullReportReadings(Device& d) {
  // Holds only figures that no other source gives. Those shared with the status table are left to
  // the caller, since their value depends on which source wins. The link texts "x16", "16.0GT/s"
  // and "619Mhz" become 16, 16e9 and 619e6.
  d.sensors.edge = 40;
  d.voltageMillivolts = 806;
  d.sclk = {3, 1100e6};
  d.pcie = {1, 16, 16e9, 619e6};
  d.pcieReplays = 0;
}

// The record of device `id` when every source answers.
Device full(int64_t id = 0, float temp = 45, const std::string& level = "manual") {
  // The shared figures here are the table's 40, 5 and 6, while the cap is the full report's 300,
  // the one figure where the table gives way.
  Device d;
  d.id = id;
  d.identity = identity(id);
  d.performanceLevel = level;
  d.temperature = temp;
  d.powerAverage = 40;
  d.powerCap = 300;
  d.memoryTotalBytes = 64ULL << 30;
  d.memoryUsedBytes = 16ULL << 30;
  d.memoryUsedPercent = 5;
  d.utilization = 6;
  d.ecc = true;
  d.powerMode = "Normal";
  fullReportReadings(d);
  return d;
}

// What the status table alone gives of device `id`.
Device statusOnly(int64_t id, float temp = 45, const std::string& level = "manual") {
  // The cap is 400 here because the table's value is used when no full report supplies one.
  Device d;
  d.id = id;
  d.temperature = temp;
  d.powerAverage = 40;
  d.performanceLevel = level;
  d.memoryUsedPercent = 5;
  d.utilization = 6;
  d.powerMode = "Normal";
  d.powerCap = 400;
  return d;
}

DeviceReadings withFailedFullReport(DeviceReadings r) {
  r.all = failed<AllRecords>();
  return r;
}

// Device 0 when every source but the full report answers after one that did: its identity
// stands, the report's readings are unknown.
Device afterAFailedFullReport() {
  // The cap turns from 300 into 400, since the failed report no longer supplies one and the
  // table's value steps in.
  Device d = statusOnly(0);
  d.identity = identity(0);
  d.memoryTotalBytes = 64ULL << 30;
  d.memoryUsedBytes = 16ULL << 30;
  d.ecc = true;
  return d;
}

// The merge is called without its identity argument, so a failed full report adds neither names
// nor rows here.
TEST(MergeDevices, WhichSourceGivesEachFigure) {
  struct Case {
    std::string name;
    DeviceReadings readings;
    std::map<int64_t, Device> want;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"every source answers: the status table wins", reading({0}, true), {{0, full()}}});
  {
    DeviceReadings r = reading({0}, true);
    r.status = failed<StatusRecords>();
    // Level, power, memory use and utilization fall back to the full report; temperature and power
    // mode have no second source and become unknown.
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
    Device d = statusOnly(0);
    d.memoryTotalBytes = 64ULL << 30;
    d.memoryUsedBytes = 16ULL << 30;
    cases.push_back({"without the full report: no identity, and the table's cap",
                     reading({0}, false),
                     {{0, d}}});
  }
  {
    DeviceReadings r = reading({0}, true);
    r.ecc = failed<std::map<int64_t, bool>>();
    Device d = full();
    d.ecc.reset();
    cases.push_back({"a failed ECC report leaves ECC unknown", r, {{0, d}}});
  }
  {
    // Uses id 1 rather than 0, so the test would notice a row whose id was left at its default.
    DeviceReadings r;
    r.meminfo = succeeded(MemoryRecords{{1, memory(1)}});
    r.all = failed<AllRecords>();
    Device d;
    d.id = 1;
    d.memoryTotalBytes = 64ULL << 30;
    d.memoryUsedBytes = 16ULL << 30;
    cases.push_back({"a device only the memory report names", r, {{1, d}}});
  }
  {
    DeviceReadings r = reading({0}, true);
    (*r.all->records)[0].MaxPwr.reset();
    (*r.status->records)[0].Temp.reset();
    (*r.status->records)[0].HCUPerc.reset();
    // The missing temperature is not filled from the full report's edge sensor, although that
    // reads 40: the two are separate figures.
    Device d = full();
    d.powerCap = 400;
    d.temperature.reset();
    d.utilization = 22;
    cases.push_back(
        {"an unknown cell: the full report's figure, or the table's cap for a missing cap line",
         r,
         {{0, d}}});
  }
  {
    // Each part of a clock line is parsed by itself. The link keeps its level and 16e9 transfers
    // while the empty frequency and the bare "x" give nothing.
    DeviceReadings r = reading({0}, true);
    auto& a = (*r.all->records)[0];
    a.SClock = gpu::ClockInfo{std::nullopt, "fast"};
    a.PCIEClock = gpu::PcieClockInfo{1, "", "16.0GT/s", "x"};
    Device d = full();
    d.sclk = {};
    d.pcie = {1, std::nullopt, 16e9, std::nullopt};
    cases.push_back({"clock texts that are no figure leave that figure unknown", r, {{0, d}}});
  }
  cases.push_back({"nothing answers", DeviceReadings{}, {}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MergeDevices(c.readings), c.want);
  }
}

// The table over a run: readings in turn, and what the last one leaves.
TEST(DeviceTable, Readings) {
  // The wanted map is what remains after the last reading in the list; results in between are not
  // compared.
  struct Case {
    std::string name;
    std::vector<DeviceReadings> readings;
    std::map<int64_t, Device> want;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"first full reading of two devices", {reading({0, 1}, true)}, {{0, full(0)}, {1, full(1)}}});
  {
    // Differs from the full reading in temperature, level and used memory, so stale values of
    // these would show. The cap stays 300 because the remembered full report is merged again.
    DeviceReadings partial = reading({0}, false, 46, "high");
    (*partial.meminfo->records)[0] = memory(0, 20);
    Device d = full(0, 46, "high");
    d.memoryUsedBytes = 20ULL << 30;
    cases.push_back(
        {"a partial reading keeps the full report's and ECC's figures, and takes the "
         "table's where it gives them",
         {reading({0}, true), partial},
         {{0, d}}});
  }
  {
    // A host whose table prints N/A for the use while the full report gives it.
    DeviceReadings first = reading({0}, true);
    (*first.status->records)[0].HCUPerc.reset();
    // Cleared here too, or the table's 6 would win over the full report's 22. The reading is
    // applied twice to show that the figure lasts beyond one update.
    DeviceReadings partial = reading({0}, false);
    (*partial.status->records)[0].HCUPerc.reset();
    Device d = full();
    d.utilization = 22;
    cases.push_back({"a figure only the full report gives stands between full reports",
                     {first, partial, partial},
                     {{0, d}}});
  }
  {
    // The first reading's status figures, such as 45 and 40, must not come back: the failed run
    // has replaced them, and only the full report's remain to fall back on.
    DeviceReadings partial = reading({0}, false);
    partial.status = failed<StatusRecords>();
    Device d = full();
    d.temperature.reset();
    d.powerMode.reset();
    d.performanceLevel = "auto";
    d.powerAverage = 50;
    d.memoryUsedPercent = 11;
    d.utilization = 22;
    cases.push_back({"a failed status table: the last full report's figures, the table's unknown",
                     {reading({0}, true), partial},
                     {{0, d}}});
  }
  {
    DeviceReadings failedFull = withFailedFullReport(reading({0}, true));
    Device d = afterAFailedFullReport();
    cases.push_back({"a failed full report keeps the identity; its readings are unknown",
                     {reading({0}, true), failedFull},
                     {{0, d}}});
    // The full report is not run here, so the failed run is still the last one and the identity
    // goes on standing in for it.
    DeviceReadings partial = reading({0}, false);
    cases.push_back({"and the partial readings after it know no more",
                     {reading({0}, true), failedFull, partial},
                     {{0, d}}});
    // An identity is replaced as a whole. The bus id missing from the new report becomes unknown
    // instead of surviving from the old one.
    DeviceReadings renamed = reading({0}, true);
    (*renamed.all->records)[0].CardSeries = "K200";
    (*renamed.all->records)[0].PCIBus.reset();
    Device later = full();
    later.identity.series = "K200";
    later.identity.busId.reset();
    cases.push_back({"until a full report says otherwise",
                     {reading({0}, true), failedFull, renamed},
                     {{0, later}}});
  }
  {
    // No source supplies a record, so the row comes from the kept identity alone.
    DeviceReadings none;
    none.all = failed<AllRecords>();
    none.ecc = failed<std::map<int64_t, bool>>();
    none.meminfo = failed<MemoryRecords>();
    none.status = failed<StatusRecords>();
    Device d;
    d.id = 0;
    d.identity = identity(0);
    cases.push_back({"every source failing: the row stays with its identity only",
                     {reading({0}, true), none},
                     {{0, d}}});
  }
  {
    // The second full report succeeds without device 0, which drops its identity as well. Only the
    // table's memory of the id keeps the row.
    Device gone;
    gone.id = 0;
    cases.push_back({"a device no longer reported keeps its row, and no figure",
                     {reading({0, 1}, true), reading({1}, true, 31)},
                     {{0, gone}, {1, full(1, 31)}}});
  }
  {
    // The cap is the table's 400 at first and becomes 300 once a full reading arrives in the next
    // case.
    Device first = statusOnly(3, 45, "high");
    first.memoryTotalBytes = 64ULL << 30;
    first.memoryUsedBytes = 16ULL << 30;
    cases.push_back({"a device first seen in a partial reading has only that reading's figures",
                     {reading({3}, false, 45, "high")},
                     {{3, first}}});
    cases.push_back({"the next full reading fills them",
                     {reading({3}, false, 45, "high"), reading({3}, true, 46, "low")},
                     {{3, full(3, 46, "low")}}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new table for each case, since it would otherwise carry rows and runs over from the case
    // before.
    DeviceTable table;
    std::map<int64_t, Device> got;
    for (const DeviceReadings& r : c.readings) got = table.Update(r);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(table.Devices(), c.want);
  }
}

// The exporter's merge: each collection's own sources, the identity kept across a failed full
// report, and none where the collection did not ask for the report.
TEST(DeviceIdentities, KeptAcrossAFailedFullReportOnly) {
  DeviceIdentities identities;
  EXPECT_EQ(identities.Merge(reading({0}, true)), (std::map<int64_t, Device>{{0, full()}}));
  EXPECT_EQ(identities.Merge(withFailedFullReport(reading({0}, true))),
            (std::map<int64_t, Device>{{0, afterAFailedFullReport()}}));
  // The identity is still kept inside the object but not applied, because the full report is unset
  // rather than failed. With memory unset too, only the status figures remain.
  DeviceReadings notAsked = reading({0}, false);
  notAsked.meminfo.reset();
  EXPECT_EQ(identities.Merge(notAsked), (std::map<int64_t, Device>{{0, statusOnly(0)}}));
}

// Readings on one thread while copies are taken on another: every copy holds one reading's
// record whole (under ThreadSanitizer, a change made outside the lock is also reported).
TEST(DeviceTable, CopiesWhileAnotherThreadUpdates) {
  DeviceTable table;
  // Fills the table before the thread starts, so the first copy already has rows. Its level "auto"
  // is not a number and marks this reading.
  table.Update(reading({0, 1}, true, 1, "auto"));
  std::atomic<bool> done{false};
  std::thread updater([&] {
    // Level and temperature carry the same number, for example "14" and 14, so a record mixing two
    // readings would disagree with itself. Each seventh value also runs the full and ECC reports.
    for (int i = 2; i < 300; ++i)
      table.Update(reading({0, 1}, i % 7 == 0, float(i), std::to_string(i)));
    done.store(true);
  });
  while (!done.load()) {
    for (const auto& [id, d] : table.Devices()) {
      // A copy may still hold the first reading, whose level has no number to compare.
      if (d.performanceLevel != "auto") {
        // A missing temperature becomes -1, which matches no level the updater writes, so it fails
        // the check too.
        ASSERT_EQ(d.performanceLevel, std::to_string(int(d.temperature.value_or(-1))))
            << "device " << id;
      }
    }
  }
  updater.join();
}

}  // namespace
}  // namespace kestu::sources
