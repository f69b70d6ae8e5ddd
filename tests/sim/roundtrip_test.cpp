// The simulator read back through kestu's own device tool layer: the Get* operations run it from
// PATH with the real capture modes, and the records must hold what the simulator meant to print.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "gpu/hysmi.h"
#include "utils/init.h"

namespace {

using kestu::gpu::ClockInfo;
using kestu::gpu::DCUMemInfo;
using kestu::gpu::DCUPidInfo;
using kestu::gpu::DCURunningInfo;
using kestu::gpu::PcieClockInfo;
using kestu::gpu::SMIAllOutput;
using kestu::utils::MemorySize;
using kestu::utils::StorageCapacityUnit;

// The count stays in MiB and is not turned into bytes: mib(65520) holds Num 65520 with the unit
// beside it.
MemorySize mib(uint64_t n) { return MemorySize{n, StorageCapacityUnit::MiB}; }

// What the four queries of one refresh returned.
struct Sources {
  // These are references only, so the four results must outlive the Sources that points at them.
  const std::map<int64_t, SMIAllOutput>& report;
  const std::map<int64_t, DCURunningInfo>& status;
  const std::map<int64_t, DCUMemInfo>& mem;
  const std::vector<DCUPidInfo>& pids;
};

// The frozen figures of the default four devices and six processes.
struct Device {
  // Equal to the row's index in kDevices. The Processes test relies on this when it looks up a bus
  // with kDevices[n], so rows must stay in id order.
  int64_t id;
  int util;
  float temp, power;
  const char* perf;
  const char* mode;
  // Each figure is 512 more than the memory of the processes on the device, as the Processes test
  // lists them. Device 2 holds 103 and 106: 3072 + 6144 + 512 = 9728. Change one side and the
  // other has to follow.
  uint64_t usedMiB;
  // The used share of 65520 MiB, cut and not rounded: 9728 * 100 / 65520 is 14.8, kept as 14.
  int memPercent;
  bool ecc;
  int64_t sclk;
  const char* sclkFreq;
  const char* bus;
};
const Device kDevices[] = {
    {0, 12, 45.0f, 120.5f, "auto", "Normal", 6656, 10, true, 0, "800Mhz", "0000:03:00.0"},
    {1, 32, 46.0f, 130.5f, "auto", "LowPower", 8704, 13, true, 2, "1000Mhz", "0000:07:00.0"},
    {2, 52, 47.0f, 140.5f, "manual", "Normal", 9728, 14, true, 3, "1100Mhz", "0000:0b:00.0"},
    {3, 72, 48.0f, 150.5f, "auto", "LowPower", 7680, 11, false, 4, "1200Mhz", "0000:0f:00.0"},
};

// The tests steer the simulator through environment variables, which belong to the whole process.
// A test that changes one therefore has to put it back before its first assertion, or a failure
// would leak the setting into later tests.
class SimRoundTrip : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, so the settings made here are the baseline each
  // test returns to.
  static void SetUpTestSuite() {
    // The simulator's folder goes first so that it wins over a real tool installed on the host. An
    // unset PATH becomes "", because building a std::string from a null pointer is undefined.
    std::string path =
        std::string(KESTU_SIM_DIR) + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    ::setenv("PATH", path.c_str(), 1);
    // Values inherited from the calling shell would change the figures the tests compare with, so
    // they are cleared before the fixed ones are set.
    for (const char* name :
         {"HYSMI_SIM_DEVICES", "HYSMI_SIM_DEVICE_IDS", "HYSMI_SIM_PROCS", "HYSMI_SIM_FAULT",
          "HYSMI_SIM_DELAY_MS", "HYSMI_SIM_LOG", "HYSMI_SIM_TIME"}) {
      ::unsetenv(name);
    }
    ::setenv("HYSMI_SIM_STATIC", "1", 1);
    ::setenv("HYSMI_SIM_PIDS", "101,102,103,104,105,106", 1);
    kestu::utils::initUnitPatterns();
    kestu::gpu::Init();
  }
};

