// make demo's script: kestu on simulated devices whose processes are stand-in workloads of the
// demo's own, which end with kestu however it ends.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr int kWidth = 140;

// The value of `name` in the environment of `pid`, or "".
std::string EnvironmentOf(int pid, const std::string& name) {
  std::istringstream env(ReadProc(pid, "environ"));
  for (std::string entry; std::getline(env, entry, '\0');) {
    if (entry.rfind(name + "=", 0) == 0) return entry.substr(name.size() + 1);
  }
  return "";
}

int RealUid(int pid) {
  std::istringstream status(ReadProc(pid, "status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Uid:", 0) == 0) return std::atoi(line.c_str() + 4);
  }
  return -1;
}

// Polls until no process of `pids` is alive; false if one still is after `timeout`.
bool AllGone(const std::vector<int>& pids, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (int pid : pids) {
    while (ProcessAlive(pid)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
  }
  return true;
}

// The demo running in a terminal: the script, kestu and the stand-ins it started.
struct Demo {
  Tmux t;
  int script = -1;
  int kestu = -1;
  std::vector<int> standins;

  ::testing::AssertionResult Start() {
    const std::string command = "env DOCKER_HOST=unix:///nonexistent/kestu-e2e.sock " +
                                ShellQuote(std::string(KESTU_SOURCE_DIR) + "/scripts/demo.sh") +
                                " " + ShellQuote(KESTU_BINARY_DIR);
    t.Start(command, kWidth, 70);
    if (!t.WaitForText("python3 train.py --local-rank")) {
      return ::testing::AssertionFailure() << "no stand-in on the screen\n" << t.Text();
    }
    script = FirstChild(t.PanePid());
    for (int child : Children(script)) {
      if (ReadProc(child, "cmdline").rfind(KestuPath(), 0) == 0) {
        kestu = child;
      } else {
        standins.push_back(child);
      }
    }
    if (kestu < 0) return ::testing::AssertionFailure() << "kestu is not the script's child";
    return ::testing::AssertionSuccess();
  }

  bool StandinsGone() const { return AllGone(standins); }
};

TEST(Demo, ShowsItsOwnStandinsAsTheDeviceProcesses) {
  Demo d;
  ASSERT_TRUE(d.Start());
  ASSERT_EQ(d.standins.size(), 4u);
  std::vector<int> handed;
  std::istringstream list(EnvironmentOf(d.kestu, "HYSMI_SIM_PIDS"));
  for (std::string pid; std::getline(list, pid, ',');) handed.push_back(std::atoi(pid.c_str()));
  std::sort(handed.begin(), handed.end());
  std::sort(d.standins.begin(), d.standins.end());
  EXPECT_EQ(handed, d.standins);
  for (int pid : d.standins) {
    EXPECT_EQ(RealUid(pid), static_cast<int>(getuid())) << pid;
    EXPECT_EQ(ReadProc(pid, "cmdline").rfind("python3 ", 0), 0u) << pid;
  }
  for (const char* shown : {"--local-rank 0", "--local-rank 1", "python3 serve.py --model",
                            "python3 -m ipykernel_launcher"}) {
    EXPECT_TRUE(d.t.WaitForText(shown)) << shown << "\n" << d.t.Text();
  }
  d.t.SendKeys({"q"});
  EXPECT_EQ(d.t.WaitForExit(), 0);
  EXPECT_TRUE(d.t.TerminalRestored());
}

TEST(Demo, StandinsEndWithKestuHoweverItEnds) {
  struct Case {
    const char* how;
    std::function<void(const Demo&)> end;
  };
  const Case cases[] = {
      {"q", [](const Demo& d) { d.t.SendKeys({"q"}); }},
      {"ctrl+c", [](const Demo& d) { d.t.SendKeys({"C-c"}); }},
      {"SIGTERM to kestu", [](const Demo& d) { kill(d.kestu, SIGTERM); }},
      {"SIGKILL to kestu", [](const Demo& d) { kill(d.kestu, SIGKILL); }},
      {"the terminal closed", [](const Demo& d) { d.t.KillPane(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    Demo d;
    ASSERT_TRUE(d.Start());
    ASSERT_FALSE(d.standins.empty());
    c.end(d);
    EXPECT_TRUE(d.StandinsGone());
    // A closed terminal ends the stand-ins directly too, maybe before kestu has finished.
    EXPECT_TRUE(AllGone({d.kestu}));
  }
}

// Killed outright, the script can end nothing; its stand-ins see it gone and end themselves.
TEST(Demo, StandinsEndWhenTheScriptIsKilled) {
  Demo d;
  ASSERT_TRUE(d.Start());
  ASSERT_FALSE(d.standins.empty());
  kill(d.script, SIGKILL);
  EXPECT_TRUE(d.StandinsGone());
  kill(d.kestu, SIGTERM);
}

}  // namespace
}  // namespace e2e
