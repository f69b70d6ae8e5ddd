#include "cmd/kestu/tui/rows.h"

#include <gtest/gtest.h>

#include "cmd/kestu/backend/testing.h"

namespace kestu::tui {
namespace {

using backend::DCUProcessInfo;

// Four processes on two devices, with figures chosen so that every column orders them
// differently, and one of them (pid 40) unknown to the host: no user, shares or time.
std::map<int64_t, std::vector<DCUProcessInfo>> Lists() {
  auto row = [](int64_t dcu, int32_t pid, std::string user, uint64_t mib, int64_t sdma, double cpu,
                float mem, double seconds, std::string cmd) {
    return backend::testing::Row(dcu, pid, mib, sdma,
                                 sources::ProcessFacts{.user = std::move(user),
                                                       .cpuPercent = cpu,
                                                       .memoryPercent = mem,
                                                       .cpuSeconds = seconds,
                                                       .commandLine = std::move(cmd)});
  };
  return {
      {1,
       {row(1, 30, "carol", 4096, 2, 50.0, 1.0f, 36000, "python train.py"),
        row(1, 10, "alice", 512, 0, 99.5, 0.5f, 5, "/opt/bench --gpu")}},
      {0,
       {row(0, 20, "bob", 65536, 9, 0.5, 8.0f, 600, "Train --epochs=3"),
        backend::testing::Row(0, 40, std::nullopt, std::nullopt, std::nullopt)}},
  };
}

std::vector<int32_t> Pids(const std::vector<DCUProcessInfo>& rows) {
  std::vector<int32_t> pids;
  for (const auto& r : rows) pids.push_back(r.Pid());
  return pids;
}

TEST(SortRows, EveryColumnBothWays) {
  struct Case {
    Column column;
    std::vector<int32_t> want;          // in the column's own direction
    std::vector<int32_t> wantInverted;  // after I
  } cases[] = {
      // The start: by device, the tool's order within a device, whatever the pids.
      {Column::kDCU, {20, 40, 30, 10}, {30, 10, 20, 40}},
      {Column::kPID, {10, 20, 30, 40}, {40, 30, 20, 10}},
      // An unknown figure or name is last either way.
      {Column::kUser, {10, 20, 30, 40}, {30, 20, 10, 40}},
      {Column::kDCUMem, {20, 30, 10, 40}, {10, 30, 20, 40}},
      {Column::kSDMA, {20, 30, 10, 40}, {10, 30, 20, 40}},
      {Column::kCPU, {10, 30, 20, 40}, {20, 30, 10, 40}},
      {Column::kMem, {20, 30, 10, 40}, {10, 30, 20, 40}},
      // By seconds, not by the text "10:00:00" that sorts before "0:10:00".
      {Column::kTime, {30, 20, 10, 40}, {10, 20, 30, 40}},
      {Column::kCommand, {10, 20, 30, 40}, {30, 20, 10, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(ColumnTitle(c.column)));
    auto rows = Flatten(Lists());
    SortRows(rows, {c.column, false});
    EXPECT_EQ(Pids(rows), c.want);
    SortRows(rows, {c.column, true});
    EXPECT_EQ(Pids(rows), c.wantInverted);
  }
}

TEST(SortRows, TiesKeepTheDeviceThenTheToolsOrder) {
  auto lists = Lists();
  for (auto& [id, list] : lists)
    for (auto& r : list) {
      auto record = r.Record();
      if (!record.facts) record.facts.emplace();
      record.facts->user = "same";
      r = DCUProcessInfo(std::move(record));
    }
  auto rows = Flatten(lists);
  SortRows(rows, {Column::kUser, false});
  EXPECT_EQ(Pids(rows), (std::vector<int32_t>{20, 40, 30, 10}));
}

TEST(StepColumn, MovesAmongTheShownColumnsAndStopsAtTheEnds) {
  struct Case {
    Column from;
    int step;
    bool workload;
    Column want;
  } cases[] = {
      {Column::kDCU, 1, false, Column::kPID},
      {Column::kDCU, -1, false, Column::kDCU},
      {Column::kTime, 1, false, Column::kCommand},
      {Column::kTime, 1, true, Column::kWorkload},
      {Column::kWorkload, 1, true, Column::kCommand},
      {Column::kCommand, 1, true, Column::kCommand},
      // The workload column was hidden while it was the sort column.
      {Column::kWorkload, 1, false, Column::kCommand},
      {Column::kWorkload, -1, false, Column::kTime},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StepColumn(c.from, c.step, c.workload), c.want)
        << ColumnTitle(c.from) << " " << c.step << " " << c.workload;
}

TEST(FilterRows, TextOverUserAndCommandAndAPickedUser) {
  struct Case {
    RowFilter filter;
    std::vector<int32_t> want;
  } cases[] = {
      {{}, {20, 40, 30, 10}},     {{"train", ""}, {20, 30}},  // any case, in the command
      {{"ALI", ""}, {10}},                                    // in the user
      {{"", "bob"}, {20}},        {{"", "bo"}, {}},           // a picked user is matched whole
      {{"train", "carol"}, {30}}, {{"nothing", ""}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter.text + "|" + c.filter.user);
    EXPECT_EQ(Pids(FilterRows(Flatten(Lists()), c.filter)), c.want);
  }
}

TEST(UsersOf, EachKnownUserOnceByName) {
  auto rows = Flatten(Lists());
  rows.push_back(rows.front());
  EXPECT_EQ(UsersOf(rows), (std::vector<std::string>{"alice", "bob", "carol"}));
}

TEST(WorkloadText, WhatThereIsLabelled) {
  struct Case {
    sources::Workload workload;
    std::optional<std::string> engine;  // the container engine's answer for the process
    std::string want;
  } cases[] = {
      {{}, {}, ""},
      {{"3f4a9c2e1b7d", "", ""}, {}, "ctr:3f4a9c2e1b7d"},
      {{"", "", "77"}, {}, "job:77"},
      {{"3f4a9c2e1b7d", "0b5e2c4a-1d3f-4e6a-8b7c-9d0e1f2a3b4c", ""},
       {},
       "pod:0b5e2c4a-1d3f-4e6a-8b7c-9d0e1f2a3b4c ctr:3f4a9c2e1b7d"},
      // The engine names the container only where the process's own groups name none.
      {{"", "", "77"}, std::string(64, 'e'), "job:77 ctr:eeeeeeeeeeee"},
  };
  for (const auto& c : cases) {
    auto record =
        backend::testing::Row(0, 1, {}, {}, sources::ProcessFacts{.workload = c.workload}).Record();
    record.container = c.engine;
    EXPECT_EQ(WorkloadText(backend::DCUProcessInfo(std::move(record))), c.want);
  }
}

}  // namespace
}  // namespace kestu::tui
