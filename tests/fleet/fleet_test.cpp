// kestu-fleet over a real fleet on loopback: 21 kestu-exporters on simulated hosts of two
// devices, one of them holding a real Slurm job's process, scraped every second by a real
// Prometheus or VictoriaMetrics. The view in tmux counts the hosts and devices, shows the host
// stopped part-way as down, filters, opens a host's devices and processes, and totals the job.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tests/fleet/server.h"
#include "tests/slurm/cluster.h"
#include "tests/support/exporter.h"

namespace fleettest {
namespace {

using namespace std::chrono_literals;
using testsupport::Exporter;
using Env = std::map<std::string, std::string>;

std::vector<std::string> Lines(const std::string& screen) {
  std::vector<std::string> out;
  std::istringstream in(screen);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The host rows on the screen: the lines that begin with a loopback target.
std::vector<std::string> HostRows(const std::string& screen) {
  std::vector<std::string> rows;
  for (const auto& l : Lines(screen)) {
    if (l.size() > 2 && l.compare(2, 10, "127.0.0.1:") == 0) rows.push_back(l);
  }
  return rows;
}

std::string RowOf(const std::string& screen, const std::string& target) {
  for (const auto& r : HostRows(screen)) {
    if (r.compare(2, target.size() + 1, target + " ") == 0) return r;
  }
  return "";
}

class FleetEndToEnd : public testing::TestWithParam<Engine> {};

TEST_P(FleetEndToEnd, CountsADownHostFiltersOpensAHostAndTotalsAJob) {
  if (!QueryServer::Installed(GetParam())) GTEST_SKIP() << "no " << EngineName(GetParam());
  slurmcluster::Cluster cluster(slurmcluster::Tracking::kCgroup);
  std::optional<slurmcluster::Cluster::Job> job;
  if (cluster.ready()) job = cluster.Run(600);
  if (!job) std::cerr << "no Slurm job, the jobs view is not checked: " << cluster.why() << "\n";

  std::vector<std::unique_ptr<Exporter>> exporters;
  for (int i = 0; i < 20; ++i)
    exporters.push_back(
        std::make_unique<Exporter>(Env{}, std::vector<std::string>{"--collect.processes"}));
  Exporter jobHost(job ? Env{{"HYSMI_SIM_PIDS", std::to_string(job->pid)}} : Env{},
                   {"--collect.processes"});
  std::vector<std::string> targets = {jobHost.target()};
  for (const auto& e : exporters) targets.push_back(e->target());
  QueryServer server(GetParam(), targets);
  ASSERT_TRUE(server.Ready());
  ASSERT_TRUE(server.Eventually("count(up{job=\"kestu\"} == 1)", 21));

  e2e::Tmux tmux;
  tmux.Start(FleetCommand(server.url()), 160, 40);
  EXPECT_TRUE(tmux.WaitForText("hosts 21 up / 0 down / 21 total", 30s)) << tmux.Text();
  EXPECT_TRUE(tmux.WaitForText("DCUs 42", 30s)) << tmux.Text();
  EXPECT_TRUE(tmux.WaitFor([](const std::string& s) { return HostRows(s).size() == 21; }))
      << tmux.Text();

  // One host stops part-way: the server finds it down, and so does the view.
  const std::string gone = exporters[3]->target();
  exporters[3].reset();
  EXPECT_TRUE(tmux.WaitForText("hosts 20 up / 1 down / 21 total", 30s)) << tmux.Text();
  EXPECT_TRUE(tmux.WaitFor([&](const std::string& s) {
    const std::string row = RowOf(s, gone);
    return row.find(" down ") != std::string::npos && row.find("N/A") != std::string::npos;
  })) << tmux.Text();

  // A filter on the job host's port leaves its row alone.
  tmux.SendKeys({"/"});
  tmux.SendKeys({std::to_string(jobHost.port())});
  tmux.SendKeys({"Enter"});
  EXPECT_TRUE(tmux.WaitFor([&](const std::string& s) {
    const auto rows = HostRows(s);
    return rows.size() == 1 && RowOf(s, jobHost.target()).find(" up ") != std::string::npos;
  })) << tmux.Text();

  // Its devices and device processes.
  tmux.SendKeys({"Enter"});
  EXPECT_TRUE(tmux.WaitForText("DEVICE MEM", 15s)) << tmux.Text();
  EXPECT_TRUE(tmux.WaitForText("0000:03:00.0", 15s)) << tmux.Text();
  if (job) {
    EXPECT_TRUE(tmux.WaitFor([&](const std::string& s) {
      for (const auto& l : Lines(s)) {
        if (l.find(" " + std::to_string(job->pid) + " ") != std::string::npos &&
            l.find("sleep") != std::string::npos &&
            l.find(" " + job->id + " ") != std::string::npos)
          return true;
      }
      return false;
    })) << tmux.Text();
  }
  tmux.SendKeys({"Escape"});
  EXPECT_TRUE(tmux.WaitForText("HOST▲", 15s)) << tmux.Text();

  // The jobs view totals the job across the fleet: one host, the one device its process holds.
  if (job) {
    tmux.SendKeys({"/"});
    tmux.SendKeys({"Escape"});
    tmux.SendKeys({"Tab"});
    EXPECT_TRUE(tmux.WaitFor([&](const std::string& s) {
      for (const auto& l : Lines(s)) {
        if (l.find("job " + job->id) != std::string::npos) {
          std::istringstream in(l.substr(l.find("job " + job->id) + 4 + job->id.size()));
          int hosts = 0, dcus = 0;
          in >> hosts >> dcus;
          return hosts == 1 && dcus == 1;
        }
      }
      return false;
    })) << tmux.Text();
  }

  tmux.SendKeys({"q"});
  EXPECT_EQ(tmux.WaitForExit(), 0);
  EXPECT_TRUE(tmux.TerminalRestored());
}

// A host the server no longer scrapes (taken out of its targets) has no sample within the
// look-back, but one within the hour: stale, with no figures.
TEST(FleetStale, AHostTheServerStoppedScrapingIsStale) {
  if (!QueryServer::Installed(Engine::kPrometheus)) GTEST_SKIP() << "no prometheus";
  Exporter kept({}, {}), dropped({}, {});
  QueryServer server(Engine::kPrometheus, {kept.target(), dropped.target()});
  ASSERT_TRUE(server.Ready());
  ASSERT_TRUE(server.Eventually("count(up{job=\"kestu\"} == 1)", 2));
  e2e::Tmux tmux;
  tmux.Start(FleetCommand(server.url()), 140, 12);
  ASSERT_TRUE(tmux.WaitForText("hosts 2 up / 0 down / 2 total", 30s)) << tmux.Text();
  server.Retarget({kept.target()});
  EXPECT_TRUE(tmux.WaitForText("hosts 1 up / 0 down / 2 total, 1 stale", 30s)) << tmux.Text();
  EXPECT_TRUE(tmux.WaitFor([&](const std::string& s) {
    const std::string row = RowOf(s, dropped.target());
    return row.find(" stale ") != std::string::npos && row.find("N/A") != std::string::npos;
  })) << tmux.Text();
  tmux.SendKeys({"q"});
  EXPECT_EQ(tmux.WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, FleetEndToEnd,
                         testing::Values(Engine::kPrometheus, Engine::kVictoriaMetrics),
                         [](const auto& p) {
                           return p.param == Engine::kPrometheus ? "Prometheus" : "VictoriaMetrics";
                         });

}  // namespace
}  // namespace fleettest
