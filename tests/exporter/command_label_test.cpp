// The command label of a real process that rewrote its first argument: the exporter gives the
// program's name, and nothing the process wrote after it leaves the host.

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "tests/e2e/harness.h"
#include "tests/support/exporter.h"

namespace {

using namespace std::chrono_literals;

// A process started as `exec -a NAME sleep`, once its exec is done.
class Renamed {
 public:
  // The shell execs sleep in its own process, so the pid stays the same while the first argument
  // becomes the given name. Quoting keeps a name with spaces as one argument.
  explicit Renamed(const std::string& name)
      : child_({"/bin/bash", "-c", "exec -a " + e2e::ShellQuote(name) + " sleep 600"}) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // comm follows the executed file, not the first argument, so it reads sleep only after the
    // exec. A time-out passes silently here.
    while (e2e::ReadProc(pid(), "comm") != "sleep\n" && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
  }
  int pid() const { return child_.pid(); }

 private:
  e2e::Child child_;
};

// On time-out this returns the last body, so the caller's failed checks can print it.
std::string scrapeUntilProcesses(const testsupport::Exporter& e) {
  auto deadline = std::chrono::steady_clock::now() + 20s;
  std::string body;
  while (std::chrono::steady_clock::now() < deadline) {
    body = testsupport::HttpGet(e.MetricsUrl()).body;
    if (body.find("kestu_dcu_process_info{") != std::string::npos) return body;
    std::this_thread::sleep_for(100ms);
  }
  return body;
}

TEST(CommandLabel, ARewrittenFirstArgumentDoesNotLeak) {
  Renamed withArguments("trainer --token=abcSECRET2");
  Renamed anOption("--token=abcSECRET3");
  // An empty first argument: the next one ("600") is no name either.
  Renamed empty("");
  Renamed credentials("mysql://root:SECRET4@db");
  Renamed huge(std::string(5000, 'h'));
  ASSERT_EQ(e2e::ReadProc(withArguments.pid(), "comm"), "sleep\n");
  std::string pids;
  for (const Renamed* r : {&withArguments, &anOption, &empty, &credentials, &huge})
    pids += (pids.empty() ? "" : ",") + std::to_string(r->pid());
  testsupport::Exporter e({{"HYSMI_SIM_PIDS", pids}}, {"--collect.processes"});
  std::string body = scrapeUntilProcesses(e);
  auto infoOf = [&body](int pid) {
    std::istringstream lines(body);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("kestu_dcu_process_info{") &&
          line.contains(",pid=\"" + std::to_string(pid) + "\","))
        return line;
    }
    return std::string();
  };
  EXPECT_NE(infoOf(withArguments.pid()).find("command=\"trainer\""), std::string::npos) << body;
  EXPECT_NE(infoOf(anOption.pid()).find("command=\"sleep\""), std::string::npos) << body;
  EXPECT_NE(infoOf(empty.pid()).find("command=\"sleep\""), std::string::npos) << body;
  EXPECT_NE(infoOf(credentials.pid()).find("command=\"sleep\""), std::string::npos) << body;
  EXPECT_NE(infoOf(huge.pid()).find("command=\"" + std::string(64, 'h') + "\""), std::string::npos)
      << body;
  EXPECT_EQ(body.find("SECRET"), std::string::npos) << body;
  EXPECT_EQ(body.find("token"), std::string::npos) << body;
}

}  // namespace
