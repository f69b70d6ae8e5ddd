// The screen fitted to the terminal's height and following its size: the devices' state and
// some process rows stay on screen however many devices there are, the process table scrolls
// through the rest, the panel keys hide and show panels, and a resize lays the screen out again.

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// The simulated device tool names every device this.
constexpr const char* kDeviceName = "HX64_SIM";

int DeviceLines(const std::vector<std::string>& screen) {
  int n = 0;
  for (const auto& line : screen) n += line.find(kDeviceName) != std::string::npos;
  return n;
}

// Rows of the process table: a border, the device and the pid.
int ProcessRows(const std::vector<std::string>& screen) {
  static const RE2 row(R"(^│ +\d+ +\d+ )");
  int n = 0;
  bool in = false;
  for (const auto& line : screen) {
    if (line.find(" DCU    PID ") != std::string::npos) in = true;
    if (in && RE2::PartialMatch(line, row)) ++n;
  }
  return n;
}

// What the process table's closing rule says of the rows shown ("1–19 of 500"), or "".
std::string ShownRows(const std::vector<std::string>& screen) {
  static const RE2 count(R"(╘═+ (\d+–\d+ of \d+) ═+╛)");
  std::string shown;
  for (const auto& line : screen) {
    if (RE2::PartialMatch(line, count, &shown)) return shown;
  }
  return "";
}

// The row of the process table's closing rule, from 0, or -1.
int ClosingRow(const std::vector<std::string>& screen) {
  for (size_t i = 0; i < screen.size(); ++i) {
    if (screen[i].starts_with("╘")) return static_cast<int>(i);
  }
  return -1;
}

std::string Joined(const std::vector<std::string>& screen) {
  std::string all;
  for (const auto& l : screen) all += l + "\n";
  return all;
}

// `devices` DCUs and 200 processes whose pids no process of the host has, so that the rows
// stay the same from one tick to the next whatever runs beside the test (their host facts read
// N/A).
std::map<std::string, std::string> Host(int devices) {
  std::string pids;
  for (int i = 0; i < 200; ++i) pids += (i ? "," : "") + std::to_string(3900001 + i);
  return {{"HYSMI_SIM_DEVICES", std::to_string(devices)},
          {"HYSMI_SIM_PIDS", pids},
          {"HYSMI_SIM_STATIC", "1"}};
}

TEST(Layout, EveryDeviceAndSomeProcessesFitTheHeight) {
  const struct {
    int devices, width, height;
  } cases[] = {{8, 120, 40}, {8, 120, 45}, {16, 120, 40}, {16, 120, 45}, {16, 94, 45}};
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.devices) + " DCUs in " + std::to_string(c.width) +
                             "x" + std::to_string(c.height);
    Tmux t;
    t.Start(KestuCommand(Host(c.devices)), c.width, c.height);
    ASSERT_TRUE(t.WaitFor([&](const std::string&) { return ProcessRows(t.Screen()) > 0; }))
        << what << "\n"
        << t.Text();
    EXPECT_TRUE(t.PanelsSettle(c.width, 15s)) << what;
    const auto screen = t.Screen();
    EXPECT_EQ(DeviceLines(screen), c.devices) << what << "\n" << Joined(screen);
    EXPECT_GE(ProcessRows(screen), 5) << what << "\n" << Joined(screen);
    // The closing rule is on the last row, and says how many rows of how many it shows.
    EXPECT_EQ(ClosingRow(screen), c.height - 1) << what;
    EXPECT_NE(ShownRows(screen).find("1–"), std::string::npos) << what << "\n" << Joined(screen);
    t.SendKeys({"q"});
    EXPECT_EQ(t.WaitForExit(), 0) << what;
  }
}

TEST(Layout, TheProcessTableScrolls) {
  Tmux t;
  t.Start(KestuCommand(Host(8)), 120, 40);
  ASSERT_TRUE(t.WaitFor([&](const std::string&) { return !ShownRows(t.Screen()).empty(); }))
      << t.Text();
  const std::string first = ShownRows(t.Screen());
  ASSERT_TRUE(RE2::FullMatch(first, R"(1–(\d+) of (\d+))")) << first;
  int last = 0, total = 0;
  RE2::FullMatch(first, R"(1–(\d+) of (\d+))", &last, &total);
  // Down puts the highlight on the top row; it moves a page with PageDown, one row above the
  // rows in view with Up, and the rows in view follow it.
  const struct {
    const char* key;
    std::string want;
  } steps[] = {
      {"Down", "1–" + std::to_string(last) + " of "},
      {"PageDown", std::to_string(last + 1) + "–"},
      {"Up", std::to_string(last) + "–"},
      {"End", "–" + std::to_string(total) + " of " + std::to_string(total)},
      {"Home", "1–" + std::to_string(last) + " of "},
  };
  for (const auto& s : steps) {
    t.SendKeys({s.key});
    EXPECT_TRUE(t.WaitFor([&](const std::string&) {
      const std::string shown = ShownRows(t.Screen());
      return shown.find(s.want) != std::string::npos;
    })) << s.key
        << ": want " << s.want << "\n"
        << t.Text();
  }
  t.SendKeys({"q"});
  EXPECT_EQ(t.WaitForExit(), 0);
}

