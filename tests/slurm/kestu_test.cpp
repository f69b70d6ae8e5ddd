// kestu's workload column on a real Slurm job's task: the row of the task shows its job id.

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"
#include "tests/slurm/cluster.h"

namespace {

using slurmcluster::Cluster;
using slurmcluster::Tracking;

TEST(SlurmKestu, TheWorkloadColumnShowsTheJob) {
  Cluster cluster(Tracking::kCgroup);
  if (!cluster.ready()) GTEST_SKIP() << "no Slurm: " << cluster.why();
  auto job = cluster.Run(120);
  ASSERT_TRUE(job) << "the job's task did not start";
  e2e::Tmux t;
  t.Start(e2e::KestuCommand({{"HYSMI_SIM_PIDS", std::to_string(job->pid)}}), 120, 60);
  const std::string pid = " " + std::to_string(job->pid) + " ";
  ASSERT_TRUE(t.WaitForText(pid)) << t.Text();
  t.SendKeys({"c"});
  ASSERT_TRUE(t.WaitForText("Workload")) << t.Text();
  EXPECT_TRUE(t.WaitFor([&](const std::string& s) {
    const auto row = s.find(pid);
    return row != std::string::npos && s.find("job:" + job->id, row) < s.find('\n', row);
  })) << t.Text();
  t.SendKeys({"q"});
  EXPECT_EQ(t.WaitForExit(), 0);

  // The same in the JSON snapshot.
  auto json = e2e::Run(
      {"sh", "-c",
       e2e::KestuCommand({{"HYSMI_SIM_PIDS", std::to_string(job->pid)}}) + " --json 2>/dev/null"});
  ASSERT_EQ(json.status, 0) << json.out;
  EXPECT_NE(json.out.find("\"slurm_job\": \"" + job->id + "\""), std::string::npos) << json.out;
}

}  // namespace
