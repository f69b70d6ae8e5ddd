// The process table: real processes reported by the simulated tool show their users and
// commands; a command line cannot write to the terminal; HOST_PROC points every host fact at
// another proc tree.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

std::string Me() {
  passwd* pw = getpwuid(getuid());
  return pw != nullptr ? pw->pw_name : std::to_string(getuid());
}

TEST(Processes, RealProcessesShowTheirUserAndCommand) {
  Child sleeper({"sleep", "3131"});
  Tmux t;
  t.Start(KestuCommand({{"HYSMI_SIM_PIDS", std::to_string(sleeper.pid())}}), 120, 60);
  ASSERT_TRUE(t.WaitForText("sleep 3131")) << t.Text();
  std::string row;
  for (const auto& line : t.Screen()) {
    if (line.find("sleep 3131") != std::string::npos) row = line;
  }
  std::string pid = std::to_string(sleeper.pid());
  pid.insert(0, 1, ' ');
  pid.push_back(' ');
  EXPECT_NE(row.find(pid), std::string::npos) << row;
  EXPECT_NE(row.find(Me().substr(0, 9)), std::string::npos) << row;
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  EXPECT_TRUE(t.WaitForText(Me() + "@" + std::string(host).substr(0, 20))) << t.Text();
  t.SendKeys({"q"});
  EXPECT_EQ(t.WaitForExit(), 0);
}

TEST(Processes, EscapeSequencesInACommandLineAreShownAsQuestionMarks) {
  // argv[0] carries a screen clear and a colour; neither may reach the terminal.
  Child evil({"bash", "-c", "exec -a $'\\e[2J\\e[31mEVIL\\x9b' sleep 3132"});
  Tmux t;
  t.Start(KestuCommand({{"HYSMI_SIM_PIDS", std::to_string(evil.pid())}}), 120, 60);
  ASSERT_TRUE(t.WaitForText("EVIL")) << t.Text();
  EXPECT_NE(t.Text().find("?[2J?[31mEVIL? 3132"), std::string::npos) << t.Text();
  EXPECT_TRUE(t.WaitForText("kestu: 1.0.0")) << "the header was wiped\n" << t.Text();
  EXPECT_EQ(t.ScreenWithEscapes().find("\x1b[2J"), std::string::npos);
  t.SendKeys({"q"});
  EXPECT_EQ(t.WaitForExit(), 0);
}

TEST(Processes, AProcessGoneBeforeItsLookupKeepsItsPidWithUnknownShares) {
  int gone = 0;
  {
    Child shortLived({"true"});
    gone = shortLived.pid();
  }
  Tmux t;
  t.Start(KestuCommand({{"HYSMI_SIM_PIDS", std::to_string(gone)}}), 120, 60);
  ASSERT_TRUE(t.WaitForText(" Processes:")) << t.Text();
  // The tool still reports the process: its row keeps the pid and the device figures the tool
  // gave, and the host's shares, which could not be read, read N/A rather than 0.
  const std::string pid = std::to_string(gone);
  EXPECT_TRUE(t.WaitFor([&pid](const std::string& s) {
    const auto row = s.find(" " + pid + " ");
    return s.find("No running processes found") == std::string::npos && row != std::string::npos &&
           s.find("  N/A   N/A ", row) != std::string::npos;
  })) << t.Text();
  EXPECT_TRUE(t.PanelsSettle(120));
  t.SendKeys({"q"});
  EXPECT_EQ(t.WaitForExit(), 0);
}

// A small proc tree: host figures and one process that exists only there.
void WriteProcTree(const TempDir& dir) {
  dir.Write("proc/loadavg", "1.23 4.56 7.89 2/345 6789\n");
  dir.Write("proc/stat",
            "cpu  1000 0 500 8000 100 0 0 0 0 0\n"
            "cpu0 1000 0 500 8000 100 0 0 0 0 0\n"
            "btime 1700000000\n");
  dir.Write("proc/meminfo",
            "MemTotal:       16384000 kB\n"
            "MemFree:         8192000 kB\n"
            "MemAvailable:    8192000 kB\n");
  static const char kCmdline[] =
      "fixture-train\0--epochs\0"
      "3";
  dir.Write("proc/4242/cmdline", std::string(kCmdline, sizeof kCmdline));
  dir.Write("proc/4242/status", "Name:\tfixture-train\nUid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\n");
  dir.Write("proc/4242/stat",
            "4242 (fixture-train) S 1 4242 4242 0 -1 4194304 100 0 0 0 6000 1200 0 0 20 0 1 "
            "0 100 1000000 2048 18446744073709551615 0 0 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n");
}

TEST(Processes, HostProcPointsTheHostFactsAtAnotherTree) {
  TempDir fixture;
  WriteProcTree(fixture);
  Tmux t;
  t.Start(KestuCommand({{"HOST_PROC", fixture.path() + "/proc"}, {"HYSMI_SIM_PIDS", "4242"}}), 120,
          60);
  ASSERT_TRUE(t.WaitForText("fixture-train --epochs 3")) << t.Text();
  EXPECT_TRUE(t.WaitForText(" Load Average: 1.23 4.56 7.89")) << t.Text();
  EXPECT_TRUE(t.WaitForText(" MEM: 7.8GiB (50.0%)")) << t.Text();
  std::string row;
  for (const auto& line : t.Screen()) {
    if (line.find("fixture-train") != std::string::npos) row = line;
  }
  EXPECT_NE(row.find("  4242 "), std::string::npos) << row;
  EXPECT_NE(row.find("root"), std::string::npos) << row;
  EXPECT_NE(row.find("0:01:12"), std::string::npos) << row;  // 7200 ticks at 100 Hz
  t.SendKeys({"q"});
  EXPECT_EQ(t.WaitForExit(), 0);
}

}  // namespace
}  // namespace e2e
