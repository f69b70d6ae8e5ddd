// The families of hand-made records: hostile texts, values the tool could not give, and the
// pieces that turn tool texts into numbers and names.

#include "cmd/kestu-exporter/families.h"

#include <gtest/gtest.h>

#include "cmd/kestu-exporter/process_records.h"

namespace kestu::exporter {
namespace {

TEST(Families, LabelValuesAreEscapedAndMissingValuesLeftOut) {
  Collection c;
  gpu::SMIAllOutput a;
  a.Id = 3;
  a.CardSeries = "K100 \"AI\" \\ edition";
  a.SClock = gpu::ClockInfo{0, "N/A"};  // not available: no clock series at all
  a.MClock = gpu::ClockInfo{1, "1.2GHz"};
  c.all = std::map<int64_t, gpu::SMIAllOutput>{{3, a}};
  ProcessRecord gone;  // the process ended before its facts were read
  gone.dcu = 3;
  gone.pid = 77;
  gone.command = "a\nb";
  c.processes = std::vector<ProcessRecord>{gone};
  std::string text = Expose(BuildFamilies(c));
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

// The memory report's amounts in bytes, whatever unit it printed; an amount that is no amount
// leaves its series out.
TEST(Families, MemoryInBytesOfAnyUnit) {
  using utils::StorageCapacityUnit;
  Collection c;
  c.meminfo = std::map<int64_t, gpu::DCUMemInfo>{
      {0, {0, {64, StorageCapacityUnit::GiB}, {16, StorageCapacityUnit::GiB}}},
      {1, {1, {65520, StorageCapacityUnit::MiB}, {1, static_cast<StorageCapacityUnit>(0)}}}};
  std::string text = Expose(BuildFamilies(c));
  EXPECT_NE(text.find("kestu_dcu_memory_total_bytes{dcu=\"0\"} 68719476736\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("kestu_dcu_memory_used_bytes{dcu=\"0\"} 17179869184\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("kestu_dcu_memory_total_bytes{dcu=\"1\"} 68702699520\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("kestu_dcu_memory_used_bytes{dcu=\"1\"}"), std::string::npos) << text;
}

TEST(Families, DeviceWithoutProcessesCountsZero) {
  Collection c;
  c.status = std::map<int64_t, gpu::DCURunningInfo>{{0, {}}, {1, {}}};
  c.processes = std::vector<ProcessRecord>{};
  std::string text = Expose(BuildFamilies(c));
  EXPECT_NE(text.find("kestu_dcu_processes{dcu=\"0\"} 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("kestu_dcu_processes{dcu=\"1\"} 0\n"), std::string::npos) << text;
  // Without a process listing there is no count to give.
  c.processes.reset();
  EXPECT_EQ(Expose(BuildFamilies(c)).find("kestu_dcu_processes"), std::string::npos);
}

TEST(Families, Frequencies) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"1600Mhz", 1.6e9}, {"1.2GHz", 1.2e9}, {"800 MHz", 8e8}, {"27KHz", 2.7e4},
      {"100hz", 100},     {"N/A", {}},       {"Mhz", {}},      {"-5Mhz", {}},
      {"1e9Mhz", {}},     {"12", {}},        {"", {}},         {"nanMhz", {}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(ParseFrequency(text), want) << text;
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
  sources::DeviceProcess onOne{
      1, 9, {2, utils::StorageCapacityUnit::MiB}, 2u << 20, 0, facts, "0123456789abcdef"};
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

}  // namespace
}  // namespace kestu::exporter
