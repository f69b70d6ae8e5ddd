// The whole screen at the widths users run it at: every panel present, every line below the
// header exactly as wide as the terminal, and figures that move from one second to the next.

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr int kHeight = 70;

TEST(Screen, EveryPanelLineIsAsWideAsTheTerminal) {
  for (int width : {94, 120, 180}) {
    Tmux t;
    t.Start(KestuCommand({{"HYSMI_SIM_DEVICES", "4"}, {"HYSMI_SIM_PROCS", "6"}}), width, kHeight);
    ASSERT_TRUE(t.WaitForText(" Processes:")) << width << "\n" << t.Text();
    // The first frame precedes the start snapshot; wait for the devices.
    ASSERT_TRUE(t.WaitForText(" DCU: ")) << width << "\n" << t.Text();
    EXPECT_TRUE(t.PanelsSettle(width)) << "width " << width;
    EXPECT_GT(PanelLines(t.Screen()).size(), 30u) << t.Text();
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
