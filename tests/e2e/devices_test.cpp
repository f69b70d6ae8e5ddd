// The device table as the simulated tool reports it.

#include <gtest/gtest.h>

#include <fstream>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// Lines of the device table that begin a device block, as "│ <id>".
std::vector<std::string> DeviceIds(const std::vector<std::string>& screen) {
  // A block has two lines with " DCU: " in a row, so the flag flips on each and only the first of
  // a pair gives an id.
  std::vector<std::string> ids;
  bool second = false;
  for (const auto& line : screen) {
    if (line.find(" DCU: ") == std::string::npos) {
      // Any other line ends the pair, so the next block starts afresh.
      second = false;
      continue;
    }
    // Skips the bar by its length in bytes, then takes four characters, so an id comes with its
    // padding: "0   ".
    if (!second) ids.push_back(line.substr(std::string("│ ").size(), 4));
    second = !second;
  }
  return ids;
}

// The ids have gaps, so numbering devices by position would show 0, 1, 2 and fail.
TEST(Devices, EveryReportedDeviceIsDrawnUnderItsOwnId) {
  Tmux t;
  t.Start(KestuCommand({{"HYSMI_SIM_DEVICE_IDS", "0,2,5"}}), 120, 60);
  ASSERT_TRUE(t.WaitForText(" DCU: ")) << t.Text();
  EXPECT_EQ(DeviceIds(t.Screen()), (std::vector<std::string>{"0   ", "2   ", "5   "})) << t.Text();
  t.SendKeys({"q"});
  EXPECT_EQ(t.WaitForExit(), 0);
}

// The Fan cells of the device table, the first cell of each device's second line.
std::vector<std::string> FanCells(const std::vector<std::string>& screen) {
  std::vector<std::string> fans;
  for (const auto& line : screen) {
    if (line.find(" Mem: ") != std::string::npos)
      fans.push_back(line.substr(std::string("│ ").size(), 4));
  }
  return fans;
}

// The status table of the oldest releases gives the fan: the cell shows it; other tables
// give none, and it stays N/A.
TEST(Devices, TheFanCellShowsTheStatusTablesFan) {
  struct Case {
    std::string fault;
    std::vector<std::string> want;
  } cases[] = {
      {"status=fan", {"6%  ", "16% "}},
      {"", {"N/A ", "N/A "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Tmux t;
    t.Start(
        KestuCommand(
            {{"HYSMI_SIM_STATIC", "1"}, {"HYSMI_SIM_DEVICES", "2"}, {"HYSMI_SIM_FAULT", c.fault}}),
        120, 60);
    ASSERT_TRUE(t.WaitFor([&](const std::string&) { return FanCells(t.Screen()) == c.want; }, 10s))
        << t.Text();
    t.SendKeys({"q"});
    EXPECT_EQ(t.WaitForExit(), 0);
  }
}

// Compares whole lines, so "args:" counts only runs without arguments. A log that does not exist
// yet gives 0, which lets the caller poll early.
int Count(const std::string& path, const std::string& line) {
  std::ifstream in(path);
  int n = 0;
  for (std::string l; std::getline(in, l);) n += (l == line);
  return n;
}

TEST(Devices, StartIsAFullRefreshAndTicksArePartial) {
  Tmux t;
  const std::string log = t.dir().path() + "/invocations.log";
  t.Start(KestuCommand({{"HYSMI_SIM_LOG", log}}), 120, 60);
  ASSERT_TRUE(t.WaitForText(" DCU: ")) << t.Text();
  // Three ticks after the start snapshot.
  ASSERT_TRUE(
      t.WaitFor([&](const std::string&) { return Count(log, "args: --showpids") >= 4; }, 10s));
  t.SendKeys({"q"});
  ASSERT_EQ(t.WaitForExit(), 0);
  // Read after kestu has exited, so no further run can change the counts between these checks.
  const int snapshots = Count(log, "args: --showpids");
  EXPECT_EQ(Count(log, "args: --version"), 1);
  EXPECT_EQ(Count(log, "args: --showdriverversion"), 1);
  EXPECT_EQ(Count(log, "args: -a"), 1);
  EXPECT_EQ(Count(log, "args: --showecc"), 1);
  EXPECT_EQ(Count(log, "args: --showmeminfo vram"), snapshots);
  EXPECT_EQ(Count(log, "args:"), snapshots);
}

}  // namespace
}  // namespace e2e
