// kestu-fleet when its server fails: a fault proxy in front of a real Prometheus answers 4xx,
// 5xx, what is no JSON, warnings, too much, or slowly; then the Prometheus itself is stopped.
// Each fault is said on the screen while the last figures stay, greyed; the next good answer
// brings the colours back; quitting ends at once even while a query waits on a stopped server.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "tests/fleet/server.h"
#include "tests/support/exporter.h"

namespace fleettest {
namespace {

using namespace std::chrono_literals;
using testsupport::Exporter;

// The grey of the figures kept from an earlier answer, in 24-bit colour.
constexpr const char* kGrey = "38;2;96;96;96";

std::string TrueColour(const std::string& command) { return "COLORTERM=truecolor " + command; }

TEST(FleetFaults, SaysWhatFailedAndKeepsTheLastFiguresGreyed) {
  if (!QueryServer::Installed(Engine::kPrometheus)) GTEST_SKIP() << "no prometheus";
  Exporter a({}, {}), b({}, {}), c({}, {});
  QueryServer server(Engine::kPrometheus, {a.target(), b.target(), c.target()});
  ASSERT_TRUE(server.Ready());
  ASSERT_TRUE(server.Eventually("count(up{job=\"kestu\"} == 1)", 3));
  FaultProxy proxy(server.url());
  ASSERT_TRUE(proxy.Ready());

  e2e::Tmux tmux;
  tmux.Start(TrueColour(FleetCommand(proxy.url())), 140, 20);
  ASSERT_TRUE(tmux.WaitForText("hosts 3 up / 0 down / 3 total", 30s)) << tmux.Text();

  struct Fault {
    const char* mode;
    const char* message;
    bool greyed;
  } faults[] = {
      {"status:500", "HTTP 500: fault: injected status 500", true},
      {"status:404", "HTTP 404: fault: injected status 404", true},
      {"badjson", "the answer is no JSON", true},
      {"big", "the answer is larger than the 32 MiB accepted", true},
      {"slow:3000", "no answer from http://127.0.0.1:", true},
      {"warnings", "server warns: injected warning", false},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.mode);
    proxy.Set(f.mode);
    EXPECT_TRUE(tmux.WaitForText(f.message, 20s)) << tmux.Text();
    const std::string screen = tmux.ScreenWithEscapes();
    EXPECT_NE(tmux.Text().find("hosts 3 up / 0 down / 3 total"), std::string::npos) << tmux.Text();
    EXPECT_EQ(screen.find(kGrey) != std::string::npos, f.greyed) << screen;
    if (f.greyed) {
      EXPECT_NE(tmux.Text().find(" ago)"), std::string::npos) << tmux.Text();
    }
    proxy.Set("pass");
    EXPECT_TRUE(tmux.WaitFor(
        [&](const std::string& s) {
          return s.find(f.message) == std::string::npos && s.find(" ago)") == std::string::npos;
        },
        20s))
        << tmux.Text();
  }

  // A second view straight on the server, refreshing only when asked (a 30 s interval).
  e2e::Tmux direct;
  direct.Start(TrueColour(FleetCommand(server.url(), "--refresh=30s")), 140, 20);
  ASSERT_TRUE(direct.WaitForText("hosts 3 up / 0 down / 3 total", 30s)) << direct.Text();

  // The server stopped: its queries hang, the view says so and keeps its figures.
  ASSERT_EQ(kill(server.pid(), SIGSTOP), 0);
  EXPECT_TRUE(tmux.WaitForText("no answer from " + proxy.url(), 20s)) << tmux.Text();
  EXPECT_NE(tmux.ScreenWithEscapes().find(kGrey), std::string::npos);
  // Tab asks at once; its queries wait on the stopped server for up to 30 s, and q does not.
  direct.SendKeys({"Tab"});
  std::this_thread::sleep_for(500ms);
  direct.SendKeys({"q"});
  EXPECT_EQ(direct.WaitForExit(5s), 0) << direct.Text();
  EXPECT_TRUE(direct.TerminalRestored());

  ASSERT_EQ(kill(server.pid(), SIGCONT), 0);
  EXPECT_TRUE(
      tmux.WaitFor([](const std::string& s) { return s.find(" ago)") == std::string::npos; }, 30s))
      << tmux.Text();
  tmux.SendKeys({"q"});
  EXPECT_EQ(tmux.WaitForExit(), 0);
}

// A server that answers nothing at the start is one line and status 1; a bad flag is 2.
TEST(FleetFaults, StartFailures) {
  const int port = testsupport::FreePort();
  auto unreachable = e2e::Run({std::string(KESTU_BINARY_DIR) + "/kestu-fleet",
                               "--prometheus.url=http://127.0.0.1:" + std::to_string(port)});
  EXPECT_EQ(unreachable.status, 1);
  EXPECT_EQ(std::count(unreachable.out.begin(), unreachable.out.end(), '\n'), 1) << unreachable.out;
  EXPECT_NE(unreachable.out.find("cannot connect to http://127.0.0.1:"), std::string::npos)
      << unreachable.out;
  auto bad = e2e::Run({std::string(KESTU_BINARY_DIR) + "/kestu-fleet", "--refresh=soon"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.out.find("bad flag --refresh"), std::string::npos) << bad.out;
  auto help = e2e::Run({std::string(KESTU_BINARY_DIR) + "/kestu-fleet", "-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: kestu-fleet"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace fleettest
