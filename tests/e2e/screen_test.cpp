// The whole screen at the widths users run it at: every panel present, every line below the
// header exactly as wide as the terminal, and figures that move from one second to the next.

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr int kHeight = 70;

// Lines from the device table's top rule to the process table's closing rule.
std::vector<std::string> PanelLines(const std::vector<std::string>& screen) {
  std::vector<std::string> out;
  bool in = false;
  for (const auto& line : screen) {
    if (!in && line.rfind("╞", 0) == 0) in = true;
    if (!in) continue;
    out.push_back(line);
    if (line.rfind("╘", 0) == 0) break;
  }
  return out;
}

TEST(Screen, EveryPanelLineIsAsWideAsTheTerminal) {
  for (int width : {94, 120, 180}) {
    Tmux t;
    t.Start(KestuCommand({{"HYSMI_SIM_DEVICES", "4"}, {"HYSMI_SIM_PROCS", "6"}}), width, kHeight);
    ASSERT_TRUE(t.WaitForText(" Processes:")) << width << "\n" << t.Text();
    ASSERT_TRUE(t.WaitForText("AVG DCU UTL")) << width << "\n" << t.Text();
    auto lines = PanelLines(t.Screen());
    ASSERT_GT(lines.size(), 30u) << t.Text();
    EXPECT_EQ(lines.back().rfind("╘", 0), 0u) << "closing rule missing\n" << t.Text();
    for (const auto& line : lines) {
      EXPECT_EQ(Columns(line), width) << "width " << width << ": [" << line << "]";
    }
    const std::string screen = t.Text();
    for (const char* piece : {" DCU: ", " Mem: ", " Load Average: ", " CPU: ", " MEM: ",
                              " AVG DCU MEM: ", "120s├", "30s├"}) {
      EXPECT_NE(screen.find(piece), std::string::npos) << width << ": " << piece;
    }
    t.SendKeys({"q"});
    EXPECT_EQ(t.WaitForExit(), 0);
  }
}

TEST(Screen, FiguresMoveEverySecond) {
  Tmux t;
  t.Start(KestuCommand({{"HYSMI_SIM_DEVICES", "2"}}), 120, kHeight);
  ASSERT_TRUE(t.WaitForText(" DCU: ")) << t.Text();
  auto panel = [&] {
    auto lines = t.Screen();
    return std::vector<std::string>(lines.begin() + 6, lines.end());
  };
  const auto before = panel();
  EXPECT_TRUE(t.WaitFor([&](const std::string&) { return panel() != before; }, 5s));
  t.SendKeys({"q"});
  EXPECT_EQ(t.WaitForExit(), 0);
}

}  // namespace
}  // namespace e2e
