// A device tool that is slow or never ends: the time-out of every run frees the screen, the
// quit key still works once the refresh in progress is over, and no child is left behind.

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr int kWidth = 120;

TEST(TimeFaults, SlowRunsStillDraw) {
  for (const std::string fault : {"all=delay:3000", "status=delay:3000", "pids=delay:3000"}) {
    SCOPED_TRACE(fault);
    Tmux t;
    t.Start(KestuCommand({{"HYSMI_SIM_FAULT", fault}}), kWidth, 70);
    ASSERT_TRUE(t.WaitForText(" Processes:", 20s)) << t.Text();
    EXPECT_TRUE(t.PanelsSettle(kWidth));
    t.SendKeys({"q"});
    EXPECT_EQ(t.WaitForExit(20s), 0);
    EXPECT_TRUE(t.TerminalRestored());
  }
}

TEST(TimeFaults, HangingRunsTimeOut) {
  for (const std::string fault : {"version=hang", "all=hang", "status=hang", "pids=hang"}) {
    SCOPED_TRACE(fault);
    Tmux t;
    const std::string tag = "KESTU_E2E_TAG=" + t.dir().path();
    t.Start(KestuCommand({{"HYSMI_SIM_FAULT", fault}, {"KESTU_E2E_TAG", t.dir().path()}}), kWidth,
            70);
    if (fault == "version=hang") {
      // A version query past its time-out ends the start like any failed query.
      EXPECT_EQ(t.WaitForExit(25s), 1) << t.Text();
      continue;
    }
    ASSERT_TRUE(t.WaitForText(" Processes:", 25s)) << t.Text();
    EXPECT_TRUE(t.PanelsSettle(kWidth));
    t.SendKeys({"q"});
    EXPECT_EQ(t.WaitForExit(25s), 0);
    EXPECT_TRUE(t.TerminalRestored());
    EXPECT_EQ(ProcessesWithEnvironment(tag), 0) << "a hung tool was left behind";
  }
}

// A quit key or a terminating signal while a run hangs ends kestu without waiting for the
// run's time-out: the runs in flight are ended with their process groups, and a start cut
// short so is no failure to report.
TEST(TimeFaults, QuitWhileARunHangsEndsTheRun) {
  struct Case {
    std::string fault;
    std::string stop;  // a key, or "TERM" for the signal
    int status;
  };
  const Case cases[] = {
      {"version=hang", "q", 0},  // at start: the version query
      {"status=hang", "C-c", 0},
      {"pids=hang", "TERM", 128 + SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault + " " + c.stop);
    Tmux t;
    const std::string tag = "KESTU_E2E_TAG=" + t.dir().path();
    t.Start(KestuCommand({{"HYSMI_SIM_FAULT", c.fault}, {"KESTU_E2E_TAG", t.dir().path()}}), kWidth,
            70);
    // kestu and at least the hung run. The count is the one the wait saw: a second count could
    // miss a short run of another source that ended meanwhile.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    int tagged = 0;
    while ((tagged = ProcessesWithEnvironment(tag)) < 2 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    ASSERT_GE(tagged, 2) << t.Text();
    if (c.stop == "TERM") {
      const int kestu = FirstChild(t.PanePid());
      ASSERT_GT(kestu, 0);
      ::kill(kestu, SIGTERM);
    } else {
      t.SendKeys({c.stop});
    }
    EXPECT_EQ(t.WaitForExit(25s), c.status) << t.Text();
    EXPECT_TRUE(t.TerminalRestored());
    EXPECT_EQ(t.Text().find("failed"), std::string::npos) << t.Text();
    deadline = std::chrono::steady_clock::now() + 5s;
    while (ProcessesWithEnvironment(tag) > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ProcessesWithEnvironment(tag), 0) << "a hung tool was left behind";
  }
}

TEST(TimeFaults, ClosingTheTerminalLeavesNoProcessBehind) {
  Tmux t;
  const std::string tag = "KESTU_E2E_TAG=" + t.dir().path();
  t.Start(
      KestuCommand({{"HYSMI_SIM_FAULT", "status=delay:1500"}, {"KESTU_E2E_TAG", t.dir().path()}}),
      kWidth, 70);
  ASSERT_TRUE(t.WaitForText(" Processes:", 20s)) << t.Text();
  const int kestu = FirstChild(t.PanePid());
  ASSERT_GT(kestu, 0);
  t.KillPane();
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (ProcessAlive(kestu) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_FALSE(ProcessAlive(kestu)) << "kestu outlived its terminal";
  // A tool run in flight when the terminal closed must not outlive kestu.
  deadline = std::chrono::steady_clock::now() + 5s;
  while (ProcessesWithEnvironment(tag) > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(ProcessesWithEnvironment(tag), 0) << "a tool run outlived kestu";
}

}  // namespace
}  // namespace e2e
