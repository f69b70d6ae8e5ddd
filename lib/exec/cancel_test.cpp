// CancelAll cannot be undone, so its test is a program of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "lib/exec/exec.h"
#include "tests/support/tempdir.h"

namespace exec = kestu::exec;

namespace {

// Whether `pid` has ended: gone from the process table, or a zombie that its new parent has
// yet to reap. A killed process ends as soon as it is scheduled, so this waits a while for it.
bool Ended(pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    if (line.substr(line.rfind(')') + 2, 1) == "Z") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// A run that would outlast the test (a child and a grandchild that ignore the end of their
// output) ends at the cancel, with its whole process group; later runs fail unstarted.
TEST(CancelAll, EndsTheRunsInProgressAndEveryLaterOne) {
  testsupport::TempDir dir;
  const std::string pids = dir.path() + "/pids";
  std::expected<exec::Output, std::string> runs[2];
  std::thread threads[2];
  for (int i = 0; i < 2; ++i) {
    threads[i] = std::thread([&, i] {
      runs[i] = exec::Run({"sh", "-c", "sleep 600 & echo $$ $! >> \"$0\"; wait", pids},
                          {.timeout = std::chrono::minutes(10)});
    });
  }
  // Both runs have started their grandchild.
  std::string written;
  while (std::count(written.begin(), written.end(), '\n') < 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    written = dir.Read("pids");
  }
  exec::CancelAll();
  for (auto& t : threads) t.join();
  for (const auto& run : runs) {
    ASSERT_FALSE(run.has_value());
    EXPECT_EQ(run.error(), "cancelled");
  }
  // The children were reaped by their runs, and the grandchildren killed with their groups.
  std::istringstream in(written);
  for (pid_t shell = 0, sleeper = 0; in >> shell >> sleeper;) {
    EXPECT_TRUE(Ended(shell)) << shell;
    EXPECT_TRUE(Ended(sleeper)) << sleeper;
  }
  auto later = exec::Run({"true"});
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(later.error(), "cancelled");
}

}  // namespace