// Builds the whole record for one device, to be compared as a unit. The temperatures follow from
// the edge value: device 0 has 45 at the edge, 48 at the junction, 50 in memory and 46 for the
// cores. Figures not taken from `d` are the same for the four devices.
SMIAllOutput expectedReport(const Device& d) {
  SMIAllOutput r;
  r.Id = d.id;
  r.DeviceId = "0x6100";
  r.VBIOSVersion = "SIM.2.4.0";
  r.TempEdge = d.temp;
  r.TempJunction = d.temp + 3;
  r.TempMem = d.temp + 5;
  r.TempCores = d.temp + 1;
  r.FClock = ClockInfo{1, "1600Mhz"};
  r.MClock = ClockInfo{3, "1200Mhz"};
  r.SClock = ClockInfo{d.sclk, d.sclkFreq};
  r.SOCClock = ClockInfo{2, "960Mhz"};
  r.PCIEClock = PcieClockInfo{1, "619Mhz", "16.0GT/s", "x16"};
  r.PerLevel = d.perf;
  r.MaxPwr = 300.0f;
  r.AvgPwr = d.power;
  r.HCUUsage = static_cast<float>(d.util);
  r.HCUMemUsage = static_cast<float>(d.memPercent);
  r.HCUMemVendor = "simram";
  r.PCIERelayCount = 0;
  // The id is appended without padding, so device 3 gives "SIM00000003"; the length holds only for
  // one-digit ids.
  r.SerialNumber = "SIM0000000" + std::to_string(d.id);
  r.Voltage = 806.0f;
  r.PCIBus = d.bus;
  r.MECFWVersion = "78";
  r.MEC2FWVersion = "78";
  r.RLCFWVersion = "17";
  r.SDMAVersion = "8";
  r.SDMA2Version = "8";
  r.SMCVersion = "55.45.0";
  r.CardSeries = "HX64_SIM accelerator";
  r.CardVendor = "Simulated Devices Ltd.";
  return r;
}

TEST_F(SimRoundTrip, Versions) {
  auto v = kestu::gpu::GetHYVersionInfo();
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ(v->SMIVersion, "1.6.0");
  EXPECT_EQ(v->DriverVersion, "6.2.31-sim");
}

// The firmware fields are printed on standard error: they arrive only through the merged pipe.
TEST_F(SimRoundTrip, FullReport) {
  auto report = kestu::gpu::GetSMIAllOutput();
  ASSERT_TRUE(report.has_value()) << report.error();
  // With the size equal and each id found by at(), the map holds exactly these devices. An extra
  // device fails here, and a missing one cannot pass unnoticed.
  ASSERT_EQ(report->size(), std::size(kDevices));
  for (const Device& d : kDevices)
    EXPECT_EQ(report->at(d.id), expectedReport(d)) << "device " << d.id;
}

TEST_F(SimRoundTrip, StatusTable) {
  auto status = kestu::gpu::GetRunningInfo();
  ASSERT_TRUE(status.has_value()) << status.error();
  ASSERT_EQ(status->size(), std::size(kDevices));
  for (const Device& d : kDevices) {
    // The fields are filled by position. Memory percent comes before utilisation and both are
    // floats, so swapping them would still compile.
    DCURunningInfo want{d.id,
                        d.temp,
                        d.power,
                        d.perf,
                        static_cast<float>(d.memPercent),
                        static_cast<float>(d.util),
                        d.mode,
                        300.0f,
                        std::nullopt};
    EXPECT_EQ(status->at(d.id), want) << "device " << d.id;
  }
}

// The oldest status table: its fan column read, no power mode and no cap.
TEST_F(SimRoundTrip, TheStatusTableWithAFanColumn) {
  ::setenv("HYSMI_SIM_FAULT", "status=fan", 1);
  auto status = kestu::gpu::GetRunningInfo();
  ::unsetenv("HYSMI_SIM_FAULT");
  // The fault is already cleared here because a failing ASSERT leaves the test at once and would
  // skip any clean-up below it.
  ASSERT_TRUE(status.has_value()) << status.error();
  ASSERT_EQ(status->size(), std::size(kDevices));
  for (const Device& d : kDevices) {
    // Mode and cap are unknown in this table, and the last field, empty in StatusTable, now holds
    // half the utilisation: 6 for device 0, 36 for device 3.
    DCURunningInfo want{d.id,
                        d.temp,
                        d.power,
                        d.perf,
                        static_cast<float>(d.memPercent),
                        static_cast<float>(d.util),
                        std::nullopt,
                        std::nullopt,
                        static_cast<float>(d.util) / 2};
    EXPECT_EQ(status->at(d.id), want) << "device " << d.id;
  }
}

TEST_F(SimRoundTrip, EccAndMemory) {
  auto ecc = kestu::gpu::GetEccInfo();
  auto mem = kestu::gpu::GetDCUMemInfo();
  ASSERT_TRUE(ecc.has_value()) << ecc.error();
  ASSERT_TRUE(mem.has_value()) << mem.error();
  for (const Device& d : kDevices) {
    EXPECT_EQ(ecc->at(d.id), d.ecc) << "device " << d.id;
    // The extra parentheses keep the macro from splitting the braced list at its commas. Total
    // comes before used.
    EXPECT_EQ(mem->at(d.id), (DCUMemInfo{d.id, mib(65520), mib(d.usedMiB)})) << "device " << d.id;
  }
}

