// One scraper's short deadline against the real exporter: its own scrape loses the sources it
// cut short, and the next scraper, with time enough, gets every source.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/harness.h"
#include "tests/support/exporter.h"
#include "tests/support/tempdir.h"

namespace {

using namespace std::chrono_literals;

bool has(const std::string& body, const std::string& line) {
  return body.find(line + "\n") != std::string::npos;
}

TEST(Deadline, OneScrapersShortDeadlineBlanksNobodyElse) {
  // Every tool run takes 300 ms; a scrape that allows 50 ms gets none of them.
  testsupport::Exporter e(std::map<std::string, std::string>{{"HYSMI_SIM_FAULT", "*=delay:300"}});
  // The first scrape waits for the slow sources' first runs.
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!has(testsupport::HttpGet(e.MetricsUrl()).body,
              "kestu_collector_success{source=\"all\"} 1") &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);

  testsupport::HttpOptions hasty;
  hasty.headers = {"X-Prometheus-Scrape-Timeout-Seconds: 0.05"};
  // Once the sharing window of the scrapes above has passed, the hasty scrape runs its own.
  testsupport::HttpReply cut;
  deadline = std::chrono::steady_clock::now() + 20s;
  do {
    cut = testsupport::HttpGet(e.MetricsUrl(), hasty);
  } while (!has(cut.body, "kestu_collector_success{source=\"status\"} 0") &&
           std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(cut.status, 200);
  EXPECT_TRUE(has(cut.body, "kestu_collector_success{source=\"status\"} 0")) << cut.body;
  // The slow sources are not run for a scrape, so the hasty one cannot fail them.
  EXPECT_TRUE(has(cut.body, "kestu_collector_success{source=\"all\"} 1")) << cut.body;

  auto next = testsupport::HttpGet(e.MetricsUrl());
  for (const char* source : {"all", "status", "meminfo", "ecc", "version"}) {
    EXPECT_TRUE(has(next.body, std::string("kestu_collector_success{source=\"") + source + "\"} 1"))
        << source << "\n"
        << next.body;
  }
}

size_t linesOf(const std::string& file) {
  std::ifstream in(file);
  size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

// A status run that hangs holds one scrape's collection; a second scrape whose deadline comes
// first still answers with every source's success line (the status table's as 0), and with
// the figures of the sources refreshed in the background. Prometheus would otherwise see the
// target up with its devices gone, and no alert on a failed source could fire.
TEST(Deadline, AScrapeCutOffWhileAnotherWaitsOnAHungRunCarriesEverySource) {
  testsupport::TempDir dir;
  const std::string log = dir.path() + "/runs.log";
  testsupport::Exporter e(std::map<std::string, std::string>{{"HYSMI_SIM_FAULT", "status=hang"},
                                                             {"HYSMI_SIM_LOG", log}},
                          {"--collect.timeout=3s"});
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!has(testsupport::HttpGet(e.MetricsUrl()).body,
              "kestu_collector_success{source=\"all\"} 1") &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);

  const size_t before = linesOf(log);
  testsupport::HttpReply patient;
  std::jthread first([&] { patient = testsupport::HttpGet(e.MetricsUrl()); });
  // The first scrape's runs have started once the tool logged them.
  while (linesOf(log) < before + 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  testsupport::HttpOptions hasty;
  hasty.headers = {"X-Prometheus-Scrape-Timeout-Seconds: 1"};
  auto cut = testsupport::HttpGet(e.MetricsUrl(), hasty);
  EXPECT_EQ(cut.status, 200);
  for (const char* line :
       {"kestu_collector_success{source=\"status\"} 0", "kestu_collector_success{source=\"all\"} 1",
        "kestu_collector_success{source=\"meminfo\"} 0",
        "kestu_collector_success{source=\"ecc\"} 1",
        "kestu_collector_success{source=\"version\"} 1"})
    EXPECT_TRUE(has(cut.body, line)) << line << "\n" << cut.body;
  EXPECT_TRUE(cut.body.contains("kestu_dcu_info{")) << cut.body;
}

}  // namespace
