// A device tool run that hangs or fails while kestu runs: the clock and the keys stay live, the
// top line says which run failed, why and since when, and a failed process listing reads as a
// failure, never as an idle host.

#include <gtest/gtest.h>

#include <thread>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr int kWidth = 120;
constexpr int kHeight = 50;

bool HelpShown(const std::string& s) { return s.find("close this help") != std::string::npos; }

// The first line of the screen, where the status stands beside the hint.
std::string TopLine(const std::string& screen) { return screen.substr(0, screen.find('\n')); }

TEST(Liveness, AHungRunLeavesTheClockAndTheKeysLive) {
  struct Case {
    std::string fault;
    std::string run;
  };
  const Case cases[] = {{"status=hang", "hy-smi"}, {"pids=hang", "hy-smi --showpids"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Tmux t;
    const std::string tag = "KESTU_E2E_TAG=" + t.dir().path();
    t.Start(KestuCommand({{"HYSMI_SIM_FAULT", c.fault}, {"KESTU_E2E_TAG", t.dir().path()}}), kWidth,
            kHeight);
    // The start waits for the run, and says so once it has waited a second.
    ASSERT_TRUE(t.WaitForText("waiting for", 10s)) << t.Text();
    EXPECT_TRUE(t.WaitForText("    " + c.run + " (", 5s)) << t.Text();
    ASSERT_TRUE(t.WaitForText(" Processes:", 25s)) << t.Text();
    EXPECT_TRUE(t.WaitFor([&](const std::string& s) {
      return TopLine(s).find(c.run + ": timed out after 10s, ") != std::string::npos;
    })) << t.Text();
    if (c.fault == "pids=hang") {
      EXPECT_TRUE(t.WaitForText("process list unavailable: timed out after 10s")) << t.Text();
      EXPECT_EQ(t.Text().find("No running processes found"), std::string::npos) << t.Text();
    }

    // The refresh of the first tick hangs again: the clock goes on beside it, second by second.
    std::string clock = HeaderClock(t.Text());
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(t.WaitFor(
          [&](const std::string& s) { return !HeaderClock(s).empty() && HeaderClock(s) != clock; },
          5s))
          << "the clock stood still at " << clock;
      clock = HeaderClock(t.Text());
    }
    EXPECT_GE(ProcessesWithEnvironment(tag), 2) << "the hung run is still under way";
    t.SendKeys({"h"});
    EXPECT_TRUE(t.WaitFor(HelpShown, 3s)) << t.Text();
    t.SendKeys({"h"});
    EXPECT_TRUE(t.WaitFor([](const std::string& s) { return !HelpShown(s); }, 3s));

    t.SendKeys({"q"});
    EXPECT_EQ(t.WaitForExit(5s), 0) << t.Text();
    EXPECT_TRUE(t.TerminalRestored());
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (ProcessesWithEnvironment(tag) > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ProcessesWithEnvironment(tag), 0) << "a hung tool was left behind";
  }
}

TEST(Liveness, AFailedListingIsNoIdleHost) {
  struct Case {
    std::string fault;
    std::string why;
  };
  const Case cases[] = {
      {"pids=exit:3", "exit status 3: hy-smi: simulated failure, exit status 3"},
      {"pids=garbage", "unrecognised output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Tmux t;
    t.Start(KestuCommand({{"HYSMI_SIM_FAULT", c.fault}}), kWidth, kHeight);
    ASSERT_TRUE(t.WaitForText(" Processes:", 20s)) << t.Text();
    EXPECT_TRUE(t.WaitForText("  process list unavailable: " + c.why)) << t.Text();
    EXPECT_EQ(t.Text().find("No running processes found"), std::string::npos) << t.Text();
    EXPECT_NE(TopLine(t.Text()).find("hy-smi --showpids: "), std::string::npos) << t.Text();
    EXPECT_TRUE(t.PanelsSettle(kWidth));
    t.SendKeys({"q"});
    EXPECT_EQ(t.WaitForExit(), 0);
  }
}

}  // namespace
}  // namespace e2e
