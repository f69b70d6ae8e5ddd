// What a test starts ends with the object that started it, the processes those start in turn
// included: one in a session of its own gets no hang-up from a closing terminal and no signal
// sent to its parent's process group, and would otherwise run on after the test.

#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace e2e {
namespace {

// A sleep in a session of its own, beside one in the starting shell's.
const std::string kEscaping = "setsid sleep 3621 & sleep 3622";

// Waits until both sleeps run, with `tag` in their environment.
bool AwaitSleeps(const std::string& tag) {
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
    bool a = false, b = false;
    for (int pid : PidsWithEnvironment(tag)) {
      std::string command = ReadProc(pid, "cmdline");
      std::ranges::replace(command, '\0', ' ');
      a = a || command == "sleep 3621 ";
      b = b || command == "sleep 3622 ";
    }
    if (a && b) return true;
  }
  return false;
}

TEST(Lineage, AChildEndsWithWhatItStarted) {
  TempDir dir;
  const std::string tag = "KESTU_E2E_TAG=" + dir.path();
  {
    Child child({"sh", "-c", kEscaping}, {{"KESTU_E2E_TAG", dir.path()}});
    ASSERT_TRUE(AwaitSleeps(tag));
  }
  EXPECT_EQ(ProcessesWithEnvironment(tag), 0);
}

TEST(Lineage, ATerminalEndsWithWhatWasStartedInIt) {
  TempDir dir;
  const std::string tag = "KESTU_E2E_TAG=" + dir.path();
  {
    Tmux t;
    t.Start("export " + ShellQuote(tag) + "; " + kEscaping, 80, 24);
    ASSERT_TRUE(AwaitSleeps(tag)) << t.Text();
  }
  EXPECT_EQ(ProcessesWithEnvironment(tag), 0);
}

}  // namespace
}  // namespace e2e
