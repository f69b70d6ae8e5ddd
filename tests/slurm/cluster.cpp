#include "tests/slurm/cluster.h"

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace slurmcluster {
namespace {

using namespace std::chrono_literals;

const std::string kKeeper = KESTU_SOURCE_DIR "/tests/slurm/slurm-keeper";

}  // namespace

Cluster::Cluster(Tracking tracking) {
  char tmpl[] = "/tmp/kestu-slurm.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    why_ = "cannot make a temporary folder";
    return;
  }
  dir_ = tmpl;
  keeper_ = std::make_unique<testsupport::Keeper>(
      std::vector<std::string>{kKeeper, dir_,
                               tracking == Tracking::kCgroup ? "cgroup" : "linuxproc"},
      60s);
  const auto report = testsupport::ReadStartReport(keeper_->line(), "the Slurm keeper");
  ready_ = report.ready;
  readyAfter_ = report.seconds;
  why_ = report.why;
}

// The sruns go first, then the keeper cancels what is left and stops the daemons.
Cluster::~Cluster() { sruns_.clear(); }

std::optional<Cluster::Job> Cluster::Run(int seconds) {
  if (!ready_) return std::nullopt;
  const std::string file = dir_ + "/job-" + std::to_string(++jobs_);
  // The task says who it is, then becomes the sleep, so the pid it wrote is the sleep's.
  const std::string script = "echo \"$$ $SLURM_JOB_ID\" > " + file + ".tmp && mv " + file +
                             ".tmp " + file + " && exec sleep " + std::to_string(seconds);
  sruns_.push_back(std::make_unique<e2e::Child>(
      std::vector<std::string>{"srun", "--quiet", "-N1", "-n1", "sh", "-c", script},
      std::map<std::string, std::string>{{"SLURM_CONF", dir_ + "/slurm.conf"}}));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    Job job;
    if (std::ifstream in(file); in >> job.pid >> job.id) return job;
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

}  // namespace slurmcluster
