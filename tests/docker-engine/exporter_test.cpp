// kestu-exporter against a real Docker Engine of this machine (engine.h): the process info
// carries the container's short id for a device process that runs in a container, and a
// container started after the exporter is found by the exporter's next index refresh.

#include "tests/support/exporter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/docker-engine/engine.h"
#include "tests/e2e/harness.h"

namespace {

using namespace std::chrono_literals;

// The container label of the process info line for `pid`, or none when there is no such line.
std::optional<std::string> ContainerLabel(const std::string& exposition, int pid) {
  std::istringstream lines(exposition);
  const std::string needle = "pid=\"" + std::to_string(pid) + "\"";
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("kestu_dcu_process_info{") || line.find(needle) == std::string::npos)
      continue;
    size_t at = line.find("container=\"");
    if (at == std::string::npos) return std::nullopt;
    at += 11;
    return line.substr(at, line.find('"', at) - at);
  }
  return std::nullopt;
}

// Polls the exporter until the process info line of `pid` carries `want`; returns what it
// carried last.
std::optional<std::string> WaitForLabel(const testsupport::Exporter& exporter, int pid,
                                        const std::string& want, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::optional<std::string> got;
  do {
    got = ContainerLabel(testsupport::HttpGet(exporter.MetricsUrl()).body, pid);
    if (got == want) break;
    std::this_thread::sleep_for(250ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return got;
}

TEST(EngineExporter, ProcessInfoCarriesTheContainerOfAProcess) {
  dockerengine::Engine engine;
  if (!engine.ready()) GTEST_SKIP() << "no Docker Engine: " << engine.why();
  std::string early = engine.Run({"sleep", "3611"});
  ASSERT_FALSE(early.empty());
  auto earlyPids = engine.TopPids(early);
  ASSERT_EQ(earlyPids.size(), 1u);

  // The exporter runs hy-smi from PATH; this one reads its pids from a file the test can
  // change while the exporter runs.
  e2e::TempDir dir;
  std::string pidsFile = dir.path() + "/pids";
  std::ofstream(pidsFile) << earlyPids[0] << "," << getpid();
  dir.Write("bin/hy-smi",
            "#!/bin/sh\nHYSMI_SIM_PIDS=$(cat " + pidsFile + ") exec " + e2e::SimDir() +
                "/hy-smi \"$@\"\n",
            true);
  testsupport::Exporter exporter({{"PATH", dir.path() + "/bin:/usr/bin:/bin"},
                                  {"HYSMI_SIM_DEVICES", "1"},
                                  {"DOCKER_HOST", engine.Host()}},
                                 {"--collect.processes"});
  auto scrape = [&] { return testsupport::HttpGet(exporter.MetricsUrl()).body; };

  EXPECT_EQ(WaitForLabel(exporter, earlyPids[0], early.substr(0, 12), 30s), early.substr(0, 12));
  EXPECT_EQ(ContainerLabel(scrape(), getpid()), "");

  // The index is built at start and refreshed once a minute, on a scrape after that minute.
  std::string late = engine.Run({"sleep", "3612"});
  ASSERT_FALSE(late.empty());
  auto latePids = engine.TopPids(late);
  ASSERT_EQ(latePids.size(), 1u);
  std::ofstream(pidsFile) << earlyPids[0] << "," << latePids[0];
  EXPECT_EQ(WaitForLabel(exporter, latePids[0], late.substr(0, 12), 90s), late.substr(0, 12));
  EXPECT_EQ(ContainerLabel(scrape(), earlyPids[0]), early.substr(0, 12));
}

}  // namespace