TEST_F(SimRoundTrip, Processes) {
  auto pids = kestu::gpu::GetDCUPidInfo();
  ASSERT_TRUE(pids.has_value()) << pids.error();
  std::vector<std::string> firstDevice;
  for (const DCUPidInfo& p : *pids) firstDevice.push_back(p.HCUIndex.at(0));
  // Checked before sorting, since this is the order the query returned: by first device, so the
  // pids run 101, 105, 102, 106, 103, 104.
  EXPECT_THAT(firstDevice, ::testing::ElementsAre("0", "0", "1", "1", "2", "3"));

  // Sorting a copy by pid lets the ordered match below list the records as 101 to 106.
  auto got = *pids;
  std::sort(got.begin(), got.end(), [](auto& a, auto& b) { return a.Pid < b.Pid; });
  // Derives the per-device lists from the device numbers, one entry per device and in the same
  // order. Devices {"2", "3"} give nodes {"4", "5"}, GPU ids {"12222", "13333"} and the two buses
  // from kDevices.
  auto rec = [](int32_t pid, uint64_t pasid, std::vector<std::string> devs, uint64_t vram,
                std::optional<int64_t> pct, int64_t sdma) {
    DCUPidInfo p{pid, pasid, {}, devs, {}, {}, mib(vram), pct, sdma};
    for (const std::string& dev : devs) {
      int64_t n = std::stoll(dev);
      p.HCUNode.push_back(std::to_string(n + 2));
      p.GPUID.push_back(std::to_string(10000 + 1111 * n));
      p.PCIBus.push_back(kDevices[n].bus);
    }
    return p;
  };
  // The percentage is the process's memory against one device's 65520 MiB, cut to a whole number:
  // 3072 gives 4 and 6144 gives 9. Process 105 has its memory but no percentage, which must read
  // as unknown and not as 0.
  EXPECT_THAT(got, ::testing::ElementsAre(
                       rec(101, 32768, {"0"}, 1024, 1, 0), rec(102, 32769, {"1"}, 2048, 3, 2),
                       rec(103, 32770, {"2", "3"}, 3072, 4, 0), rec(104, 32771, {"3"}, 4096, 6, 0),
                       rec(105, 32772, {"0"}, 5120, std::nullopt, 0),
                       rec(106, 32773, {"1", "2"}, 6144, 9, 2)));
}

// Moving figures agree between invocations of the same second.
TEST_F(SimRoundTrip, InvocationsOfOneSecondAgree) {
  ::unsetenv("HYSMI_SIM_STATIC");
  ::setenv("HYSMI_SIM_TIME", "1700000123", 1);
  // Three separate queries, with the fixed figures off and the time pinned, so that the clock
  // moving on between them cannot make them differ.
  auto report = kestu::gpu::GetSMIAllOutput();
  auto status = kestu::gpu::GetRunningInfo();
  auto mem = kestu::gpu::GetDCUMemInfo();
  ::unsetenv("HYSMI_SIM_TIME");
  ::setenv("HYSMI_SIM_STATIC", "1", 1);
  ASSERT_TRUE(report && status && mem);
  for (const auto& [id, r] : *report) {
    EXPECT_EQ(r.TempEdge, status->at(id).Temp) << id;
    EXPECT_EQ(r.AvgPwr, status->at(id).AvgPower) << id;
    EXPECT_EQ(r.HCUUsage, status->at(id).HCUPerc) << id;
    EXPECT_EQ(r.HCUMemUsage, status->at(id).MemPerc) << id;
    // These optionals are dereferenced just below, so a missing one has to stop the test here.
    ASSERT_TRUE(r.HCUMemUsage && mem->at(id).Used && mem->at(id).Total) << id;
    // Multiplying before the integer division matters: 6656 * 100 / 65520 is 10, while dividing
    // first would give 0. The cut matches the whole percent in the report.
    EXPECT_EQ(static_cast<uint64_t>(*r.HCUMemUsage),
              mem->at(id).Used->Num * 100 / mem->at(id).Total->Num)
        << id;
  }
}

}  // namespace

