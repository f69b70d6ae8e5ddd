// The collector against the simulated device tool: the exposition of its static figures as a
// golden text, the fate of each source under the tool's faults, and shared collections.

#include "cmd/kestu-exporter/collector.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "cmd/kestu-exporter/device_sources.h"
#include "cmd/kestu-exporter/exposition.h"
#include "cmd/kestu-exporter/families.h"
#include "cmd/kestu-exporter/logger.h"
#include "cmd/kestu-exporter/process_source.h"
#include "cmd/kestu-exporter/source_log.h"
#include "gpu/hysmi.h"
#include "lib/text/sanitize.h"
#include "tests/support/tempdir.h"
#include "utils/init.h"

namespace kestu::exporter {
namespace {

using namespace std::chrono_literals;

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

// The figures of a collection without its timings and the tool's CPU time, which differ from run
// to run, and without
// the container index, which finds no engine here.
std::string exposeWithoutTimings(Collection c) {
  std::erase_if(c.parts, [](const auto& p) { return p.first == kSourceDocker; });
  for (auto& [source, part] : c.parts) part.outcome.seconds = 0;
  for (auto& tool : c.tools) tool.cpuSeconds = 0;
  return Expose(BuildFamilies(c));
}

const Part* partOf(const Collection& c, std::string_view source) {
  for (const auto& [name, part] : c.parts) {
    if (name == source) return &part;
  }
  return nullptr;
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
  const std::string golden =
      std::string(KESTU_SOURCE_DIR) + "/cmd/kestu-exporter/testdata/static_2dev_processes.txt";
  if (std::getenv("KESTU_UPDATE_GOLDEN") != nullptr) std::ofstream(golden) << got;
  std::ifstream in(golden);
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got, want.str()) << got;
  EXPECT_EQ(got.find("s3cret"), std::string::npos);
  EXPECT_EQ(got.find("/opt/train"), std::string::npos);
}

// A process whose uid has no account here (a container's user, as a rule) carries its uid as
// the user label, as ps shows it, not an empty one.
TEST_F(CollectorTest, AUidWithoutAnAccountIsItsNumber) {
  TempDir proc;
  writeProcTree(proc);
  proc.Write("proc/4245/cmdline", std::string("job\0", 4));
  proc.Write("proc/4245/status", "Name:\tjob\nUid:\t4000123\t4000123\t4000123\t4000123\n");
  proc.Write("proc/4245/stat",
             "4245 (job) S 1 4245 4245 0 -1 4194304 100 0 0 0 10 5 0 0 20 0 1 0 100 1000000 "
             "2048 18446744073709551615 0 0 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n");
  ::setenv("HYSMI_SIM_PIDS", "4245", 1);
  CollectorOptions options;
  options.processes = true;
  options.procRoot = proc.path() + "/proc";
  Collector collector(options);
  const std::string text = Expose(BuildFamilies(*collector.Collect(Clock::now() + 5s)));
  EXPECT_NE(text.find("pid=\"4245\",user=\"4000123\",command=\"job\""), std::string::npos) << text;
}

// Each fault costs its own source's series and nothing else, where no other source gives the
// figure (the full report's utilisation and power stand in for a failed status table's); the
// collection still answers within its deadline.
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
       {"kestu_dcu_temperature_celsius", "kestu_dcu_power_mode"},
       {"kestu_dcu_memory_used_bytes", "kestu_dcu_info", "kestu_dcu_utilization_ratio",
        "kestu_dcu_power_watts"}},
      {"full report fails",
       "all=exit:1",
       {"all"},
       {"kestu_dcu_info", "kestu_dcu_sensor_temperature_celsius", "kestu_dcu_clock_hertz"},
       {"kestu_dcu_temperature_celsius", "kestu_dcu_utilization_ratio",
        "kestu_dcu_power_cap_watts"}},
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
      // Garbage is no listing and no report: it must not read as no processes and no memory.
      {"process listing prints garbage",
       "pids=garbage",
       {"pids"},
       {"kestu_dcu_process_info"},
       {"kestu_dcu_memory_used_bytes"}},
      {"memory report prints garbage",
       "meminfo=garbage",
       {"meminfo"},
       {"kestu_dcu_memory_used_bytes", "kestu_dcu_memory_total_bytes"},
       {"kestu_dcu_temperature_celsius"}},
      {"every run hangs",
       "*=hang",
       {"all", "status", "meminfo", "ecc", "pids", "version"},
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
    for (const auto& [source, part] : got->parts) {
      bool wantFailed = std::find(c.failed.begin(), c.failed.end(), source) != c.failed.end();
      if (source != kSourceDocker) {
        EXPECT_EQ(part.outcome.success, !wantFailed) << source;
      }
    }
    std::string text = Expose(BuildFamilies(*got));
    for (const auto& f : c.absent) EXPECT_EQ(text.find(f + "{"), std::string::npos) << f;
    for (const auto& f : c.present) EXPECT_NE(text.find(f + "{"), std::string::npos) << f;
  }
}

