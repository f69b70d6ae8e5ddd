/*
 * Checks how a refresh's answers become the figures on screen, with no server involved. Of writes
 * a query reply as JSON text and passes it through ParseAnswer, so the tests exercise the parser
 * together with the Build functions. FourHosts gathers such answers by query into a fixture that
 * the first two tests share, while the later tests write smaller answers of their own. Figures
 * that were not given are compared with std::nullopt, which keeps unknown apart from zero.
 */
#include "cmd/kestu-fleet/figures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestu::fleet {
namespace {

// An answer of one series per entry: its labels as `a="b",c="d"` and its value ("" for none
// of the server's numbers: NaN).
Answer Of(std::vector<std::pair<std::string, std::string>> series) {
  // The body has the shape of an instant vector from the Prometheus query API: each result carries
  // a metric object and a pair of time and value, the value being a string.
  std::string body = R"({"status":"success","data":{"resultType":"vector","result":[)";
  for (size_t i = 0; i < series.size(); ++i) {
    std::string labels;
    std::string rest = series[i].first;
    while (!rest.empty()) {
      const size_t eq = rest.find('=');
      // The search starts at this pair's '=' and wants a quote followed by a comma, so a comma
      // alone inside a value does not split it. The last pair has no such end and gives npos.
      const size_t end = rest.find("\",", eq);
      const std::string name = rest.substr(0, eq);
      // eq + 2 steps over the '=' and the opening quote. In `a="b",c="d"` eq is 1 and end is 4, so
      // the value is the 4 - 1 - 2 = 1 character at 3, "b", and the rest goes on at 6 with c.
      const std::string value =
          rest.substr(eq + 2, (end == std::string::npos ? rest.size() - 1 : end) - eq - 2);
      labels += (labels.empty() ? "" : ",") + ("\"" + name + "\":\"" + value + "\"");
      rest = end == std::string::npos ? "" : rest.substr(end + 2);
    }
    const std::string v = series[i].second.empty() ? "NaN" : series[i].second;
    body += (i ? "," : "") + ("{\"metric\":{" + labels + "},\"value\":[1,\"" + v + "\"]}");
  }
  // The tail closes the result array, the data object and the reply. An ASSERT cannot be used in a
  // function that returns a value, so a reply that does not parse marks the test as failed and an
  // empty Answer is returned.
  auto a = ParseAnswer(body + "]}}");
  EXPECT_TRUE(a) << a.error();
  return a.value_or(Answer{});
}

// Four hosts, one in each state; "b" was down while its last figures were still within the
// server's look-back, and "d" lost a device source.
Answers FourHosts() {
  // "c" is in Seen but not in Up, which is what makes a host stale. "zz" has a cell but is in
  // neither answer, so it must not become a fifth host.
  return {
      {Ask::Up, Of({{"instance=\"a\",job=\"kestu\",rack=\"r1\"", "1"},
                    {"instance=\"b\",job=\"kestu\"", "0"},
                    {"instance=\"d\",job=\"kestu\"", "1"}})},
      {Ask::Seen, Of({{"instance=\"a\",job=\"kestu\"", "1"},
                      {"instance=\"b\",job=\"kestu\"", "1"},
                      {"instance=\"c\",job=\"kestu\"", "1"},
                      {"instance=\"d\",job=\"kestu\"", "1"}})},
      {Ask::SourceFailing, Of({{"instance=\"a\"", "1"}, {"instance=\"d\"", "0"}})},
      {Ask::Dcus, Of({{"instance=\"a\"", "8"}, {"instance=\"b\"", "8"}, {"instance=\"d\"", "4"}})},
      {Ask::Utilization, Of({{"instance=\"a\"", "0.5"}, {"instance=\"b\"", "0.9"}})},
      {Ask::MemoryUsed, Of({{"instance=\"a\"", "1073741824"}, {"instance=\"d\"", "2147483648"}})},
      {Ask::MemoryTotal, Of({{"instance=\"a\"", "8589934592"}, {"instance=\"d\"", "4294967296"}})},
      {Ask::Temperature, Of({{"instance=\"a\"", "71"}, {"instance=\"d\"", ""}})},
      {Ask::Power, Of({{"instance=\"a\"", "1200"}, {"instance=\"d\"", "300"}})},
      {Ask::Hottest, Of({{"instance=\"a\",dcu=\"3\"", "71"}})},
      {Ask::Alerts, Of({})},
      {Ask::Cells, Of({{"instance=\"a\",dcu=\"10\"", "0.1"},
                       {"instance=\"a\",dcu=\"2\"", "0.9"},
                       {"instance=\"a\",dcu=\"0\"", ""},
                       {"instance=\"zz\",dcu=\"0\"", "1"}})},
      {Ask::Holders, Of({{"instance=\"a\",user=\"ana\",slurm_job=\"\"", "100"},
                         {"instance=\"d\",user=\"bo\",slurm_job=\"42\"", "100"}})},
  };
}

TEST(Figures, HostStatesAndTheirFigures) {
  const Fleet f = BuildFleet(FourHosts());
  ASSERT_EQ(f.hosts.size(), 4u);
  // Hosts come sorted by instance, so the positions match the letters. The size check before this
  // keeps the indexes in range.
  const Host &a = f.hosts[0], &b = f.hosts[1], &c = f.hosts[2], &d = f.hosts[3];
  EXPECT_EQ(a.instance, "a");
  EXPECT_EQ(a.state, HostState::Up);
  EXPECT_EQ(LabelValue(a.labels, "rack"), "r1");
  EXPECT_EQ(b.state, HostState::Down);
  EXPECT_EQ(c.state, HostState::Stale);
  EXPECT_EQ(d.state, HostState::SourceFailing);

  EXPECT_EQ(a.dcus, 8);
  EXPECT_EQ(a.utilization, 0.5);
  EXPECT_EQ(a.memory_used, 1073741824.0);
  EXPECT_EQ(a.temperature, 71);
  // A host that is down has no figures now, whatever the server still holds of it.
  EXPECT_EQ(b.dcus, std::nullopt);
  EXPECT_EQ(b.utilization, std::nullopt);
  EXPECT_EQ(c.power, std::nullopt);
  // The failing host keeps what its other sources gave; what none gave is unknown.
  EXPECT_EQ(d.dcus, 4);
  // Two ways to be unknown: "d" has no utilisation series at all, while its temperature series is
  // there with NaN.
  EXPECT_EQ(d.utilization, std::nullopt);
  EXPECT_EQ(d.temperature, std::nullopt);
  EXPECT_EQ(d.power, 300);

  // "d" counts both as up and as failing, so up, down and stale add up to the four hosts and
  // failing does not join that sum.
  EXPECT_EQ(f.up, 2);
  EXPECT_EQ(f.down, 1);
  EXPECT_EQ(f.stale, 1);
  EXPECT_EQ(f.failing, 1);
  // 8 of "a" and 4 of "d"; the 8 that the server still holds for "b" would make it 20.
  EXPECT_EQ(f.dcus, 12);
  EXPECT_EQ(f.memory_used, 3221225472.0);
  EXPECT_EQ(f.power, 1500);
  // Only "a" counts: "b" is down, so its 0.9 is dropped, and "d" gave no utilisation.
  EXPECT_EQ(f.utilization, 0.5);
  ASSERT_TRUE(f.hottest);
  EXPECT_EQ(f.hottest->instance, "a");
  EXPECT_EQ(f.hottest->dcu, "3");
  // No alert series at all: none fires.
  EXPECT_EQ(f.alerts, 0);
}

TEST(Figures, DetailOfTheRowsOnScreen) {
  const Fleet f = BuildFleet(FourHosts());
  const Host &a = f.hosts[0];
  ASSERT_TRUE(a.detailed);
  ASSERT_EQ(a.cells.size(), 3u);
  // By device number, not by text: 0, 2, 10.
  EXPECT_EQ(a.cells[0].dcu, "0");
  // A device whose figure is NaN keeps its place in the row, with an unknown value.
  EXPECT_EQ(a.cells[0].utilization, std::nullopt);
  EXPECT_EQ(a.cells[1].dcu, "2");
  EXPECT_EQ(a.cells[2].dcu, "10");
  // An empty slurm_job counts as no job, so the user is named. For "d" the job is set and wins
  // over its user "bo".
  EXPECT_EQ(a.holder, "ana");
  EXPECT_EQ(f.hosts[3].holder, "job 42");
  // Neither Cells nor Holders names "b".
  EXPECT_FALSE(f.hosts[1].detailed);
}

TEST(Figures, NothingAnsweredIsUnknown) {
  const Fleet f = BuildFleet({});
  EXPECT_TRUE(f.hosts.empty());
  EXPECT_EQ(f.dcus, std::nullopt);
  EXPECT_EQ(f.power, std::nullopt);
  // A query without an answer leaves the count unknown, whereas the empty Alerts answer in
  // FourHosts gives 0.
  EXPECT_EQ(f.alerts, std::nullopt);
  EXPECT_EQ(f.hottest, std::nullopt);
}

TEST(Figures, HostPage) {
  // One answer mixes several metrics, told apart by __name__ and joined into a device by dcu.
  // Device "0" comes last here, with a temperature only, and must still be listed first.
  const Answers answers{
      {Ask::Devices,
       Of({{"__name__=\"kestu_dcu_info\",dcu=\"1\",card_series=\"HX64\",bus_id=\"0000:07:00.0\"",
            "1"},
           {"__name__=\"kestu_dcu_utilization_ratio\",dcu=\"1\"", "0.32"},
           {"__name__=\"kestu_dcu_performance_level\",dcu=\"1\",level=\"auto\"", "1"},
           {"__name__=\"kestu_dcu_performance_level\",dcu=\"1\",level=\"high\"", "0"},
           {"__name__=\"kestu_dcu_power_mode\",dcu=\"1\",mode=\"Normal\"", "1"},
           {"__name__=\"kestu_dcu_ecc_enabled\",dcu=\"1\"", "0"},
           {"__name__=\"kestu_dcu_memory_total_bytes\",dcu=\"1\"", "68702699520"},
           {"__name__=\"kestu_dcu_temperature_celsius\",dcu=\"0\"", "45"}})},
      {Ask::Processes,
       Of({{"__name__=\"kestu_dcu_process_memory_bytes\",dcu=\"1\",pid=\"7\"", "1024"},
           {"__name__=\"kestu_dcu_process_memory_bytes\",dcu=\"1\",pid=\"8\"", "4096"},
           {"__name__=\"kestu_dcu_process_info\",dcu=\"1\",pid=\"8\",user=\"ana\",command="
            "\"train\","
            "container=\"abc\",pod_uid=\"\",slurm_job=\"42\"",
            "1"}})},
  };
  const HostPage p = BuildHostPage("h", answers);
  ASSERT_EQ(p.devices.size(), 2u);
  const Device &d0 = p.devices[0], &d1 = p.devices[1];
  EXPECT_EQ(d0.dcu, "0");
  EXPECT_EQ(d0.temperature, 45);
  EXPECT_EQ(d0.name, std::nullopt);
  EXPECT_EQ(d0.utilization, std::nullopt);
  EXPECT_EQ(d1.name, "HX64");
  EXPECT_EQ(d1.bus_id, "0000:07:00.0");
  // Both levels have a series; the one whose value is 1 is the level in force.
  EXPECT_EQ(d1.level, "auto");
  EXPECT_EQ(d1.mode, "Normal");
  // A reported 0 is a known "off": an optional without a value would not equal false.
  EXPECT_EQ(d1.ecc, false);
  EXPECT_EQ(d1.utilization, 0.32);
  ASSERT_EQ(p.processes.size(), 2u);
  // The most device memory first.
  EXPECT_EQ(p.processes[0].pid, "8");
  // The user and job come from the info series, matched to the memory series by device and pid.
  // Pid 7 has no info series and is listed all the same, with empty texts.
  EXPECT_EQ(p.processes[0].user, "ana");
  EXPECT_EQ(p.processes[0].slurm_job, "42");
  EXPECT_EQ(p.processes[0].container, "abc");
  EXPECT_EQ(p.processes[1].pid, "7");
  EXPECT_EQ(p.processes[1].user, "");
}

TEST(Figures, Owners) {
  const Answers answers{
      {Ask::WorkloadMemory, Of({{"workload=\"job 42\"", "2048"}, {"", "10"}})},
      {Ask::WorkloadDcus, Of({{"workload=\"job 42\"", "3"}})},
      {Ask::WorkloadHosts, Of({{"workload=\"job 42\"", "2"}})},
      {Ask::WorkloadUtilization, Of({{"workload=\"job 42\"", "0.75"}})},
  };
  const auto w = BuildWorkloads(answers);
  ASSERT_EQ(w.size(), 2u);
  // The series without a workload label becomes the owner "", which sorts before any other name.
  EXPECT_EQ(w[0].name, "");
  EXPECT_EQ(w[0].memory, 10);
  EXPECT_EQ(w[0].dcus, std::nullopt);
  EXPECT_EQ(w[1].name, "job 42");
  EXPECT_EQ(w[1].dcus, 3);
  EXPECT_EQ(w[1].hosts, 2);
  EXPECT_EQ(w[1].utilization, 0.75);
  // The workload answers must not leak into the users, who have queries of their own.
  EXPECT_TRUE(BuildUsers(answers).empty());
}

TEST(Figures, DcuOrder) {
  // By text "10" would come before "2". "-1" counts as a number, while "x" and "b" do not and go
  // last.
  std::vector<std::string> ids = {"10", "x", "2", "0", "-1", "b"};
  std::ranges::sort(ids, DcuLess);
  EXPECT_EQ(ids, (std::vector<std::string>{"-1", "0", "2", "10", "b", "x"}));
}

}  // namespace
}  // namespace kestu::fleet