namespace {

// Padded and hostile outputs still give every device: the padding is skipped and the escapes
// leave the field counts alone. A capture that cut long output short would lose devices here.
TEST_F(SimRoundTrip, PaddedAndHostileOutputsStillParse) {
  for (const char* fault : {"*=huge:3000000", "*=escape"}) {
    ::setenv("HYSMI_SIM_FAULT", fault, 1);
    auto report = kestu::gpu::GetSMIAllOutput();
    auto status = kestu::gpu::GetRunningInfo();
    auto mem = kestu::gpu::GetDCUMemInfo();
    auto pids = kestu::gpu::GetDCUPidInfo();
    ::unsetenv("HYSMI_SIM_FAULT");
    // A failure here ends the whole test, so a fault later in the list is then not tried.
    ASSERT_TRUE(report && status && mem && pids) << fault;
    EXPECT_EQ(report->size(), 4u) << fault;
    EXPECT_EQ(status->size(), 4u) << fault;
    EXPECT_EQ(mem->size(), 4u) << fault;
    EXPECT_EQ(pids->size(), 6u) << fault;
    // A firmware field comes by standard error, so this shows that stream also survived the fault,
    // not just the device rows.
    EXPECT_EQ(report->at(2).SMCVersion, "55.45.0") << fault;
    EXPECT_EQ(status->at(3).Temp, 48.0f) << fault;
  }
}

// The faults that select what real tools print on some hosts, read back through kestu's
// parsers: every device is still there, and a figure the tool did not give is unknown.
TEST_F(SimRoundTrip, RealHostVariantsParse) {
  // Pairs a fault with the checks that matter for it. Each check receives all four results, and
  // the loop below has already confirmed their sizes.
  struct Case {
    const char* fault;
    std::function<void(const Sources&)> check;
  } cases[] = {
      {"status=na",
       [](const Sources& s) {
         for (const Device& d : kDevices) {
           // The temperature beside the unknown utilisation must still be right, which shows that
           // the other columns did not shift.
           EXPECT_EQ(s.status.at(d.id).HCUPerc, std::nullopt);
           EXPECT_EQ(s.status.at(d.id).Temp, d.temp);
         }
       }},
      {"all=na,meminfo=na,pids=na",
       [](const Sources& s) {
         EXPECT_EQ(s.report.at(0).HCUUsage, std::nullopt);
         EXPECT_EQ(s.report.at(0).TempJunction, std::nullopt);
         EXPECT_EQ(s.report.at(0).TempEdge, 45.0f);
         EXPECT_EQ(s.mem.at(0).Used, std::nullopt);
         EXPECT_EQ(s.mem.at(0).Total, mib(65520));
         EXPECT_EQ(s.pids.at(0).SDMAUsed, std::nullopt);
       }},
      {"*=older",
       [](const Sources& s) {
         for (const Device& d : kDevices) {
           EXPECT_EQ(s.report.at(d.id), expectedReport(d));
           EXPECT_EQ(s.status.at(d.id).HCUPerc, static_cast<float>(d.util));
           EXPECT_EQ(s.status.at(d.id).PwrCap, 300.0f);
           EXPECT_EQ(s.mem.at(d.id).Used, mib(d.usedMiB));
         }
       }},
      {"*=errorline",
       [](const Sources& s) {
         for (const Device& d : kDevices) EXPECT_EQ(s.status.at(d.id).Temp, d.temp);
       }},
      {"all=missing",
       [](const Sources& s) {
         for (const Device& d : kDevices) {
           // Starting from the full record and clearing just three fields means that losing or
           // misreading another one fails too.
           SMIAllOutput want = expectedReport(d);
           want.TempCores.reset();
           want.MaxPwr.reset();
           want.PCIBus.reset();
           EXPECT_EQ(s.report.at(d.id), want);
         }
       }},
  };
  for (const Case& c : cases) {
    // Adds the fault to the message of each failure in this pass, including those raised inside
    // the check, which does not know its name.
    SCOPED_TRACE(c.fault);
    ::setenv("HYSMI_SIM_FAULT", c.fault, 1);
    auto report = kestu::gpu::GetSMIAllOutput();
    auto status = kestu::gpu::GetRunningInfo();
    auto mem = kestu::gpu::GetDCUMemInfo();
    auto pids = kestu::gpu::GetDCUPidInfo();
    ::unsetenv("HYSMI_SIM_FAULT");
    ASSERT_TRUE(report && status && mem && pids);
    ASSERT_EQ(report->size(), std::size(kDevices));
    ASSERT_EQ(status->size(), std::size(kDevices));
    ASSERT_EQ(mem->size(), std::size(kDevices));
    ASSERT_EQ(pids->size(), 6u);
    // The temporary Sources refers to results that live until the end of this pass, so the check
    // must not keep it.
    c.check({*report, *status, *mem, *pids});
  }
}

}  // namespace
