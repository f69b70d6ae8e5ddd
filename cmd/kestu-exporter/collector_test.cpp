// The collector against the simulated device tool: the exposition of its static figures as a
// golden text, the fate of each source under the tool's faults, and shared collections.

#include "cmd/kestu-exporter/collector.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "cmd/kestu-exporter/families.h"
#include "gpu/hysmi.h"
#include "lib/text/sanitize.h"
#include "tests/support/tempdir.h"
#include "utils/init.h"

namespace kestu::exporter {
namespace {

using namespace std::chrono_literals;
using Clock = Collector::Clock;

using testsupport::TempDir;

// Two processes of the tool's listing exist in this tree: 4242 started with a path and
// arguments that must not leave the host, 4243 with no command line at all (named by the
// kernel). 4244 is absent.
void writeProcTree(const TempDir& dir) {
  dir.Write("proc/meminfo", "MemTotal:       16384000 kB\nMemAvailable:    8192000 kB\n");
  dir.Write("proc/stat", "cpu  1000 0 500 8000 100 0 0 0 0 0\nbtime 1700000000\n");
  static const char kCmdline[] = "/opt/train/bin/fixture-train\0--token=s3cret\0";
  dir.Write("proc/4242/cmdline", std::string(kCmdline, sizeof kCmdline - 1));
  dir.Write("proc/4242/status", "Name:\tfixture-train\nUid:\t0\t0\t0\t0\n");
  dir.Write("proc/4242/stat",
            "4242 (fixture-train) S 1 4242 4242 0 -1 4194304 100 0 0 0 6000 1200 0 0 20 0 1 "
            "0 100 1000000 2048 18446744073709551615 0 0 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n");
  dir.Write("proc/4243/cmdline", "");
  dir.Write("proc/4243/status", "Name:\tkworker\nUid:\t0\t0\t0\t0\n");
  dir.Write("proc/4243/stat",
            "4243 (kworker) S 2 0 0 0 -1 0 0 0 0 0 50 25 0 0 20 0 1 0 100 0 0 "
            "18446744073709551615 0 0 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n");
}

// The figures of a collection without its timings, which differ from run to run.
std::string exposeWithoutTimings(Collection c) {
  c.outcomes.erase(kSourceDocker);
  for (auto& [source, o] : c.outcomes) o.seconds = 0;
  return Expose(BuildFamilies(c));
}

class CollectorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    utils::initUnitPatterns();
    gpu::Init();
    ::setenv("PATH", (std::string(KESTU_SIM_DIR) + ":" + std::getenv("PATH")).c_str(), 1);
    ::setenv("HYSMI_SIM_STATIC", "1", 1);
    ::setenv("HYSMI_SIM_DEVICES", "2", 1);
    // No daemon answers here, so the container index is empty at once.
    ::setenv("DOCKER_HOST", "unix:///nonexistent/kestu-exporter-test.sock", 1);
  }
  void SetUp() override {
    ::unsetenv("HYSMI_SIM_FAULT");
    ::unsetenv("HYSMI_SIM_LOG");
    ::unsetenv("HYSMI_SIM_DELAY_MS");
    ::setenv("HYSMI_SIM_PIDS", "4242,4243,4244", 1);
  }
};

TEST_F(CollectorTest, StaticFiguresExposition) {
  TempDir proc;
  writeProcTree(proc);
  CollectorOptions options;
  options.processes = true;
  options.procRoot = proc.path() + "/proc";
  Collector collector(options);
  auto c = collector.Collect(Clock::now() + 5s);
  std::string got = exposeWithoutTimings(*c);
  std::ifstream in(std::string(KESTU_SOURCE_DIR) +
                   "/cmd/kestu-exporter/testdata/static_2dev_processes.txt");
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got, want.str()) << got;
  EXPECT_EQ(got.find("s3cret"), std::string::npos);
  EXPECT_EQ(got.find("/opt/train"), std::string::npos);
}