TEST(Layout, PanelKeysHideAndShowPanels) {
  Tmux t;
  t.Start(KestuCommand(Host(8)), 120, 40);
  ASSERT_TRUE(t.WaitFor([&](const std::string&) { return ProcessRows(t.Screen()) > 0; }))
      << t.Text();
  const int rows = ProcessRows(t.Screen());
  // Without the device table the process table takes its lines.
  t.SendKeys({"1"});
  EXPECT_TRUE(t.WaitFor([&](const std::string&) {
    const auto s = t.Screen();
    return DeviceLines(s) == 0 && ProcessRows(s) > rows;
  })) << t.Text();
  EXPECT_TRUE(t.PanelsSettle(120, 15s));
  // Without the process table the others need less room: the two-line device blocks come
  // back, the load panel stays folded to fit 40 rows, and the frame is closed under it.
  t.SendKeys({"1", "3"});
  EXPECT_TRUE(t.WaitFor([&](const std::string& s) {
    const auto screen = t.Screen();
    return ProcessRows(screen) == 0 && s.find(" DCU: ") != std::string::npos &&
           s.find("│ Load Average: ") != std::string::npos && ClosingRow(screen) > 0 &&
           screen[ClosingRow(screen) - 1].find("Load Average") != std::string::npos;
  })) << t.Text();
  t.SendKeys({"3", "2"});
  EXPECT_TRUE(t.WaitFor([&](const std::string& s) {
    return ProcessRows(t.Screen()) > 0 && s.find("Load Average") == std::string::npos;
  })) << t.Text();
  EXPECT_TRUE(t.PanelsSettle(120, 15s));
  t.SendKeys({"q"});
  EXPECT_EQ(t.WaitForExit(), 0);
}

// Regression: the screen kept the layout of its start; shrinking cut it, growing left the new
// space empty.
TEST(Layout, AResizeLaysTheScreenOutAgain) {
  Tmux t;
  t.Start(KestuCommand(Host(8)), 120, 50);
  ASSERT_TRUE(t.WaitForText(" DCU: ")) << t.Text();
  EXPECT_TRUE(t.PanelsSettle(120, 15s));
  // Smaller, back, and larger than at start: the new rows go to the process table.
  const struct { int width, height; } sizes[] = {{100, 30}, {120, 50}, {180, 80}};
  for (const auto& size : sizes) {
    t.Resize(size.width, size.height);
    EXPECT_TRUE(t.WaitFor([&](const std::string&) {
      const auto s = t.Screen();
      return PanelsIntact(s, size.width) && ClosingRow(s) == size.height - 1 &&
             DeviceLines(s) == 8 && ProcessRows(s) >= 5;
    })) << size.width
        << "x" << size.height << "\n"
        << t.Text();
  }
  // Too narrow: one line says so, and the screen comes back once the terminal is wide again.
  t.Resize(80, 30);
  EXPECT_TRUE(t.WaitFor([&](const std::string& s) {
    return s.find("needs 94 columns and has 80; widen the window") != std::string::npos &&
           DeviceLines(t.Screen()) == 0;
  })) << t.Text();
  t.Resize(120, 50);
  EXPECT_TRUE(t.WaitFor([&](const std::string&) { return PanelsIntact(t.Screen(), 120); }))
      << t.Text();
  t.SendKeys({"q"});
  EXPECT_EQ(t.WaitForExit(), 0);
}

// Regression: a host without devices drew two bare rules around an empty line.
TEST(Layout, NoDeviceIsAWholeFrameThatSaysSo) {
  Tmux t;
  t.Start(KestuCommand({{"HYSMI_SIM_DEVICES", "0"}, {"HYSMI_SIM_PROCS", "0"}}), 120, 50);
  ASSERT_TRUE(t.WaitForText("│  No DCU found ")) << t.Text();
  EXPECT_TRUE(t.PanelsSettle(120, 15s));
  t.SendKeys({"q"});
  EXPECT_EQ(t.WaitForExit(), 0);
}

}  // namespace
}  // namespace e2e
