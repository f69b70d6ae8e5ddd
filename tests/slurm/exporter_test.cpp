// kestu-exporter on a host where a real Slurm runs a job on a device: the job's process carries
// the job's id, and the job's series names the device it holds, with or without the process
// series. Tracked in cgroup v1 groups the groups name the job; tracked by parent process, the
// job's environment does.

#include "tests/support/exporter.h"

#include <gtest/gtest.h>

#include "tests/slurm/cluster.h"

namespace {

using namespace std::chrono_literals;
using slurmcluster::Cluster;
using slurmcluster::Tracking;
using testsupport::Exporter;
using testsupport::WaitForSeries;

class SlurmExporter : public ::testing::TestWithParam<Tracking> {};

TEST_P(SlurmExporter, AJobsProcessAndTheDeviceItHolds) {
  Cluster cluster(GetParam());
  if (!cluster.ready()) GTEST_SKIP() << "no Slurm: " << cluster.why();
  auto job = cluster.Run(120);
  ASSERT_TRUE(job) << "the job's task did not start";
  const std::string pid = std::to_string(job->pid);

  Exporter both({{"HYSMI_SIM_PIDS", pid}}, {"--collect.processes", "--collect.jobs"});
  EXPECT_TRUE(WaitForSeries(both, "kestu_dcu_process_info",
                            {{"pid", pid}, {"command", "sleep"}, {"slurm_job", job->id}}, 10s));
  EXPECT_TRUE(
      WaitForSeries(both, "kestu_dcu_job_info", {{"dcu", "0"}, {"slurm_job", job->id}}, 10s));

  Exporter jobsAlone({{"HYSMI_SIM_PIDS", pid}}, {"--collect.jobs"});
  EXPECT_TRUE(
      WaitForSeries(jobsAlone, "kestu_dcu_job_info", {{"dcu", "0"}, {"slurm_job", job->id}}, 10s));
  const std::string body = testsupport::HttpGet(jobsAlone.MetricsUrl()).body;
  EXPECT_EQ(body.find("kestu_dcu_process_"), std::string::npos) << body;
}

INSTANTIATE_TEST_SUITE_P(Tracking, SlurmExporter,
                         ::testing::Values(Tracking::kCgroup, Tracking::kLinuxproc),
                         [](const auto& param) {
                           return param.param == Tracking::kCgroup ? "cgroup" : "linuxproc";
                         });

}  // namespace
