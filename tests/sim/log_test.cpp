// The invocation log: one whole line per run, even when runs overlap.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "tests/sim/sim_run.h"
#include "tests/support/tempdir.h"

namespace simtest {
namespace {

using ::testing::ElementsAre;

// Each test gets a fresh fixture, so its log starts out absent and holds the lines of that test's
// runs.
class SimLog : public ::testing::Test {
 protected:
  Result run(std::vector<std::string> args, std::string fault = "") {
    std::vector<std::pair<std::string, std::string>> env = {{"HYSMI_SIM_LOG", path_}};
    if (!fault.empty()) env.emplace_back("HYSMI_SIM_FAULT", fault);
    // The 200 ms limit ends a run that hangs, and since RunSim then kills it, the log line has to
    // be written before the hang.
    return RunSim({.args = std::move(args), .env = env, .timeoutMs = 200});
  }

  std::vector<std::string> lines() const { return Lines(dir_.Read("log")); }

  testsupport::TempDir dir_;
  // Initialised from dir_, so it must stay declared after it.
  const std::string path_ = dir_.path() + "/log";
};

TEST_F(SimLog, OneLinePerInvocationInOrder) {
  run({"--version"});
  run({"-a"});
  run({});
  run({"--showmeminfo", "vram"});
  run({"--bogus"});
  run({"--showpids"}, "pids=hang");
  // A newline in an argument is logged as \x0a and a backslash is doubled, which keeps the entry
  // on one line.
  run({"bad\narg\\"});
  EXPECT_THAT(lines(),
              ElementsAre("args: --version", "args: -a", "args:", "args: --showmeminfo vram",
                          "args: --bogus", "args: --showpids", "args: bad\\x0aarg\\\\"));
}

TEST_F(SimLog, ConcurrentInvocationsDoNotInterleave) {
  constexpr int kRuns = 24;
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i) {
    std::vector<std::string> args = i % 2 ? std::vector<std::string>{"--showmeminfo", "vram"}
                                          : std::vector<std::string>{"--showecc"};
    // args is captured by value because the loop's copy is gone before the thread may read it.
    threads.emplace_back([this, args] { run(args); });
  }
  for (std::thread& t : threads) t.join();
  std::vector<std::string> got = lines();
  EXPECT_EQ(got.size(), static_cast<size_t>(kRuns));
  // The line count alone would miss two lines with swapped pieces, so whole lines are counted too:
  // 24 runs give 12 of each kind.
  int mem = 0, ecc = 0;
  for (const std::string& l : got) {
    mem += l == "args: --showmeminfo vram";
    ecc += l == "args: --showecc";
  }
  EXPECT_EQ(mem, kRuns / 2);
  EXPECT_EQ(ecc, kRuns / 2);
}

}  // namespace
}  // namespace simtest
