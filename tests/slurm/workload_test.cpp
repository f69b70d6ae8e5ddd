// A real Slurm job's processes, read as the exporter reads every device process: tracked in
// cgroup v1 groups, the groups name the job; tracked by parent process, its environment does.

#include "sources/workload.h"

#include <gtest/gtest.h>

#include "lib/procfs/reader.h"
#include "tests/slurm/cluster.h"

namespace procfs = kestu::procfs;

namespace {

using slurmcluster::Cluster;
using slurmcluster::Tracking;

class SlurmWorkload : public ::testing::TestWithParam<Tracking> {};

TEST_P(SlurmWorkload, AJobsTaskIsNamedWithItsJobId) {
  Cluster cluster(GetParam());
  if (!cluster.ready()) GTEST_SKIP() << "no Slurm: " << cluster.why();
  auto job = cluster.Run(120);
  ASSERT_TRUE(job) << "the job's task did not start";
  auto process = procfs::Reader("/proc").Open(job->pid);
  ASSERT_TRUE(process) << process.error();
  if (GetParam() == Tracking::kCgroup) {
    auto lines = process->Cgroups();
    ASSERT_TRUE(lines) << lines.error();
    EXPECT_EQ(kestu::sources::ClassifyCgroups(*lines).slurm_job, job->id)
        << "the groups name the job";
  }
  EXPECT_EQ(kestu::sources::ReadWorkload(*process).slurm_job, job->id);
}

INSTANTIATE_TEST_SUITE_P(Tracking, SlurmWorkload,
                         ::testing::Values(Tracking::kCgroup, Tracking::kLinuxproc),
                         [](const auto& param) {
                           return param.param == Tracking::kCgroup ? "cgroup" : "linuxproc";
                         });

}  // namespace
