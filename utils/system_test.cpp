/*
 * Tests the CPU interval arithmetic with made-up readings, then whole snapshots from a small proc
 * tree in a temporary directory, and last the live host. Since a CPUSampler reads the real host
 * when constructed, tests that expect an exact percentage first feed it a known baseline and drop
 * that result.
 */
#include "utils/system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "tests/support/tempdir.h"
#include "utils/init.h"
#include "utils/system_sample.h"

namespace kestu::utils {
namespace {

using testsupport::TempDir;

procfs::CPUTimes reading(double user, double idle) {
  procfs::CPUTimes t;
  t.user = user;
  t.idle = idle;
  return t;
}

TEST(SampleCPU, EachCallEndsOneIntervalAndStartsTheNext) {
  CPUSampler sampler;
  sampleCPU(sampler, reading(100, 100));
  // User time grew by 1 and idle by 3, so 1 of 4 is busy: 25 percent.
  EXPECT_DOUBLE_EQ(sampleCPU(sampler, reading(101, 103)), 25);
  EXPECT_DOUBLE_EQ(sampleCPU(sampler, reading(101, 104)), 0) << "no busy time since the last call";
  EXPECT_DOUBLE_EQ(sampleCPU(sampler, reading(103, 104)), 100);
}

TEST(SampleCPU, SamplersKeepTheirOwnReadings) {
  CPUSampler a;
  CPUSampler b;
  sampleCPU(a, reading(0, 0));
  sampleCPU(b, reading(0, 0));
  EXPECT_DOUBLE_EQ(sampleCPU(a, reading(10, 10)), 50);
  // 10 busy of 40 since b's own baseline. Against a's last reading the busy share would be 0, so a
  // shared state would show.
  EXPECT_DOUBLE_EQ(sampleCPU(b, reading(10, 30)), 25);
}

class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("loadavg", "1.50 0.75 0.25 1/100 7\n");
    dir_.Write("stat", "cpu  100 0 0 100 0 0 0 0 0 0\nbtime 1\n");
    dir_.Write("meminfo", "MemTotal: 3000 kB\nMemFree: 1000 kB\nMemAvailable: 2000 kB\n");
  }
  procfs::Reader reader() const { return procfs::Reader(dir_.path(), procfs::Config{100, 4096}); }
  TempDir dir_;
};

TEST_F(SnapshotTest, FiguresFromTheTree) {
  CPUSampler sampler;
  // User and idle are equal here and in the stat file, so both grow by the same amount and half
  // the interval is busy.
  sampleCPU(sampler, reading(0.5, 0.5));
  auto info = GetSysInfo(sampler, reader());
  ASSERT_TRUE(info) << info.error();
  EXPECT_DOUBLE_EQ(info->CPUPercent, 50);
  EXPECT_EQ(info->LoadAverage1, 1.5);
  EXPECT_EQ(info->LoadAverage5, 0.75);
  EXPECT_EQ(info->LoadAverage15, 0.25);
  EXPECT_EQ(info->MemTotal, 3000u * 1024);
  // 3000 kB less the 2000 available; counting from MemFree would give 2000 instead.
  EXPECT_EQ(info->MemUsage, 1000u * 1024);
  EXPECT_EQ(info->MemUsagePercent, static_cast<double>(info->MemUsage) / info->MemTotal * 100);
  // The written meminfo has no swap lines, so only relations between the figures are checked, not
  // amounts.
  EXPECT_LE(info->SwapUsage, info->SwapTotal);
  if (info->SwapTotal == 0) {
    EXPECT_EQ(info->SwapUsagePercent, 0);
  }
  EXPECT_LE(std::chrono::system_clock::now() - info->DateTime, std::chrono::seconds(5));
}

TEST_F(SnapshotTest, LoadFallsBackWhenItsFileIsMissing) {
  std::filesystem::remove(dir_.path() + "/loadavg");
  CPUSampler sampler;
  auto info = GetSysInfo(sampler, reader());
  ASSERT_TRUE(info) << info.error();
  // The fallback's value is not known here, so only its sign is checked.
  EXPECT_GE(info->LoadAverage1, 0);
}

TEST_F(SnapshotTest, FirstFailingReadingIsTheError) {
  std::filesystem::remove(dir_.path() + "/meminfo");
  CPUSampler sampler;
  auto noMem = GetSysInfo(sampler, reader());
  ASSERT_FALSE(noMem);
  EXPECT_NE(noMem.error().find("meminfo"), std::string::npos) << noMem.error();

  // Both files are now gone, yet the error changes to stat, because GetSysInfo reads the CPU times
  // before memory and swap.
  std::filesystem::remove(dir_.path() + "/stat");
  auto noStat = GetSysInfo(sampler, reader());
  ASSERT_FALSE(noStat);
  EXPECT_NE(noStat.error().find("stat"), std::string::npos) << noStat.error();
}

TEST(GetSysInfo, LiveHostAfterStartUp) {
  // Without this the call below returns an error, as no process-wide sampler exists.
  initSystem();
  auto info = GetSysInfo();
  ASSERT_TRUE(info) << info.error();
  EXPECT_GE(info->CPUPercent, 0);
  EXPECT_LE(info->CPUPercent, 100);
  EXPECT_GT(info->MemTotal, 0u);
}

TEST(GetSysInfo, ConcurrentCallersShareOneSampler) {
  CPUSampler sampler;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&sampler] {
      for (int i = 0; i < 20; ++i) {
        auto info = GetSysInfo(sampler);
        ASSERT_TRUE(info) << info.error();
        // Threads read the CPU times before taking the sampler's lock, so an older reading can be
        // stored after a newer one; the percentage must stay in range even then.
        EXPECT_GE(info->CPUPercent, 0);
        EXPECT_LE(info->CPUPercent, 100);
      }
    });
  }
  for (auto& th : threads) th.join();
}

}  // namespace
}  // namespace kestu::utils