// A run the collection's time-out ended is logged with that time-out, as configured, not with
// what was left of it when the tool started; in the background as in a scrape.
TEST_F(CollectorTest, ATimeOutNamesTheConfiguredTimeOut) {
  ::setenv("HYSMI_SIM_FAULT", "status=hang,ecc=hang", 1);
  std::vector<std::string> lines;
  std::mutex mu;
  Logger logger(
      LogLevel::Info, LogFormat::Logfmt,
      [&](const std::string& line) {
        std::lock_guard lock(mu);
        lines.push_back(line);
      },
      [] { return std::string("T"); });
  SourceLog sourceLog(logger);
  CollectorOptions options;
  options.timeout = 300ms;
  options.log = &sourceLog;
  Collector collector(options);
  (void)collector.Collect(Clock::now() + 5s);
  // The background run may log just after the scrape took its place.
  auto logged = [&] {
    std::lock_guard lock(mu);
    return lines.size();
  };
  for (auto until = Clock::now() + 5s; logged() < 2 && Clock::now() < until;)
    std::this_thread::sleep_for(5ms);
  std::lock_guard lock(mu);
  std::ranges::sort(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "time=T level=warn msg=\"source failed\" source=ecc err=\"timed out after "
                       "300ms (--collect.timeout)\"\n",
                       "time=T level=warn msg=\"source failed\" source=status err=\"timed out "
                       "after 300ms (--collect.timeout)\"\n"}));
}

// kestu_dcus counts the devices of the last status table that succeeded: a failed one keeps the
// count, and a device gone from the table lowers it.
TEST_F(CollectorTest, DevicesListedByTheLastGoodStatusTable) {
  CollectorOptions options;
  options.shareWithin = 0ms;
  Collector collector(options);
  auto scrape = [&collector] {
    return Expose(BuildFamilies(*collector.Collect(Clock::now() + 5s)));
  };
  EXPECT_TRUE(scrape().contains("\nkestu_dcus 2\n"));
  ::setenv("HYSMI_SIM_FAULT", "status=exit:1", 1);
  std::string failed = scrape();
  EXPECT_TRUE(failed.contains("kestu_collector_success{source=\"status\"} 0\n")) << failed;
  EXPECT_TRUE(failed.contains("\nkestu_dcus 2\n")) << failed;
  ::unsetenv("HYSMI_SIM_FAULT");
  ::setenv("HYSMI_SIM_DEVICES", "1", 1);
  std::string fewer = scrape();
  ::setenv("HYSMI_SIM_DEVICES", "2", 1);
  EXPECT_TRUE(fewer.contains("\nkestu_dcus 1\n")) << fewer;
  // Asked for other sources only, a scrape leaves it out.
  EXPECT_FALSE(Expose(BuildFamilies(*collector.Collect(Clock::now() + 5s, {kSourceMeminfo})))
                   .contains("kestu_dcus"));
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
  Collector collector(CollectorOptions{});
  auto got = collector.Collect(Clock::now() + 5s);
  ::setenv("PATH", path.c_str(), 1);
  ASSERT_EQ(got->parts.size(), 5u);
  for (const auto& [source, part] : got->parts) EXPECT_FALSE(part.outcome.success) << source;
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
  Collector collector(CollectorOptions{});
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
    for (const char* slow : {kSourceAll, kSourceEcc, kSourceVersion}) {
      ASSERT_TRUE(partOf(*c, slow)) << slow;
      EXPECT_TRUE(partOf(*c, slow)->outcome.success) << slow;
    }
  }
  EXPECT_EQ(runsOf(dir, "args:"), 3);
  EXPECT_EQ(runsOf(dir, "args: -a"), 1);
  EXPECT_EQ(runsOf(dir, "args: --showecc"), 1);
  EXPECT_EQ(runsOf(dir, "args: --version"), 1);
}

