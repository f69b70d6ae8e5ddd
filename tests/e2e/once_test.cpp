// The arguments that are not the full screen: --once prints one frame and exits, at the
// terminal's width or at --width; --interval sets the time between refreshes; arguments that
// make no sense are refused with status 2.

#include <gtest/gtest.h>

#include <set>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST(Once, OneFrameAtTheWidthAskedFor) {
  TempDir dir;
  const std::string out = dir.path() + "/frame";
  auto run = e2e::Run({"sh", "-c",
                       KestuCommand({{"HYSMI_SIM_DEVICES", "2"}, {"HYSMI_SIM_STATIC", "1"}}) +
                           " --once --width=130 > " + ShellQuote(out)});
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string frame = dir.Read("frame");
  // Written to a file: no colour, and nothing of the full screen.
  EXPECT_EQ(frame.find('\x1b'), std::string::npos);
  EXPECT_NE(frame.find("kestu: 1.0.0"), std::string::npos) << frame;
  EXPECT_NE(frame.find(" Processes:"), std::string::npos) << frame;
  const auto panels = PanelLines(LinesOf(frame));
  ASSERT_FALSE(panels.empty()) << frame;
  for (const auto& line : panels) EXPECT_EQ(Columns(line), 130) << line;
}

TEST(Once, NoDeviceToolNoFrame) {
  TempDir dir;
  auto run = e2e::Run({"sh", "-c",
                       KestuCommand({{"PATH", dir.path() + ":/usr/bin:/bin"}}) +
                           " --once --width=120 2>&1 >" + ShellQuote(dir.path() + "/frame")});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("hy-smi"), std::string::npos) << run.out;
  EXPECT_EQ(dir.Read("frame"), "");
}

TEST(Once, AtTheTerminalsWidthWithoutTheFullScreen) {
  Tmux t;
  t.Start(KestuCommand({{"HYSMI_SIM_DEVICES", "2"}}) + " --once", 110, 60);
  ASSERT_EQ(t.WaitForExit(), 0) << t.Text();
  EXPECT_FALSE(t.AlternateScreen());
  const auto screen = t.Screen();
  const auto panels = PanelLines(screen);
  ASSERT_FALSE(panels.empty()) << t.Text();
  EXPECT_EQ(Columns(panels.front()), 110) << panels.front();
}

TEST(Arguments, RefusedWithStatusTwo) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--interval=0.4"}, "at least 0.5"},         {{"--interval=abc"}, "--interval"},
      {{"--interval=nan"}, "--interval"},           {{"--interval"}, "unknown argument"},
      {{"--width=93", "--once"}, "at least 94"},    {{"--width=120"}, "--once"},
      {{"--once", "--json"}, "exclude each other"}, {{"--bogus"}, "unknown argument \"--bogus\""},
  };
  for (const auto& [args, want] : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    std::string command = KestuCommand();
    for (const auto& a : args) command += " " + ShellQuote(a);
    auto run = e2e::Run({"sh", "-c", command});
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_NE(run.out.find(want), std::string::npos) << run.out;
  }
}

// Refreshes two seconds apart fall on even seconds of the clock, which the header shows.
TEST(Arguments, IntervalSetsTheTimeBetweenRefreshes) {
  Tmux t;
  t.Start(KestuCommand() + " --interval=2", 120, 60);
  ASSERT_TRUE(t.WaitForText(" Processes:")) << t.Text();
  std::set<std::string> seen;
  EXPECT_TRUE(t.WaitFor(
      [&](const std::string& s) {
        const std::string clock = HeaderClock(s);
        if (!clock.empty()) seen.insert(clock);
        return seen.size() >= 6;
      },
      30s))
      << t.Text();
  // The first frame is the start's, at whatever second it came, and a loaded host may wake a
  // tick late once; every other tick falls on an even second. At one a second, three of six
  // would be odd.
  int odd = 0;
  for (const auto& c : seen) odd += (c.back() - '0') % 2;
  EXPECT_LE(odd, 2) << testing::PrintToString(seen);
  t.SendKeys({"q"});
  EXPECT_EQ(t.WaitForExit(), 0);
}

}  // namespace
}  // namespace e2e
