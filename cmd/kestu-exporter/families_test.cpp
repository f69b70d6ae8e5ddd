// The families of hand-made records: hostile texts, values the tool could not give, and the
// pieces that turn tool texts into numbers and names.

#include "cmd/kestu-exporter/families.h"

#include <gtest/gtest.h>

#include "cmd/kestu-exporter/exposition.h"
#include "cmd/kestu-exporter/process_source.h"
#include "utils/init.h"

namespace kestu::exporter {
namespace {

TEST(Families, LabelValuesAreEscapedAndMissingValuesLeftOut) {
  gpu::SMIAllOutput a;
  a.Id = 3;
  a.CardSeries = "K100 \"AI\" \\ edition";
  a.SClock = gpu::ClockInfo{0, "N/A"};  // not available: no clock series at all
  a.MClock = gpu::ClockInfo{1, "1.2GHz"};
  ProcessRecord gone;  // the process ended before its facts were read
  gone.dcu = 3;
  gone.pid = 77;
  gone.command = "a\nb";
  sources::DeviceReadings r;
  r.all = sources::Reading<std::map<int64_t, gpu::SMIAllOutput>>{{{{3, a}}}, {true, 0}};
  std::string text =
      Expose(DeviceFamilies(sources::MergeDevices(r))) + Expose(ProcessFamilies({gone}, 0));
  EXPECT_NE(text.find(R"(card_series="K100 \"AI\" \\ edition")"), std::string::npos) << text;
  EXPECT_NE(text.find("kestu_dcu_clock_hertz{dcu=\"3\",clock=\"mclk\"} 1200000000\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("clock=\"sclk\""), std::string::npos) << text;
  EXPECT_EQ(text.find("kestu_dcu_process_cpu_seconds_total{"), std::string::npos) << text;
  EXPECT_EQ(text.find("kestu_dcu_process_resident_memory_bytes{"), std::string::npos) << text;
  EXPECT_EQ(text.find("kestu_dcu_process_memory_bytes{"), std::string::npos) << text;
  EXPECT_NE(text.find("kestu_dcu_processes{dcu=\"3\"} 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("command=\"a?b\""), std::string::npos) << text;
}

// Output in which the tool could not give some figures, read through the parsers and the
// merge: only the known figures have series, never a 0 in place of the others.
TEST(Families, AnUnknownFigureLeavesItsSeriesOut) {
  utils::initUnitPatterns();
  gpu::Init();
  auto status = gpu::parseRunningInfo(
      "HCU Temp AvgPwr Perf PwrCap VRAM% HCU% Mode\n0 45.0C N/A auto 300W 5% N/A Normal\n");
  ASSERT_TRUE(status.has_value()) << status.error();
  auto report = gpu::parseSMIAllReport(
      "HCU[0] : Temperature (Sensor edge) (C): 40.0\nHCU[0] : Card Series: K100\n");
  ASSERT_TRUE(report.has_value()) << report.error();
  auto memory = gpu::parseDCUMemInfo(
      "HCU[0] : vram Total Memory (MiB): 1024\nHCU[0] : vram Total Used Memory (MiB): N/A\n");
  ASSERT_TRUE(memory.has_value()) << memory.error();
  sources::DeviceReadings r;
  r.status = sources::Reading<std::map<int64_t, gpu::DCURunningInfo>>{*status, {true, 0}};
  r.all = sources::Reading<std::map<int64_t, gpu::SMIAllOutput>>{*report, {true, 0}};
  r.meminfo = sources::Reading<std::map<int64_t, gpu::DCUMemInfo>>{*memory, {true, 0}};
  const std::string text = Expose(DeviceFamilies(sources::MergeDevices(r)));
  EXPECT_NE(text.find("kestu_dcu_temperature_celsius{dcu=\"0\"} 45\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("kestu_dcu_power_watts{"), std::string::npos) << text;
  EXPECT_EQ(text.find("kestu_dcu_utilization_ratio{"), std::string::npos) << text;
  EXPECT_NE(text.find("sensor=\"edge\"} 40\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("sensor=\"core\""), std::string::npos) << text;
  EXPECT_NE(text.find("kestu_dcu_power_cap_watts{dcu=\"0\"} 300\n"), std::string::npos) << text;
  EXPECT_NE(text.find("kestu_dcu_memory_total_bytes{dcu=\"0\"} 1073741824\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("kestu_dcu_memory_used_bytes{"), std::string::npos) << text;
}

// The full report's link, voltage, replays, firmware and memory vendor, and the oldest status
// table's fan, each in base units; a link of which only one half is known keeps the other
// label empty, and a figure missing from the report has no series.
TEST(Families, LinkVoltageFirmwareAndFan) {
  utils::initUnitPatterns();
  gpu::Init();
  auto report = gpu::parseSMIAllReport(
      "HCU[0] : pcie clock level 1 (16.0GT/s, x16 619Mhz)\n"
      "HCU[0] : Voltage (mV): 806\nHCU[0] : PCIe Replay Count: 12\n"
      "HCU[0] : HCU Memory Vendor: hynix\nHCU[0] : SMC Firmware Version: 55.45.0\n"
      "HCU[0] : MEC Firmware Version: 78\n"
      "HCU[1] : pcie clock level 0 (2.5GT/s,  619Mhz)\nHCU[1] : Card Series: K100\n");
  ASSERT_TRUE(report.has_value()) << report.error();
  auto status = gpu::parseRunningInfo(
      "HCU Temp AvgPwr Perf Fan VRAM% HCU%\n0 30.0c 40W auto 42.5% 1% 2%\n1 31c 40W auto N/A 1% "
      "2%\n");
  ASSERT_TRUE(status.has_value()) << status.error();
  sources::DeviceReadings r;
  r.all = sources::Reading<std::map<int64_t, gpu::SMIAllOutput>>{*report, {true, 0}};
  r.status = sources::Reading<std::map<int64_t, gpu::DCURunningInfo>>{*status, {true, 0}};
  const std::string text = Expose(DeviceFamilies(sources::MergeDevices(r)));
  for (const char* line : {
           "kestu_dcu_pcie_link_info{dcu=\"0\",width=\"x16\",speed=\"16GT/s\"} 1\n",
           "kestu_dcu_pcie_link_info{dcu=\"1\",width=\"\",speed=\"2.5GT/s\"} 1\n",
           "kestu_dcu_pcie_link_width{dcu=\"0\"} 16\n",
           "kestu_dcu_voltage_volts{dcu=\"0\"} 0.806\n",
           "# TYPE kestu_dcu_pcie_replays_total counter\nkestu_dcu_pcie_replays_total{dcu=\"0\"} "
           "12\n",
           "kestu_dcu_firmware_info{dcu=\"0\",firmware=\"mec\",version=\"78\"} 1\n"
           "kestu_dcu_firmware_info{dcu=\"0\",firmware=\"smc\",version=\"55.45.0\"} 1\n",
           ",memory_vendor=\"hynix\"} 1\n",
           ",memory_vendor=\"\"} 1\n",
           "kestu_dcu_fan_ratio{dcu=\"0\"} 0.425\n",
       })
    EXPECT_TRUE(text.contains(line)) << line << "\n" << text;
  for (const char* absent :
       {"kestu_dcu_pcie_link_width{dcu=\"1\"}", "voltage_volts{dcu=\"1\"}",
        "replays_total{dcu=\"1\"}", "firmware_info{dcu=\"1\"", "fan_ratio{dcu=\"1\"}"})
    EXPECT_FALSE(text.contains(absent)) << absent << "\n" << text;
}

TEST(Families, DeviceWithoutProcessesCountsZero) {
  ProcessRecord onOne;
  onOne.dcu = 1;
  onOne.pid = 5;
  struct Case {
    std::string name;
    std::vector<ProcessRecord> records;
    std::string want;
  } cases[] = {
      {"no process at all",
       {},
       "kestu_dcu_processes{dcu=\"0\"} 0\nkestu_dcu_processes{dcu=\"2\"} 0\n"},
      {"a process on a device between two without",
       {onOne},
       "kestu_dcu_processes{dcu=\"0\"} 0\nkestu_dcu_processes{dcu=\"1\"} 1\n"
       "kestu_dcu_processes{dcu=\"2\"} 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto families = ProcessFamilies(c.records, 0);
    CountEveryDevice(families, {0, 2});
    EXPECT_NE(Expose(families).find(c.want), std::string::npos) << Expose(families);
  }
}

// A process on two devices: its device memory on each, its host facts once.
TEST(Families, HostFactsOncePerProcess) {
  ProcessRecord r;
  r.pid = 9;
  r.cpuSeconds = 2.5;
  r.residentBytes = 4096;
  r.deviceMemoryBytes = 1024;
  std::vector<ProcessRecord> records{r, r};
  records[1].dcu = 1;
  std::string text = Expose(ProcessFamilies(records, 0));
  EXPECT_NE(text.find("kestu_dcu_process_cpu_seconds_total{pid=\"9\"} 2.5\n"
                      "# HELP kestu_dcu_process_resident_memory_bytes"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("kestu_dcu_process_resident_memory_bytes{pid=\"9\"} 4096\n# HELP"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("kestu_dcu_process_memory_bytes{dcu=\"0\",pid=\"9\"} 1024\n"
                      "kestu_dcu_process_memory_bytes{dcu=\"1\",pid=\"9\"} 1024\n"),
            std::string::npos)
      << text;
}

// Past the cap the processes holding the least device memory lose their series, and are
// counted; the per-device count still counts them.
TEST(Families, TheProcessCap) {
  auto record = [](int64_t dcu, int32_t pid, uint64_t bytes) {
    ProcessRecord r;
    r.dcu = dcu;
    r.pid = pid;
    r.deviceMemoryBytes = bytes;
    r.cpuSeconds = 1;
    return r;
  };
  // pid 3 holds the most in all (two devices), then 1; 2 and 4 tie, the lower pid wins.
  const std::vector<ProcessRecord> records{record(0, 1, 50), record(0, 2, 10), record(0, 3, 30),
                                           record(1, 3, 30), record(1, 4, 10)};
  struct Case {
    size_t max;
    std::set<std::string> pids;
    int dropped;
  } cases[] = {
      {0, {"1", "2", "3", "4"}, 0}, {2, {"1", "3"}, 2},           {3, {"1", "2", "3"}, 1},
      {4, {"1", "2", "3", "4"}, 0}, {9, {"1", "2", "3", "4"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max);
    auto families = ProcessFamilies(records, c.max);
    for (const auto& f : families) {
      if (f.name == "kestu_dcu_processes") {
        ASSERT_EQ(f.metric.size(), 2u);
        EXPECT_EQ(f.metric[0].gauge.value, 3);
        EXPECT_EQ(f.metric[1].gauge.value, 2);
      } else if (f.name == "kestu_dcu_processes_dropped") {
        ASSERT_EQ(f.metric.size(), 1u);
        EXPECT_EQ(f.metric[0].gauge.value, c.dropped);
      } else {
        std::set<std::string> pids;
        for (const auto& m : f.metric) {
          for (const auto& l : m.label)
            if (l.name == "pid") pids.insert(l.value);
        }
        EXPECT_EQ(pids, c.pids) << f.name;
      }
    }
  }
}

// The exporter's records carry the program's name, never the command line, and the
// container's short id; the series come out in device and pid order.
TEST(ProcessRecords, WhatTheSeriesCarry) {
  sources::ProcessFacts facts;
  facts.pid = 9;
  facts.user = "ann";
  facts.cpuSeconds = 1.5;
  facts.commandLine = "/usr/bin/python3 train.py --token=s3cret";
  facts.program = "python3";
  sources::DeviceProcess onOne{1,
                               9,
                               utils::MemorySize{2, utils::StorageCapacityUnit::MiB},
                               2u << 20,
                               0,
                               facts,
                               "0123456789abcdef"};
  sources::DeviceProcess onZero{0, 12, {}, std::nullopt, 0, std::nullopt, std::nullopt};
  auto records = ProcessRecords({onOne, onZero});
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].pid, 12);
  EXPECT_EQ(records[0].user, "");
  EXPECT_FALSE(records[0].cpuSeconds.has_value());
  EXPECT_EQ(records[1].dcu, 1);
  EXPECT_EQ(records[1].command, "python3");
  EXPECT_EQ(records[1].container, "0123456789ab");
  EXPECT_EQ(records[1].deviceMemoryBytes, 2u << 20);
  EXPECT_EQ(records[1].cpuSeconds, 1.5);
}

// Whose work a process is: the container its own groups name, else the Docker Engine's for it;
// the pod and the job from the groups (or the job from the environment).
TEST(ProcessRecords, WorkloadLabelsAndTheJobsOfTheDevices) {
  sources::ProcessFacts inPod;
  inPod.workload = {"9e8d7c6b5a4f", "c0ffee00-1234-4abc-8def-0123456789ab", ""};
  sources::ProcessFacts inJob;
  inJob.workload = {"3f4a9c2e1b7d", "", "4711"};
  const std::vector<sources::DeviceProcess> processes = {
      {0, 20, {}, std::nullopt, 0, inPod, std::nullopt},
      {0, 21, {}, std::nullopt, 0, inJob, std::string(64, 'd')},
      {1, 21, {}, std::nullopt, 0, inJob, std::nullopt},
      {1, 22, {}, std::nullopt, 0, inJob, std::nullopt},
      {1, 23, {}, std::nullopt, 0, std::nullopt, std::string(64, 'e')},
  };
  auto records = ProcessRecords(processes);
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].container, "9e8d7c6b5a4f");
  EXPECT_EQ(records[0].podUid, "c0ffee00-1234-4abc-8def-0123456789ab");
  EXPECT_EQ(records[0].slurmJob, "");
  EXPECT_EQ(records[1].container, "3f4a9c2e1b7d") << "the groups' over the engine's";
  EXPECT_EQ(records[2].container, "3f4a9c2e1b7d");
  EXPECT_EQ(records[2].slurmJob, "4711");
  EXPECT_EQ(records[4].slurmJob, "");
  EXPECT_EQ(records[4].container, "eeeeeeeeeeee") << "the engine's where the groups say nothing";
  std::string text = Expose(ProcessFamilies(records, 0));
  EXPECT_NE(text.find("kestu_dcu_process_info{dcu=\"0\",pid=\"20\",user=\"\",command=\"\","
                      "container=\"9e8d7c6b5a4f\",pod_uid=\"c0ffee00-1234-4abc-8def-0123456789ab\","
                      "slurm_job=\"\"} 1\n"),
            std::string::npos)
      << text;

  // One series per device a job holds, however many of its processes hold it.
  text = Expose(JobFamilies(records, 0));
  EXPECT_NE(text.find("kestu_dcu_job_info{dcu=\"0\",slurm_job=\"4711\"} 1\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("kestu_dcu_job_info{dcu=\"1\",slurm_job=\"4711\"} 1\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("kestu_dcu_process"), std::string::npos) << text;
  // Under the process cap, the jobs of the processes it keeps: pid 21 holds the most memory.
  records[1].deviceMemoryBytes = records[2].deviceMemoryBytes = 1 << 20;
  text = Expose(JobFamilies(records, 1));
  EXPECT_NE(text.find("slurm_job=\"4711\"} 1\n"), std::string::npos) << text;
  records[1].slurmJob = records[2].slurmJob = "";
  EXPECT_EQ(Expose(JobFamilies(records, 1)), "") << "pid 22's job is past the cap";
  // No job at all: no family.
  EXPECT_EQ(Expose(JobFamilies({records[0]}, 0)), "");
}

}  // namespace
}  // namespace kestu::exporter
