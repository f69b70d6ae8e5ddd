// The Get… operations against a stand-in hy-smi written at test time and put first on PATH.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "gpu/hysmi.h"
#include "lib/exec/exec.h"
#include "tests/support/tempdir.h"
#include "utils/init.h"

namespace kestu::gpu {
namespace {

// A shell script answering each argument list with a fixed text; `cases` is the body of a
// case statement over "$*".
class FakeTool {
 public:
  explicit FakeTool(const std::string& cases)
      : path_("PATH", dir_.path() + ":" + std::getenv("PATH")) {
    // "$*" joins the arguments with spaces, so a pattern for two arguments must be quoted as one
    // word, and '' matches a run without arguments. A list no pattern matches prints nothing and
    // exits with 0.
    dir_.Write("hy-smi", "#!/bin/sh\ncase \"$*\" in\n" + cases + "\nesac\n", 0755);
  }

 private:
  // Must stay declared before path_, whose initializer calls dir_.path(): members are initialized
  // in declaration order.
  testsupport::TempDir dir_;
  testsupport::ScopedEnv path_;
};

class ToolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    utils::initUnitPatterns();
    Init();
  }
};

TEST_F(ToolTest, VersionQuery) {
  // A non-empty error means the whole query fails, even when the first run had already printed a
  // good version. Output that does not match is no failure: the field stays empty. The doubled
  // backslashes leave \n and \033 for the shell's printf to expand, so the tool prints a real
  // escape character, which comes back as "?".
  struct Case {
    std::string name;
    std::string script;
    std::string smi, driver, error;
  } cases[] = {
      {"both found",
       "--version) printf '\\n\\n  Version 1.6.0 (build 7)  \\n\\n';;\n"
       "--showdriverversion) printf 'banner\\nDriver Version: 6.3.1-V1.6\\nmore\\n';;",
       "1.6.0", "6.3.1-V1.6", ""},
      {"a driver version with a build suffix, padded",
       "--version) echo 'version 1.6.0 (x)';;\n"
       "--showdriverversion) printf '=== System Management Interface ===\\n"
       "Driver Version: 6.3.18-V1.11.0a 25.01.1 (build 42)   \\n=== End of SMI Log ===\\n';;",
       "1.6.0", "6.3.18-V1.11.0a 25.01.1 (build 42)", ""},
      {"a version output of two lines does not match",
       "--version) printf 'version 1.0 (x)\\nversion 2.0 (y)\\n';;\n--showdriverversion) echo "
       "none;;",
       "", "", ""},
      {"a failing second run fails the query",
       "--version) echo 'version 1.0 (x)';;\n--showdriverversion) echo 'Driver version: 1'; exit "
       "2;;",
       "", "", "exit status 2"},
      {"control characters are kept out",
       "--version) echo 'version 1.0 (x)';;\n--showdriverversion) printf 'driver version: "
       "\\033[1m\\n';;",
       "1.0", "?[1m", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTool tool(c.script);
    auto got = GetHYVersionInfo();
    if (c.error.empty()) {
      // An ASSERT here leaves the whole test, so the cases after a failing one do not run.
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(got->SMIVersion, c.smi);
      EXPECT_EQ(got->DriverVersion, c.driver);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

TEST_F(ToolTest, ToolMissingFromPath) {
  // Copied into a string because the setenv below may invalidate the pointer getenv returned.
  std::string old = std::getenv("PATH");
  ::setenv("PATH", "/nonexistent", 1);
  auto got = GetHYVersionInfo();
  ::setenv("PATH", old.c_str(), 1);
  // Checked only after PATH is back, since a failing ASSERT returns at once and would leave the
  // later tests without a usable PATH.
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "exec: \"hy-smi\": executable file not found in $PATH");
}

// -a and the status table read both streams through one pipe; the other outputs read standard
// output only, so lines on standard error never reach their parsers.
TEST_F(ToolTest, CapturedStreams) {
  FakeTool tool(
      "-a) echo 'HCU[0]: Card Series: K100'; echo 'HCU[0]: PCI Bus: 0000:43:00.0' >&2;;\n"
      "'') echo 'HCU Temp AvgPwr Perf VRAM% HCU% Mode'; echo '0 40C 30W auto 1% 2% Normal' >&2;;\n"
      "--showecc) echo 'HCU[0]: ECC on'; echo 'HCU[1]: ECC on' >&2;;\n"
      "'--showmeminfo vram') echo 'HCU[0]: Used Memory (MiB): 5'; echo 'HCU[1]: Used Memory (MiB): "
      "6' >&2;;\n"
      "--showpids) echo 'PIDs for KFD processes:'; echo 'PID: 5'; echo \"PCI BUS: ['b']\" >&2;;");
  auto all = GetSMIAllOutput();
  ASSERT_TRUE(all.has_value()) << all.error();
  EXPECT_EQ(all->at(0).PCIBus, "0000:43:00.0");
  auto running = GetRunningInfo();
  ASSERT_TRUE(running.has_value()) << running.error();
  EXPECT_EQ(running->size(), 1u);
  auto ecc = GetEccInfo();
  ASSERT_TRUE(ecc.has_value()) << ecc.error();
  EXPECT_EQ(*ecc, (std::map<int64_t, bool>{{0, true}}));
  auto mem = GetDCUMemInfo();
  ASSERT_TRUE(mem.has_value()) << mem.error();
  EXPECT_EQ(mem->size(), 1u);
  auto pids = GetDCUPidInfo();
  ASSERT_TRUE(pids.has_value()) << pids.error();
  EXPECT_TRUE(pids->empty());
}

TEST_F(ToolTest, FailedRunIsNotParsed) {
  // The first branch prints a line that would parse and then fails, so a result would mean the
  // exit status was ignored. In the second, $$ is the script's own process id, so the tool dies by
  // a signal instead of exiting.
  FakeTool tool("-a) echo 'HCU[0]: Card Series: K100'; exit 1;;\n--showecc) kill -9 $$;;");
  auto all = GetSMIAllOutput();
  ASSERT_FALSE(all.has_value());
  EXPECT_EQ(all.error(), "exit status 1");
  auto ecc = GetEccInfo();
  ASSERT_FALSE(ecc.has_value());
  EXPECT_EQ(ecc.error(), "signal: killed");
}

// A hung tool must cost no more than the caller's deadline: the run is killed, and a run
// asked for after the deadline never starts.
TEST_F(ToolTest, DeadlineBoundsAndPreventsRuns) {
  FakeTool tool("*) exec sleep 30;;");
  auto start = std::chrono::steady_clock::now();
  RunOptions options;
  options.deadline = start + std::chrono::milliseconds(300);
  auto running = GetRunningInfo(options);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(running.has_value());
  EXPECT_LT(took, std::chrono::seconds(5));
  auto late = GetEccInfo(options);
  ASSERT_FALSE(late.has_value());
  EXPECT_NE(late.error().find("deadline"), std::string::npos) << late.error();
}

// A tool given by its path runs instead of the one on PATH, and each of its runs is counted.
TEST_F(ToolTest, AToolAtAPathAndWhatItsRunsCost) {
  FakeTool onPath("--showecc) echo 'HCU[0]: ECC on';;");
  testsupport::TempDir dir;
  const std::string own =
      dir.Write("dcu-smi", "#!/bin/sh\necho 'HCU[0]: ECC off'\necho 'HCU[1]: ECC on'\n", 0755);
  exec::ChildUsage usage;
  RunOptions options;
  options.tool = own;
  options.usage = &usage;
  auto ecc = GetEccInfo(options);
  ASSERT_TRUE(ecc.has_value()) << ecc.error();
  EXPECT_EQ(*ecc, (std::map<int64_t, bool>{{0, false}, {1, true}}));
  (void)GetHYVersionInfo(options);
  EXPECT_EQ(usage.Runs(), 3u) << "the version query runs the tool twice";
}

}  // namespace
}  // namespace kestu::gpu
