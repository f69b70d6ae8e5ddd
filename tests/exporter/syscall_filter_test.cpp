// The exporter under a system call filter that denies pidfd_open with an error, as systemd
// before 244 does for a unit with SystemCallFilter=@system-service and SystemCallErrorNumber=:
// each tool run falls back to watching the child without a pidfd, and every scrape is served.

#include <gtest/gtest.h>

#include <thread>

#include "tests/e2e/harness.h"
#include "tests/support/exporter.h"

namespace {

using namespace std::chrono_literals;

bool Has(const std::string& body, const std::string& line) {
  return body.find(line + "\n") != std::string::npos;
}

TEST(SyscallFilter, ADeniedPidfdOpenLeavesEveryScrapeServed) {
  const std::string deny = std::string(KESTU_BINARY_DIR) + "/tests/deny-syscalls";
  testsupport::Exporter e({}, {}, {deny, "pidfd_open=EPERM", "--"});
  testsupport::HttpReply reply;
  for (auto deadline = std::chrono::steady_clock::now() + 20s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
    reply = testsupport::HttpGet(e.MetricsUrl());
    if (Has(reply.body, "kestu_collector_success{source=\"all\"} 1")) break;
  }
  // The filter is the exporter's own, not only its launcher's.
  EXPECT_NE(e2e::ReadProc(e.pid(), "status").find("Seccomp:\t2"), std::string::npos);
  for (int scrape = 0; scrape < 3; ++scrape) {
    SCOPED_TRACE(scrape);
    for (const char* source : {"all", "status", "meminfo", "version"}) {
      EXPECT_TRUE(
          Has(reply.body, std::string("kestu_collector_success{source=\"") + source + "\"} 1"))
          << source << "\n"
          << reply.body;
    }
    std::this_thread::sleep_for(1100ms);  // past the window in which scrapes share a collection
    reply = testsupport::HttpGet(e.MetricsUrl());
    EXPECT_EQ(reply.status, 200);
  }
}

}  // namespace
