#include "cmd/kestu/backend/process.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/tempdir.h"

namespace kestu::backend {
namespace {

using namespace std::string_literals;
using testsupport::TempDir;

TEST(DurationStr, HoursMinutesSeconds) {
  const std::pair<int64_t, const char*> cases[] = {
      {3723, "1:02:03"},         {59, "0:00:59"},     {0, "0:00:00"},
      {100 * 3600, "100:00:00"}, {86399, "23:59:59"},
  };
  for (auto [seconds, want] : cases)
    EXPECT_EQ(durationStr(std::chrono::seconds(seconds)), want) << seconds;
  EXPECT_EQ(durationStr(std::chrono::milliseconds(61999)), "0:01:01") << "fractions are cut";
}

sources::DeviceProcess record(int64_t dcu, int32_t pid, uint64_t mib, int64_t sdma,
                              std::optional<sources::ProcessFacts> facts = {},
                              std::optional<std::string> container = {}) {
  sources::DeviceProcess r;
  r.dcu = dcu;
  r.pid = pid;
  r.deviceMemory = {mib, utils::StorageCapacityUnit::MiB};
  r.sdma = sdma;
  r.facts = std::move(facts);
  r.container = std::move(container);
  return r;
}

// The row of a process whose host facts could not be read.
ProcessInfo onlyPid(int32_t pid) {
  ProcessInfo info;
  info.Pid = pid;
  return info;
}

TEST(BuildDCUProcessInfo, RowsPerDevice) {
  sources::ProcessFacts train{10, "ann", 12.5, 3.5f, 4.9, 1 << 20, "python train.py", "python", {}};
  sources::ProcessFacts unread{11, {}, {}, {}, {}, {}, {}, {}, {}};
  auto got = buildDCUProcessInfo({
      record(1, 10, 1234, 7, train, "c0ffee"),
      record(3, 10, 1234, 7, train, "c0ffee"),
      record(3, 20, 512, 0),  // ended before its facts were read
      record(2, 11, 2, 2, unread),
      [] {
        auto r = record(4, 12, 0, 0);
        r.deviceMemory.reset();
        r.sdma.reset();
        return r;
      }(),
  });
  const ProcessInfo trainRow{
      10, "ann", 12.5, 3.5f, "0:00:04", "python train.py", true, 4.9, {"c0ffee", "", ""}};
  const std::map<int64_t, std::vector<DCUProcessInfo>> want{
      {1, {{1, "1.2GiB", 7, trainRow}}},
      {2, {{2, "2.0MiB", 2, {11, "", std::nullopt, std::nullopt, "", "", false}}}},
      {3, {{3, "1.2GiB", 7, trainRow}, {3, "512.0MiB", 0, onlyPid(20)}}},
      {4, {{4, "N/A", std::nullopt, onlyPid(12)}}},
  };
  EXPECT_EQ(got, want);
  EXPECT_TRUE(buildDCUProcessInfo({}).empty());
}

class ProcTree : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("stat", "cpu  1 0 0 1 0 0 0 0 0 0\nbtime 1000\n");
    dir_.Write("meminfo", "MemTotal: 1024 kB\nMemAvailable: 512 kB\n");
    // 3.75 s of CPU time, started 10 s after boot, 64 pages of 4 KiB resident.
    process(7, "python\0train.py\0"s, 0);
    process(8, "evil\0\x1b]0;owned\x07\0"s, 0);
    process(9, "job\0"s, 4000123);
  }
  void process(int pid, const std::string& cmdline, int uid) {
    std::string dir = std::to_string(pid);
    dir_.Write(dir + "/stat",
               dir + " (x) S 1 1 1 0 -1 0 0 0 0 0 300 75 0 0 20 0 1 0 1000 0 64 0 0 0\n");
    dir_.Write(dir + "/status", "Uid:\t" + std::to_string(uid) + "\t0\t0\t0\n");
    dir_.Write(dir + "/cmdline", cmdline);
  }
  procfs::Reader reader() const { return procfs::Reader(dir_.path(), procfs::Config{100, 4096}); }

  TempDir dir_;
  std::chrono::system_clock::time_point now_{std::chrono::seconds(1010 + 15)};
};

TEST_F(ProcTree, HostFactsOfEachProcess) {
  DockerProcessMap containers;
  containers.Add(9);
  auto got = getProcessInfo({7, 8, 9, 12345, 7}, reader(), &containers, now_);
  const std::map<int32_t, ProcessInfo> want{
      {7, {7, "root", 25.0, 25.0f, "0:00:03", "python train.py", false, 3.75, {}, 1000}},
      {8, {8, "root", 25.0, 25.0f, "0:00:03", "evil ?]0;owned?", false, 3.75, {}, 1000}},
      {9, {9, "", 25.0, 25.0f, "0:00:03", "job", true, 3.75, {}, 1000}},
  };
  EXPECT_EQ(got, want);
}

TEST_F(ProcTree, NoPidsOrNoContainerSet) {
  EXPECT_TRUE(getProcessInfo({}, reader(), nullptr, now_).empty());
  auto got = getProcessInfo({9}, reader(), nullptr, now_);
  ASSERT_TRUE(got.contains(9));
  EXPECT_FALSE(got[9].InDocker);
}

TEST_F(ProcTree, UnreadableFieldsStayEmpty) {
  std::filesystem::remove(dir_.path() + "/7/stat");
  std::filesystem::remove(dir_.path() + "/7/cmdline");
  std::filesystem::remove(dir_.path() + "/meminfo");
  auto got = getProcessInfo({7, 9}, reader(), nullptr, now_);
  EXPECT_EQ(got[7], (ProcessInfo{7, "root", std::nullopt, std::nullopt, "", "", false}));
  EXPECT_EQ(got[9].Mem, std::nullopt);
  EXPECT_EQ(got[9].Time, "0:00:03");
}

}  // namespace
}  // namespace kestu::backend
