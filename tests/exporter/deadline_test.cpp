// One scraper's short deadline against the real exporter: its own scrape loses the sources it
// cut short, and the next scraper, with time enough, gets every source.

#include <gtest/gtest.h>

#include <thread>

#include "tests/e2e/harness.h"
#include "tests/support/exporter.h"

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

}  // namespace
