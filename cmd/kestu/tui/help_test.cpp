/*
 * Checks the help box over a realistic screen and over plain filler. ScreenOf runs the four panel
 * models through a minute of snapshots with fixed figures, and the result under the box is
 * compared with golden files at three widths. A second test recomputes where the box should lie
 * and compares each of its rows, margin included, with what WithHelp returned.
 */
#include "cmd/kestu/tui/help.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "cmd/kestu/backend/main.h"
#include "cmd/kestu/backend/testing.h"
#include "cmd/kestu/tui/dcuinfo.h"
#include "cmd/kestu/tui/header.h"
#include "cmd/kestu/tui/main.h"
#include "cmd/kestu/tui/process.h"
#include "cmd/kestu/tui/sysload.h"
#include "cmd/kestu/tui/testutil.h"
#include "cmd/kestu/tui/utils.h"
#include "lib/style/style.h"

namespace kestu::tui {
namespace {

using namespace std::chrono;
using testutil::Lines;

class Help : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("TZ", "UTC", 1);
    tzset();
    Init();
  }
};

// Rows differ only in device, pid and command; the rest is fixed to keep the golden screens
// stable. The 11655 CPU seconds are 3 h 14 min 15 s.
backend::DCUProcessInfo Row(int64_t dcu, int32_t pid, std::string cmd) {
  return backend::testing::Row(dcu, pid, 12 << 10, 1,
                               sources::ProcessFacts{.user = "alice",
                                                     .cpuPercent = 98.5,
                                                     .memoryPercent = 1.2f,
                                                     .cpuSeconds = 11655,
                                                     .commandLine = std::move(cmd)});
}

// The whole screen of a host with two busy devices, a minute after the start: every panel
// drawn by its own model from fixed figures and a fixed clock.
std::string ScreenOf(int64_t width) {
  const Clock::time_point start = sys_days{2025y / March / 7} + 9h + 5min;
  ModelMsg msg;
  msg.MyVersion = "1.0.0";
  msg.Version = std::make_shared<gpu::HYVersionInfo>(gpu::HYVersionInfo{"1.6.0", "6.3.8-V1.5.2"});
  msg.DCUInfo = {{0, testutil::Device(0, 20000, 30)}, {1, testutil::Device(1, 40000, 70)}};
  msg.DCUPidInfo = {{0, {Row(0, 4242, "python train.py --epochs 90")}},
                    {1, {Row(1, 4243, "python serve.py --port 8000")}}};

  Clock::time_point now = start;
  utils::SysInfo host;
  host.LoadAverage1 = host.LoadAverage5 = host.LoadAverage15 = 1.5;
  host.MemTotal = 64ull << 30;
  host.MemUsage = 16ull << 30;
  // Set by hand to agree with the two figures above: 16 of 64 GiB is 25%.
  host.MemUsagePercent = 25;
  ModelHeader header;
  ModelDCUInfo devices(width, 60);
  // Both lambdas capture by reference, so the load panel sees each change the loop makes to host
  // and now; those two are declared first and so outlive it.
  ModelSysLoad load(
      width, [&] { return host; }, [&] { return now; });
  // Process-wide values, fixed so that the screen does not depend on who runs the test or where.
  backend::User = "alice";
  backend::HostName = "node-7";
  ModelProcessInfo processes(width);
  header.Init();
  devices.Init();
  load.Init();
  processes.Init();
  // Both ends count: 61 snapshots, from 09:05:00 to 09:06:00. The last increment leaves now at
  // 09:06:01, while the header still shows the last snapshot's time.
  for (int i = 0; i <= 60; ++i, now += 1s) {
    msg.t = now;
    // A sawtooth: 0, 4, 8 and so on to 76, then 0 again every 20 seconds, which gives the CPU
    // chart a shape to draw.
    host.CPUPercent = i % 20 * 4;
    const term::Msg snapshot = &msg;
    header.Update(snapshot);
    devices.Update(snapshot);
    load.Update(snapshot);
    processes.Update(snapshot);
  }
  return header.View() + devices.View() + load.View() + processes.View() + "\n";
}

TEST_F(Help, MatchesTheGoldenScreens) {
  for (int width : {94, 120, 180}) {
    testutil::ExpectGoldenScreen("help_" + std::to_string(width) + ".txt",
                                 WithHelp(ScreenOf(width), width));
  }
}

// Regression: the box's top edge lay on the header's top rule and the panels' rules ran into
// its sides; it now keeps a blank column and row all round, whatever lies underneath.
TEST_F(Help, KeepsABlankMarginAroundItsWholeFrame) {
  // Two extremes to lie under the box: rows wider than any tested terminal, and rows that are
  // empty or end well before the box begins.
  std::string busy;
  for (int i = 0; i < 40; ++i) busy += std::string(200, i % 2 ? '=' : '|') + "\n";
  std::string shortLines;
  for (int i = 0; i < 40; ++i) shortLines += "short\n\n";
  for (const std::string& screen : {busy, shortLines}) {
    for (int width : {94, 120, 180}) {
      SCOPED_TRACE(width);
      const auto box = Lines(style::StripAnsi(HelpView(width)));
      const auto lines = Lines(style::StripAnsi(WithHelp(screen, width)));
      const int boxWidth = style::Width(box.front());
      // The margin is centred with the box, and an odd column goes to the right: a box of 79 in 94
      // columns leaves 13, so x is 6.
      const int x = (width - boxWidth - 2) / 2;
      // One screen row on top, a blank row, the box and another blank row: three more than the
      // box.
      ASSERT_GE(lines.size(), box.size() + 3);
      // Cuts by columns, not bytes, because frame characters take several bytes each.
      const auto cut = [](const std::string& line, int from, int n) {
        return style::StripAnsi(style::Truncate(style::DropLeft(line, from), n));
      };
      const std::string blank(static_cast<size_t>(boxWidth + 2), ' ');
      EXPECT_EQ(cut(lines[1], x, boxWidth + 2), blank);
      for (size_t i = 0; i < box.size(); ++i) {
        EXPECT_EQ(cut(lines[i + 2], x, boxWidth + 2), " " + box[i] + " ") << "row " << i + 2;
      }
      EXPECT_EQ(cut(lines[box.size() + 2], x, boxWidth + 2), blank);
    }
  }
}

}  // namespace
}  // namespace kestu::tui
