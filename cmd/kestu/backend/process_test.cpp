/*
 * Checks the process rows on records built by hand, with no device tool or /proc involved. The
 * record helper and kTrain supply the input; one test follows the grouping by device, another
 * reads each figure back through a row's accessors, and the first covers the duration text both
 * rely on for CPU time.
 */
#include "cmd/kestu/backend/process.h"

#include <gtest/gtest.h>

namespace kestu::backend {
namespace {

TEST(DurationStr, HoursMinutesSeconds) {
  // 86399 is the last second before a day is full, and 100 hours shows that the hours run on past
  // 24 instead of wrapping.
  const std::pair<int64_t, const char*> cases[] = {
      {3723, "1:02:03"},         {59, "0:00:59"},     {0, "0:00:00"},
      {100 * 3600, "100:00:00"}, {86399, "23:59:59"},
  };
  for (auto [seconds, want] : cases)
    EXPECT_EQ(durationStr(std::chrono::seconds(seconds)), want) << seconds;
  // 61999 ms is cut to 61 s, one minute and one second; rounding would give 0:01:02.
  EXPECT_EQ(durationStr(std::chrono::milliseconds(61999)), "0:01:01") << "fractions are cut";
}

sources::DeviceProcess record(int64_t dcu, int32_t pid, uint64_t mib, int64_t sdma,
                              std::optional<sources::ProcessFacts> facts = {},
                              std::optional<std::string> container = {}) {
  sources::DeviceProcess r;
  r.dcu = dcu;
  r.pid = pid;
  r.deviceMemory = {mib, utils::StorageCapacityUnit::MiB};
  // The same amount in bytes, so that both memory fields agree: 1 MiB is 1 << 20 bytes.
  r.deviceMemoryBytes = mib << 20;
  r.sdma = sdma;
  r.facts = std::move(facts);
  r.container = std::move(container);
  return r;
}

// The fields are given by position, so their order must match the struct's. The 4.9 is CPU
// seconds, shown as "0:00:04" because the fraction is dropped, and 777 is the start ticks.
const sources::ProcessFacts kTrain{10,       "ann", 12.5, 3.5f, 4.9, 1 << 20, "python train.py",
                                   "python", {},    777};

TEST(BuildDCUProcessInfo, OneListPerDeviceInTheRecordsOrder) {
  // Pid 10 is on devices 1 and 3 and must give a row in both lists. Device 2 comes last here, yet
  // its key sorts before 3 in the result.
  const std::vector<sources::DeviceProcess> records = {
      record(1, 10, 1234, 7, kTrain, "c0ffee"),
      record(3, 10, 1234, 7, kTrain, "c0ffee"),
      record(3, 20, 512, 0),
      record(2, 11, 2, 2),
  };
  // The records are const and so are copied in, which leaves them whole for the comparison below.
  auto got = buildDCUProcessInfo(records);
  std::map<int64_t, std::vector<sources::DeviceProcess>> held;
  for (const auto& [dcu, rows] : got)
    for (const auto& row : rows) held[dcu].push_back(row.Record());
  EXPECT_EQ(held, (std::map<int64_t, std::vector<sources::DeviceProcess>>{
                      {1, {records[0]}}, {2, {records[3]}}, {3, {records[1], records[2]}}}));
  EXPECT_TRUE(buildDCUProcessInfo({}).empty());
}

// What the panels read of a row, each from its record.
TEST(DCUProcessInfo, NamesTheRecordsFigures) {
  struct Want {
    std::string user, cmd, time, mem;
    std::optional<double> cpu;
    std::optional<uint64_t> start;
    bool inDocker;
    std::string container;
  };
  struct Case {
    const char* name;
    sources::DeviceProcess record;
    Want want;
  } cases[] = {
      {"facts read, in the engine's container",
       record(1, 10, 1234, 7, kTrain, "c0ffee"),
       {"ann", "python train.py", "0:00:04", "1.2GiB", 12.5, 777, true, "c0ffee"}},
      {"facts that could not be read are unknown, their texts empty",
       record(2, 11, 2, 2, sources::ProcessFacts{.pid = 11}),
       {"", "", "", "2.0MiB", std::nullopt, std::nullopt, false, ""}},
      {"ended before its facts were read",
       record(3, 20, 512, 0),
       {"", "", "", "512.0MiB", std::nullopt, std::nullopt, false, ""}},
      {"no device memory from the tool",
       [] {
         // The helper always sets an amount, and 0 MiB is still an amount. Both fields are reset
         // so that the row has none and shows "N/A".
         auto r = record(4, 12, 0, 0);
         r.deviceMemory.reset();
         r.deviceMemoryBytes.reset();
         return r;
       }(),
       {"", "", "", "N/A", std::nullopt, std::nullopt, false, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DCUProcessInfo row(c.record);
    EXPECT_EQ(row.User(), c.want.user);
    EXPECT_EQ(row.Cmd(), c.want.cmd);
    EXPECT_EQ(row.Time(), c.want.time);
    // The unit follows the size: 1234 MiB is 1.2 GiB to one decimal, while 512 MiB stays in MiB.
    EXPECT_EQ(row.DCUMem(), c.want.mem);
    EXPECT_EQ(row.CPU(), c.want.cpu);
    EXPECT_EQ(row.StartTicks(), c.want.start);
    EXPECT_EQ(row.InDocker(), c.want.inDocker);
    EXPECT_EQ(row.Container(), c.want.container);
  }
}

}  // namespace
}  // namespace kestu::backend
