// One tick's refresh against a stand-in device tool: its runs go side by side, and a failed
// run is named with its reason.

#include "cmd/kestu/backend/refresh.h"

#include <gtest/gtest.h>

#include "gpu/hysmi.h"
#include "tests/support/tempdir.h"
#include "utils/init.h"

namespace kestu::backend {
namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

// A hy-smi whose runs answer by the script's case arms ("$1" is the first argument).
class StandIn {
 public:
  explicit StandIn(const std::string& arms)
      : path_("PATH", dir_.path() + ":/usr/bin:/bin"),
        docker_("DOCKER_HOST", "unix:///nonexistent/kestu-test.sock") {
    dir_.Write("hy-smi",
               "#!/bin/sh\ndir='" + dir_.path() + "'\ncase \"$1\" in\n" + arms + "\nesac\n", 0755);
    utils::Init();
    gpu::Init();
  }
  const std::string& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
  ScopedEnv path_;
  ScopedEnv docker_;
};

// Each of the two runs waits for the other to have started: run one after the other, the
// first would give up after five seconds and the refresh would fail.
TEST(Refresh, TheStatusTableAndTheProcessListingRunSideBySide) {
  const std::string meet =
      "for i in $(seq 100); do [ -e \"$dir/$2\" ] && break; sleep 0.05; done; "
      "[ -e \"$dir/$2\" ] || { echo \"$2 never came\" >&2; exit 1; }";
  StandIn tool(
      "'') touch \"$dir/status\"; set -- '' pids; " + meet +
      "; echo 'HCU Temp AvgPwr Perf PwrCap VRAM% HCU% Mode'; echo '0 40C 30W auto 300W 1% 2% "
      "Normal';;\n"
      "--showpids) touch \"$dir/pids\"; set -- '' status; " +
      meet +
      "; echo 'PIDs for KFD processes:';;\n"
      "*) ;;");
  const Refreshed r = Refresh(false);
  EXPECT_TRUE(r.problems.empty()) << r.problems.front().run << ": " << r.problems.front().why;
  EXPECT_EQ(r.processListProblem, std::nullopt);
  ASSERT_TRUE(r.devices.contains(0));
  EXPECT_EQ(r.devices.at(0).Temp(), 40);
}

// A failed listing is told apart from an empty one, with the tool's own words; every failed
// run is named with why it failed.
TEST(Refresh, AFailedRunIsNamedWithItsReason) {
  struct Case {
    std::string arms;
    std::optional<std::string> listing;  // the process list's problem
    std::vector<RunProblem> problems;
  };
  const Case cases[] = {
      {"--showpids) echo 'PIDs for KFD processes:';;\n*) ;;", std::nullopt, {}},
      {"--showpids) echo 'device busy' >&2; exit 3;;\n*) ;;",
       "exit status 3: device busy",
       {{"hy-smi --showpids", "exit status 3: device busy"}}},
      {"'') exit 1;;\n--showpids) kill -9 $$;;\n*) ;;",
       "signal: killed",
       {{"hy-smi", "exit status 1"}, {"hy-smi --showpids", "signal: killed"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arms);
    StandIn tool(c.arms);
    const Refreshed r = Refresh(false);
    EXPECT_EQ(r.processListProblem, c.listing);
    EXPECT_EQ(r.problems, c.problems);
    EXPECT_TRUE(r.processes.empty());
  }
}

}  // namespace
}  // namespace kestu::backend