// Each fault costs its own source's series and nothing else; the collection still answers
// within its deadline.
TEST_F(CollectorTest, AFailingSourceCostsOnlyItsOwnSeries) {
  struct Case {
    std::string name;
    std::string fault;
    std::vector<std::string> failed;
    std::vector<std::string> absent;  // families missing from the exposition
    std::vector<std::string> present;
  } cases[] = {
      {"status exits non-zero",
       "status=exit:3",
       {"status"},
       {"kestu_dcu_temperature_celsius", "kestu_dcu_utilization_ratio", "kestu_dcu_power_watts"},
       {"kestu_dcu_memory_used_bytes", "kestu_dcu_info"}},
      {"memory report fails",
       "meminfo=exit:2",
       {"meminfo"},
       {"kestu_dcu_memory_used_bytes", "kestu_dcu_memory_total_bytes"},
       {"kestu_dcu_temperature_celsius"}},
      {"status hangs",
       "status=hang",
       {"status"},
       {"kestu_dcu_temperature_celsius"},
       {"kestu_dcu_memory_used_bytes", "kestu_dcu_ecc_enabled"}},
      {"process listing fails",
       "pids=exit:1",
       {"pids"},
       {"kestu_dcu_processes", "kestu_dcu_process_info"},
       {"kestu_dcu_temperature_celsius"}},
      {"every run hangs",
       "*=hang",
       {"all", "status", "meminfo", "ecc", "pids"},
       {"kestu_dcu_info", "kestu_dcu_temperature_celsius", "kestu_driver_info"},
       {"kestu_exporter_build_info", "kestu_collector_success"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("HYSMI_SIM_FAULT", c.fault.c_str(), 1);
    CollectorOptions options;
    options.processes = true;
    options.timeout = 800ms;
    Collector collector(options);
    auto start = Clock::now();
    auto got = collector.Collect(start + 5s);
    EXPECT_LT(Clock::now() - start, 3s);
    for (const auto& [source, o] : got->outcomes) {
      bool wantFailed = std::find(c.failed.begin(), c.failed.end(), source) != c.failed.end();
      if (source != kSourceDocker) {
        EXPECT_EQ(o.success, !wantFailed) << source;
      }
    }
    std::string text = Expose(BuildFamilies(*got));
    for (const auto& f : c.absent) EXPECT_EQ(text.find(f + "{"), std::string::npos) << f;
    for (const auto& f : c.present) EXPECT_NE(text.find(f + "{"), std::string::npos) << f;
  }
}

// Whatever the tool prints, every label value of the exposition is clean UTF-8 without
// control characters.
TEST_F(CollectorTest, GarbageNeverReachesALabel) {
  for (const char* fault : {"*=garbage", "*=escape"}) {
    SCOPED_TRACE(fault);
    ::setenv("HYSMI_SIM_FAULT", fault, 1);
    CollectorOptions options;
    options.processes = true;
    Collector collector(options);
    for (const auto& family : BuildFamilies(*collector.Collect(Clock::now() + 5s))) {
      for (const auto& metric : family.metric) {
        for (const auto& label : metric.label)
          EXPECT_TRUE(text::IsClean(label.value)) << label.value;
      }
    }
  }
}

TEST_F(CollectorTest, AMissingToolFailsEverySourceAndNothingElse) {
  TempDir empty;
  std::string path = std::getenv("PATH");
  ::setenv("PATH", empty.path().c_str(), 1);
  Collector collector({});
  auto got = collector.Collect(Clock::now() + 5s);
  ::setenv("PATH", path.c_str(), 1);
  ASSERT_EQ(got->outcomes.size(), 4u);
  for (const auto& [source, o] : got->outcomes) EXPECT_FALSE(o.success) << source;
  EXPECT_NE(Expose(BuildFamilies(*got)).find("kestu_exporter_build_info{"), std::string::npos);
}

// Counts the tool's runs by their argument lists.
int runsOf(const TempDir& dir, const std::string& line) {
  std::istringstream log(dir.Read("runs.log"));
  int n = 0;
  for (std::string l; std::getline(log, l);) n += l == line;
  return n;
}

TEST_F(CollectorTest, ConcurrentScrapesShareOneCollection) {
  TempDir dir;
  ::setenv("HYSMI_SIM_LOG", (dir.path() + "/runs.log").c_str(), 1);
  ::setenv("HYSMI_SIM_DELAY_MS", "200", 1);
  Collector collector({});
  std::vector<std::shared_ptr<const Collection>> got(8);
  {
    std::vector<std::jthread> scrapes;
    for (auto& slot : got)
      scrapes.emplace_back([&collector, &slot] { slot = collector.Collect(Clock::now() + 5s); });
  }
  for (const auto& c : got) EXPECT_EQ(c, got[0]);
  EXPECT_EQ(runsOf(dir, "args:"), 1);
  // Within the sharing window a later scrape gets the same result.
  EXPECT_EQ(collector.Collect(Clock::now() + 5s), got[0]);
  EXPECT_EQ(runsOf(dir, "args:"), 1);
}

TEST_F(CollectorTest, FullReportAndEccRunAtMostOncePerInterval) {
  TempDir dir;
  ::setenv("HYSMI_SIM_LOG", (dir.path() + "/runs.log").c_str(), 1);
  CollectorOptions options;
  options.shareWithin = 0ms;
  Collector collector(options);
  for (int i = 0; i < 3; ++i) {
    auto c = collector.Collect(Clock::now() + 5s);
    ASSERT_TRUE(c->all.has_value());
    ASSERT_TRUE(c->ecc.has_value());
  }
  EXPECT_EQ(runsOf(dir, "args:"), 3);
  EXPECT_EQ(runsOf(dir, "args: -a"), 1);
  EXPECT_EQ(runsOf(dir, "args: --showecc"), 1);
}

}  // namespace
}  // namespace kestu::exporter