// Many processes: each keeps its own facts, and a pid the tool lists twice still gives one
// series per device.
TEST_F(CollectorTest, ManyProcessesEachWithItsOwnFacts) {
  TempDir proc;
  writeProcTree(proc);
  std::string pids;
  for (int pid = 5000; pid < 5048; ++pid) {
    const std::string dir = "proc/" + std::to_string(pid);
    proc.Write(dir + "/cmdline", "/bin/p" + std::to_string(pid) + std::string(1, '\0'));
    proc.Write(dir + "/status", "Uid:\t0\t0\t0\t0\n");
    proc.Write(dir + "/stat", std::to_string(pid) + " (p) S 1 1 1 0 -1 0 0 0 0 0 " +
                                  std::to_string(pid - 5000) +
                                  " 0 0 0 20 0 1 0 100 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    pids += std::to_string(pid) + ",";
  }
  ::setenv("HYSMI_SIM_PIDS", (pids + "5001").c_str(), 1);
  auto index = std::make_shared<ContainerIndex>();
  auto source = NewProcessSource({proc.path() + "/proc", 0}, index);
  Part part = source->Collect(Clock::now() + 5s);
  ASSERT_TRUE(part.outcome.success) << part.error;
  std::map<std::string, std::vector<std::string>> series;  // family: label texts
  for (const auto& f : part.families) {
    for (const auto& m : f.metric) {
      std::string text;
      for (const auto& l : m.label) text += l.name + "=" + l.value + ",";
      if (f.name == "kestu_dcu_process_cpu_seconds_total") {
        EXPECT_EQ(m.counter.value, (std::stoi(m.label.at(0).value) - 5000) / 100.0) << text;
      }
      if (f.name == "kestu_dcu_process_info") {
        EXPECT_NE(text.find("command=p" + m.label.at(1).value + ","), std::string::npos) << text;
      }
      series[f.name].push_back(text);
    }
  }
  EXPECT_EQ(series["kestu_dcu_process_cpu_seconds_total"].size(), 48u);
  std::set<std::string> unique(series["kestu_dcu_process_info"].begin(),
                               series["kestu_dcu_process_info"].end());
  EXPECT_EQ(unique.size(), series["kestu_dcu_process_info"].size());
  EXPECT_GT(unique.size(), 48u) << "some processes use two devices";
}

// A source of the test's own: run n (from 1) succeeds when `script(n, deadline)` says so, and
// then gives one series whose value is n.
class ScriptedSource : public Source {
 public:
  using Script = std::function<bool(int run, Clock::time_point deadline)>;
  ScriptedSource(std::string name, Schedule when, Script script, std::atomic<int>& runs)
      : name_(std::move(name)), when_(when), script_(std::move(script)), runs_(runs) {}
  std::string_view Name() const override { return name_; }
  Schedule When() const override { return when_; }
  Part Collect(Clock::time_point deadline) override {
    const int run = ++runs_;
    Part part;
    part.outcome.success = script_(run, deadline);
    if (!part.outcome.success) {
      part.error = "run " + std::to_string(run) + " failed";
      return part;
    }
    prometheus::MetricFamily f;
    f.name = "test_" + name_ + "_run";
    f.type = prometheus::MetricType::Gauge;
    f.metric.emplace_back().gauge.value = run;
    part.families.push_back(std::move(f));
    return part;
  }

 private:
  std::string name_;
  Schedule when_;
  Script script_;
  std::atomic<int>& runs_;
};

std::vector<std::unique_ptr<Source>> only(std::unique_ptr<Source> source) {
  std::vector<std::unique_ptr<Source>> out;
  out.push_back(std::move(source));
  return out;
}

// The run whose series a collection holds, or 0 when it holds none.
int runIn(const Collection& c) {
  for (const auto& [name, part] : c.parts) {
    for (const auto& f : part.families) return static_cast<int>(f.metric.at(0).gauge.value);
  }
  return 0;
}

TEST(Scheduling, AFailedSlowSourceIsRetriedOnTheNextScrape) {
  std::atomic<int> runs = 0;
  CollectorOptions options;
  options.shareWithin = 0ms;
  Collector collector(only(std::make_unique<ScriptedSource>(
                          "slow", Schedule{1h}, [](int run, auto) { return run > 1; }, runs)),
                      options);
  auto first = collector.Collect(Clock::now() + 5s);
  ASSERT_EQ(first->parts.size(), 1u);
  EXPECT_FALSE(first->parts[0].second.outcome.success);
  // The retry runs in the background: no scrape waits for it, so a later one sees it.
  auto deadline = Clock::now() + 10s;
  while (runIn(*collector.Collect(Clock::now() + 5s)) == 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(runIn(*collector.Collect(Clock::now() + 5s)), 2);
  EXPECT_EQ(runs, 2) << "one retry, not one per scrape";
}

// The first run is waited for; a later one is not: while it is held, scrapes get the last
// result. A collector that waited would never return here, the run being released only after.
TEST(Scheduling, NoScrapeWaitsForASlowRefresh) {
  std::atomic<int> runs = 0;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  CollectorOptions options;
  options.shareWithin = 0ms;
  Collector collector(only(std::make_unique<ScriptedSource>(
                          "slow", Schedule{1ms},
                          [released](int run, auto) {
                            if (run > 1) released.wait();
                            return true;
                          },
                          runs)),
                      options);
  EXPECT_EQ(runIn(*collector.Collect(Clock::now() + 1h)), 1);
  auto deadline = Clock::now() + 10s;
  while (runs < 2 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(runs, 2);
  EXPECT_EQ(runIn(*collector.Collect(Clock::now() + 1h)), 1);
  release.set_value();
}

// A source whose work takes 100 ms: it fails when the deadline comes first.
bool takes100ms(int, Clock::time_point deadline) {
  auto done = Clock::now() + 100ms;
  std::this_thread::sleep_until(std::min(done, deadline));
  return Clock::now() >= done;
}

TEST(Scheduling, ACollectionCutShortByOneScrapesDeadlineIsNeitherSharedNorKept) {
  std::atomic<int> runs = 0;
  CollectorOptions options;
  options.shareWithin = 1h;  // anything kept would be served again
  Collector collector(only(std::make_unique<ScriptedSource>("fast", Schedule{}, takes100ms, runs)),
                      options);
  auto cut = collector.Collect(Clock::now() + 20ms);
  ASSERT_EQ(cut->parts.size(), 1u);
  EXPECT_FALSE(cut->parts[0].second.outcome.success);
  auto next = collector.Collect(Clock::now() + 5s);
  EXPECT_TRUE(next->parts.at(0).second.outcome.success);
  // A whole collection is shared, even with a scrape of a short deadline.
  EXPECT_EQ(collector.Collect(Clock::now() + 20ms), next);
}

TEST(Scheduling, AWaitingScrapeDoesNotTakeACollectionCutShort) {
  std::atomic<int> runs = 0;
  CollectorOptions options;
  options.shareWithin = 0ms;
  Collector collector(only(std::make_unique<ScriptedSource>("fast", Schedule{}, takes100ms, runs)),
                      options);
  std::shared_ptr<const Collection> patient;
  {
    std::jthread hasty([&collector] { collector.Collect(Clock::now() + 20ms); });
    while (runs == 0) std::this_thread::yield();  // the hasty scrape's collection is in flight
    std::jthread waits([&collector, &patient] { patient = collector.Collect(Clock::now() + 5s); });
  }
  ASSERT_EQ(patient->parts.size(), 1u);
  EXPECT_TRUE(patient->parts[0].second.outcome.success);
}

// A scrape whose deadline comes while another scrape's collection is still running answers
// with every source's outcome: the source still running as failed, the background sources
// with their last results, and one that has not answered yet as failed. None of them gets a
// duration it did not take.
TEST(Scheduling, AScrapeCutOffWhileWaitingCarriesEverySourcesOutcome) {
  std::atomic<int> fastRuns = 0, slowRuns = 0, lateRuns = 0;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto held = [released](int, Clock::time_point deadline) {
    released.wait_until(deadline);
    return true;
  };
  std::vector<std::unique_ptr<Source>> sources;
  sources.push_back(std::make_unique<ScriptedSource>("fast", Schedule{}, held, fastRuns));
  sources.push_back(std::make_unique<ScriptedSource>(
      "slow", Schedule{1h}, [](int, auto) { return true; }, slowRuns));
  sources.push_back(
      std::make_unique<ScriptedSource>("late", Schedule{1h, /*awaitFirst=*/false}, held, lateRuns));
  CollectorOptions options;
  options.shareWithin = 0ms;
  Collector collector(std::move(sources), options);
  std::shared_ptr<const Collection> patient;
  std::shared_ptr<const Collection> hasty;
  {
    std::jthread first([&] { patient = collector.Collect(Clock::now() + 10s); });
    while (fastRuns == 0) std::this_thread::yield();
    hasty = collector.Collect(Clock::now() + 50ms);
    release.set_value();
  }
  const std::string text = Expose(BuildFamilies(*hasty));
  for (const char* line : {"kestu_collector_success{source=\"fast\"} 0\n",
                           "kestu_collector_success{source=\"slow\"} 1\n",
                           "kestu_collector_success{source=\"late\"} 0\n", "test_slow_run 1\n",
                           "kestu_collector_duration_seconds{source=\"slow\"} "})
    EXPECT_TRUE(text.contains(line)) << line << "\n" << text;
  for (const char* absent : {"test_fast_run", "test_late_run", "{source=\"fast\"} 0.",
                             "kestu_collector_duration_seconds{source=\"late\"}"})
    EXPECT_FALSE(text.contains(absent)) << absent << "\n" << text;
  // The scrape that waited for its own collection has the source it ran.
  EXPECT_TRUE(Expose(BuildFamilies(*patient)).contains("test_fast_run 1\n"));
}

// A scrape that names its sources runs those alone; a kept collection of every source serves
// it, but one of fewer sources never serves a scrape that wants more.
TEST(Scheduling, AScrapeOfSomeSources) {
  std::atomic<int> aRuns = 0, bRuns = 0;
  std::vector<std::unique_ptr<Source>> sources;
  sources.push_back(std::make_unique<ScriptedSource>(
      "a", Schedule{}, [](int, auto) { return true; }, aRuns));
  sources.push_back(std::make_unique<ScriptedSource>(
      "b", Schedule{}, [](int, auto) { return true; }, bRuns));
  CollectorOptions options;
  options.shareWithin = 1h;
  Collector collector(std::move(sources), options);
  EXPECT_EQ(collector.Names(), (std::vector<std::string>{"a", "b"}));
  auto names = [](const Collection& c) {
    std::vector<std::string> out;
    for (const auto& [name, part] : c.parts) out.push_back(name);
    return out;
  };
  auto onlyA = collector.Collect(Clock::now() + 5s, {"a"});
  EXPECT_EQ(names(*onlyA), std::vector<std::string>{"a"});
  EXPECT_EQ(bRuns, 0);
  auto every = collector.Collect(Clock::now() + 5s);
  EXPECT_EQ(names(*every), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(aRuns, 2) << "a collection of a alone does not serve one of every source";
  auto onlyB = collector.Collect(Clock::now() + 5s, {"b"});
  EXPECT_EQ(names(*onlyB), std::vector<std::string>{"b"});
  EXPECT_EQ(bRuns, 1) << "the kept collection of every source serves a scrape of b";
}

TEST(Scheduling, TheContainerIndexOnlyWhereAnEngineCanBe) {
  const char* before = std::getenv("DOCKER_HOST");
  const std::string saved = before ? before : "";
  const bool socket = std::filesystem::exists("/var/run/docker.sock");
  const std::pair<const char*, bool> cases[] = {
      {"unix:///nonexistent/engine.sock", true},
      {"tcp://127.0.0.1:1", true},
      {"", socket},
      {nullptr, socket},
  };
  for (const auto& [host, want] : cases) {
    SCOPED_TRACE(host ? host : "(unset)");
    if (host)
      ::setenv("DOCKER_HOST", host, 1);
    else
      ::unsetenv("DOCKER_HOST");
    CollectorOptions options;
    options.processes = true;
    std::vector<std::string> names;
    for (const auto& s : DefaultSources(options)) names.emplace_back(s->Name());
    EXPECT_EQ(std::ranges::count(names, kSourceDocker), want ? 1 : 0);
    EXPECT_EQ(std::ranges::count(names, kSourceVersion), 1);
  }
  ::setenv("DOCKER_HOST", "unix:///nonexistent/engine.sock", 1);
  CollectorOptions options;
  options.processes = true;
  options.off = {kSourceEcc, kSourceDocker, kSourceAll};
  std::vector<std::string> names;
  for (const auto& s : DefaultSources(options)) names.emplace_back(s->Name());
  EXPECT_EQ(names,
            (std::vector<std::string>{kSourceStatus, kSourceMeminfo, kSourcePids, kSourceVersion}));
  ::setenv("DOCKER_HOST", saved.c_str(), 1);
}

// One line when a source starts failing, with its error, and one when it recovers; a run cut
// short by a hasty scrape says nothing of the source.
TEST(Scheduling, ALineWhenASourceChangesState) {
  std::vector<std::string> lines;
  std::mutex mu;
  Logger logger(
      LogLevel::Info, LogFormat::Logfmt,
      [&](const std::string& line) {
        std::lock_guard lock(mu);
        lines.push_back(line);
      },
      [] { return std::string("T"); });
  SourceLog sourceLog(logger);
  std::atomic<int> runs = 0;
  CollectorOptions options;
  options.shareWithin = 0ms;
  options.log = &sourceLog;
  Collector collector(only(std::make_unique<ScriptedSource>(
                          "fast", Schedule{},
                          [](int run, Clock::time_point deadline) {
                            return run == 1 ? takes100ms(run, deadline) : run > 3;
                          },
                          runs)),
                      options);
  collector.Collect(Clock::now() + 20ms);  // cut short
  for (int i = 0; i < 3; ++i) collector.Collect(Clock::now() + 5s);
  std::lock_guard lock(mu);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "time=T level=warn msg=\"source failed\" source=fast err=\"run 2 failed\"\n",
                       "time=T level=info msg=\"source recovered\" source=fast\n"}));
}

}  // namespace
}  // namespace kestu::exporter
