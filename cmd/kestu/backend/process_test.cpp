#include "cmd/kestu/backend/process.h"

#include <gtest/gtest.h>

namespace kestu::backend {
namespace {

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

}  // namespace
}  // namespace kestu::backend
